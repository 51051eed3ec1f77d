// ContainerState: the state of one container, one variant per container kind, and the operations
// every kind offers, dispatched on the variant. Kinds whose states this build does not hold yet
// (none at present) are kept as empty pending states that answer NotImplemented to anything
// that would need their content. States are moved, never copied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/event/diff.h"
#include "engine/event/doc_diff.h"
#include "engine/list/list_state.h"
#include "engine/list/movable_list_state.h"
#include "engine/state/counter_state.h"
#include "engine/state/diff_mode.h"
#include "engine/state/map_state.h"
#include "engine/text/richtext_container.h"
#include "engine/text/text_diff.h"
#include "engine/tree/tree_state.h"

namespace yerl {

struct Op;
class SharedArena;

// The state of a container whose kind number this build does not know; it never changes.
struct UnknownState {
  ContainerIdx idx;
};

// An empty state of a kind whose state is not built yet.
struct CounterRawDiff {
  double delta = 0;
};

// The op-level diff that the diff calculation hands to a state.
using InternalDiff =
    std::variant<MapDiff, CounterRawDiff, TextDeltaRope, ListRawDiff, MovableListInnerDelta, TreeDelta>;

// What a state needs beside the diff: its own id (when the arena knows it), the mode, and the
// arena holding inserted list values (lists need it).
struct ApplyContext {
  std::optional<ContainerID> own_id;
  DiffMode mode = DiffMode::Import;
  const SharedArena* arena = nullptr;
};

class ContainerState {
 public:
  // Declaration order is the tag order of the state union.
  enum class Tag : uint8_t { List, MovableList, Map, Richtext, Tree, Counter, Unknown };

  ContainerState(MapState s) : v_(std::move(s)) {}      // NOLINT: each state converts.
  ContainerState(CounterState s) : v_(std::move(s)) {}  // NOLINT
  ContainerState(RichtextContainerState s)              // NOLINT
      : v_(std::make_unique<RichtextContainerState>(std::move(s))) {}
  ContainerState(UnknownState s) : v_(s) {}                                                     // NOLINT
  ContainerState(ListState s) : v_(std::make_unique<ListState>(std::move(s))) {}                // NOLINT
  ContainerState(MovableListState s) : v_(std::make_unique<MovableListState>(std::move(s))) {}  // NOLINT
  ContainerState(TreeState s) : v_(std::make_unique<TreeState>(std::move(s))) {}                // NOLINT
  ContainerState(ContainerState&&) noexcept = default;
  ContainerState& operator=(ContainerState&&) noexcept = default;

  // The empty state of the index's kind.
  static ContainerState new_empty(ContainerIdx idx);
  // No state at all: what a container wrapper holds until it decodes one. Only is_vacant() may be
  // asked of it.
  static ContainerState vacant() { return ContainerState(Vacant{}); }
  bool is_vacant() const { return std::holds_alternative<Vacant>(v_); }

  ContainerIdx idx() const;
  Tag tag() const;
  MapState* as_map() { return std::get_if<MapState>(&v_); }
  const MapState* as_map() const { return std::get_if<MapState>(&v_); }
  CounterState* as_counter() { return std::get_if<CounterState>(&v_); }
  const CounterState* as_counter() const { return std::get_if<CounterState>(&v_); }
  ListState* as_list() { return boxed<ListState>(); }
  const ListState* as_list() const { return boxed<ListState>(); }
  MovableListState* as_movable_list() { return boxed<MovableListState>(); }
  const MovableListState* as_movable_list() const { return boxed<MovableListState>(); }
  TreeState* as_tree() { return boxed<TreeState>(); }
  const TreeState* as_tree() const { return boxed<TreeState>(); }
  RichtextContainerState* as_text() { return boxed<RichtextContainerState>(); }
  const RichtextContainerState* as_text() const { return boxed<RichtextContainerState>(); }

  // Applies a local op stamped with its peer and lamport; answers the child containers it deleted.
  // `arena` holds the values a list insert refers to.
  vova::Result<std::vector<ContainerID>, YerlError> apply_local_op(const Op& op, PeerID peer, Lamport lamport,
                                                                   const SharedArena& arena);
  // Checks a diff against the state before a batch applies; only lists can refuse one.
  vova::Result<void, YerlError> validate_diff(const InternalDiff& diff) const;
  // Applies a diff and answers the event diff of exactly that change.
  vova::Result<Diff, YerlError> apply_diff_and_convert(const InternalDiff& diff, const ApplyContext& ctx);
  // Applies a diff without building an event diff.
  vova::Result<void, YerlError> apply_diff(const InternalDiff& diff, const ApplyContext& ctx);
  // The whole content as one event diff, as if inserted into an empty container. A text state
  // held unloaded is loaded first, which changes nothing that can be seen.
  Diff to_diff(const std::optional<ContainerID>& own_id) const;
  YerlValue get_value() const;
  // Counters and unknown states are never empty.
  bool is_state_empty() const;
  // Where `child` sits in this container now, if it does.
  std::optional<PathIndex> get_child_index(const ContainerID& child) const;

 private:
  template <class T>
  T* boxed() const {
    const auto* box = std::get_if<std::unique_ptr<T>>(&v_);
    return box ? box->get() : nullptr;
  }

  // A document holds a state per container, most of them maps: the larger kinds are held apart,
  // so a map's slot is not the size of a tree's.
  struct Vacant {
    ContainerIdx idx;
  };
  explicit ContainerState(Vacant v) : v_(v) {}

  std::variant<MapState, CounterState, std::unique_ptr<RichtextContainerState>, UnknownState,
               std::unique_ptr<ListState>, std::unique_ptr<MovableListState>, std::unique_ptr<TreeState>,
               Vacant>
      v_;
};

}  // namespace yerl
