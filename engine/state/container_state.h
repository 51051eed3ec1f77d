// ContainerState: the state of one container, one variant per container kind, and the operations
// every kind offers, dispatched on the variant. Kinds whose states this build does not hold yet
// (list, movable list, tree) are kept as empty pending states that answer NotImplemented to
// anything that would need their content.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/event/diff.h"
#include "engine/event/doc_diff.h"
#include "engine/state/counter_state.h"
#include "engine/state/diff_mode.h"
#include "engine/state/map_state.h"
#include "engine/text/richtext_container.h"

namespace yerl {

struct Op;

// The state of a container whose kind number this build does not know; it never changes.
struct UnknownState {
  ContainerIdx idx;
};

// An empty state of a kind whose state is not built yet.
struct PendingState {
  ContainerIdx idx;
};

// Op-level diffs of the kinds not built yet; they cannot be applied.
struct PendingRawDiff {
  ContainerType kind;
};
struct CounterRawDiff {
  double delta = 0;
};

// A text container's op-level diff: entity retains and deletes, inserted chunks.
struct TextRawDiff {
  TextDeltaRope delta;
};

// The op-level diff that the diff calculation hands to a state.
using InternalDiff = std::variant<MapDiff, CounterRawDiff, PendingRawDiff, TextRawDiff>;

// What a state needs beside the diff: its own id (when the arena knows it) and the mode.
struct ApplyContext {
  std::optional<ContainerID> own_id;
  DiffMode mode = DiffMode::Import;
};

class ContainerState {
 public:
  // Declaration order is the tag order of the state union.
  enum class Tag : uint8_t { List, MovableList, Map, Richtext, Tree, Counter, Unknown };

  ContainerState(MapState s) : v_(std::move(s)) {}                // NOLINT: each state converts.
  ContainerState(CounterState s) : v_(std::move(s)) {}            // NOLINT
  ContainerState(UnknownState s) : v_(s) {}                       // NOLINT
  ContainerState(PendingState s) : v_(s) {}                       // NOLINT
  ContainerState(RichtextContainerState s) : v_(std::move(s)) {}  // NOLINT

  // The empty state of the index's kind.
  static ContainerState new_empty(ContainerIdx idx);

  ContainerIdx idx() const;
  Tag tag() const;
  MapState* as_map() { return std::get_if<MapState>(&v_); }
  const MapState* as_map() const { return std::get_if<MapState>(&v_); }
  CounterState* as_counter() { return std::get_if<CounterState>(&v_); }
  const CounterState* as_counter() const { return std::get_if<CounterState>(&v_); }
  RichtextContainerState* as_richtext() { return std::get_if<RichtextContainerState>(&v_); }
  const RichtextContainerState* as_richtext() const { return std::get_if<RichtextContainerState>(&v_); }

  // Applies a local op stamped with its peer and lamport; answers the child containers it deleted.
  vova::Result<std::vector<ContainerID>, YerlError> apply_local_op(const Op& op, PeerID peer,
                                                                   Lamport lamport);
  // Applies a diff and answers the event diff of exactly that change.
  vova::Result<Diff, YerlError> apply_diff_and_convert(const InternalDiff& diff, const ApplyContext& ctx);
  // Applies a diff without building an event diff.
  vova::Result<void, YerlError> apply_diff(const InternalDiff& diff, const ApplyContext& ctx);
  // The whole content as one event diff, as if inserted into an empty container.
  Diff to_diff(const std::optional<ContainerID>& own_id) const;
  YerlValue get_value() const;
  // Counters and unknown states are never empty.
  bool is_state_empty() const;
  // Where `child` sits in this container now, if it does.
  std::optional<PathIndex> get_child_index(const ContainerID& child) const;

 private:
  std::variant<PendingState, MapState, CounterState, UnknownState, RichtextContainerState> v_;
};

// The NotImplemented error of a kind whose state is not built yet.
YerlError pending_kind_error(ContainerType kind);

}  // namespace yerl
