// DocState: the current state of one document at one version: every container's state (in the
// container store), the version, the recording of events, the cache of containers reachable from
// the roots and the cache of deleted containers. The document keeps it behind its state mutex;
// every operation here runs with that mutex held by the caller.
//
// Diffs of imports and checkouts are applied with apply_diff; what changed is recorded in batches
// of one origin and trigger, turned into one DocDiff event per batch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/version.h"
#include "engine/event/doc_diff.h"
#include "engine/op/shared_arena.h"
#include "engine/state/container_state.h"
#include "engine/state/container_store.h"
#include "engine/state/diff_mode.h"

namespace yerl {

struct Op;

// A container's diff as recorded inside the state: nothing to apply (the container is only to be
// shown), an op-level diff, or an event diff.
using DiffVariant = std::variant<std::monostate, InternalDiff, Diff>;

struct InternalContainerDiff {
  ContainerIdx idx;
  bool bring_back = false;  // the container becomes visible; its event shows its whole state
  DiffMode diff_mode = DiffMode::Checkout;
  DiffVariant diff;
};

struct InternalDocDiff {
  InternalString origin;
  EventTriggerKind by = kTriggerLocal;
  std::vector<InternalContainerDiff> diff;
  Frontiers new_version;
};

using ContainerIdxSet = std::unordered_set<ContainerIdx>;

class DocState {
 public:
  explicit DocState(SharedArena arena, std::shared_ptr<HiddenEmptyRoots> hidden_roots = nullptr);

  const Frontiers& frontiers() const { return frontiers_; }
  // Set when a whole state is loaded: what was found alive before is asked again.
  void set_frontiers(Frontiers f) {
    frontiers_ = std::move(f);
    forget_alive();
  }
  // The version after a local op: that op alone.
  void set_frontier_to(ID last) { frontiers_.set_single(last); }
  bool recording() const { return recording_; }
  // Switching recording on starts a batch at the current version.
  void set_recording(bool on);
  // Whether local ops note no event hints while nothing records: a document built before anything
  // can listen to it would only drop them at the commit, after some 600 bytes a new map of them
  // lay among what it keeps. A listener that comes in amid a transaction then hears nothing of it.
  bool hints_only_heard() const { return hints_only_heard_; }
  void set_hints_only_heard(bool on) { hints_only_heard_ = on; }
  bool in_txn() const { return in_txn_; }
  // Opens a local transaction; fails with DuplicatedTransactionError when one is open.
  vova::Result<void, YerlError> start_txn(InternalString origin);
  // Closes it at the committed version, recording the commit's event diffs.
  vova::Result<void, YerlError> commit_txn(InternalDocDiff diff);
  ContainerStore& store() { return store_; }
  const SharedArena& arena() const { return arena_; }
  // A text's length in `unit`; none when the container is not stored or holds no text. Entity
  // lengths come from the decoded state; the other units are read from the value alone.
  vova::Result<std::optional<uint64_t>, YerlError> get_text_len(ContainerIdx idx, PosType unit);

  // Applies one local op of the open transaction, stamped with its peer and lamport.
  vova::Result<void, YerlError> apply_local_op(const Op& op, PeerID peer, Lamport lamport);
  // Whether the document knows the container.
  bool does_container_exist(const ContainerID& id);
  // Whether the container exists and hangs, through living parents, under a root.
  vova::Result<bool, YerlError> is_container_alive(const ContainerID& id);
  // Whether the state holds nothing, so that a snapshot may be loaded into it directly.
  bool can_import_snapshot() const;
  // Back to an empty state of the same document.
  void reset();

  // Applies the container diffs of an import or checkout and moves to diff.new_version.
  vova::Result<void, YerlError> apply_diff(InternalDocDiff diff, DiffMode mode);
  // Announces the origin and trigger of what is recorded next; a different one ends the batch.
  vova::Result<void, YerlError> pre_txn(const InternalString& origin, EventTriggerKind by);
  void record_diff(InternalDocDiff diff);
  // Turns the pending batch into one event.
  vova::Result<void, YerlError> convert_batch_to_event();
  // The events recorded so far, taken out.
  vova::Result<std::vector<DocDiff>, YerlError> take_events();
  // The path of a container from its root; none when it hangs under no root.
  vova::Result<std::optional<std::vector<PathItem>>, YerlError> get_path(ContainerIdx idx);
  // The same path as get_path, sharing the levels of the paths in `built` and adding its own.
  vova::Result<std::optional<EventPath>, YerlError> shared_path(
      ContainerIdx idx, std::unordered_map<ContainerIdx, std::optional<EventPath>>& built);
  // Where `child` sits in the state of `parent`, if it does.
  vova::Result<std::optional<PathIndex>, YerlError> get_child_index(ContainerIdx parent,
                                                                    const ContainerID& child);

  // Whether the container can no longer be reached from a root. Remembers dead containers.
  vova::Result<bool, YerlError> is_deleted(ContainerIdx idx);
  bool dead_cache_holds(ContainerIdx idx) const { return dead_containers_cache_.count(idx) != 0; }
  // Parent links is_deleted has followed so far.
  uint64_t deleted_steps() const { return deleted_steps_; }

  // The root containers the document holds, in arena order.
  vova::Result<std::vector<ContainerIdx>, YerlError> present_roots();
  // The containers under a root, every one checked against the arena and its stored entry.
  vova::Result<std::shared_ptr<const ContainerIdxSet>, YerlError> reachable_containers();
  vova::Result<ContainerIdxSet, YerlError> collect_reachable_containers(
      const std::vector<ContainerIdx>& roots);

  // The container's value; its kind's default when it is nowhere.
  vova::Result<YerlValue, YerlError> get_value(ContainerIdx idx) { return store_.get_value(idx); }

 private:
  struct ReachableCache {
    Frontiers frontiers;
    std::vector<ContainerIdx> roots;
    std::shared_ptr<const ContainerIdxSet> containers;
  };

  // Stored-parent information: none when the container has neither wrapper nor entry.
  using StoredParent = std::optional<std::optional<ContainerID>>;
  vova::Result<void, YerlError> check_parent(ContainerIdx child, std::optional<ContainerIdx> expected,
                                             const StoredParent& stored);
  // The parent link, or none; a container whose parent cannot be found counts as having none.
  std::optional<ContainerIdx> parent_of(ContainerIdx idx) const;
  // Appends the revived diffs of `revive`'s non-empty containers; their children go to `next`.
  vova::Result<void, YerlError> revive(const ContainerIdxSet& revive, ContainerIdxSet& next,
                                       std::vector<InternalContainerDiff>& out, bool skip_empty_diffs);
  // Gives every child container that a list, movable list or tree diff of `parent` creates its
  // parent and a wrapper.
  vova::Result<void, YerlError> ensure_created_children(ContainerIdx parent, const InternalDiff& diff);
  // The containers an event diff shows as children, registered in the arena.
  std::vector<ContainerIdx> referenced_children(const Diff& diff) const;

  Frontiers frontiers_;
  std::optional<Frontiers> diff_start_version_;
  std::vector<InternalDocDiff> pending_batch_;
  std::vector<DocDiff> events_;
  bool recording_ = false;
  bool hints_only_heard_ = false;
  std::optional<ReachableCache> reachable_cache_;
  SharedArena arena_;
  std::shared_ptr<HiddenEmptyRoots> hidden_roots_;
  ContainerStore store_;
  // Whatever may have cut a container from its parent makes every container found alive be
  // asked again.
  void forget_alive() { ++alive_generation_; }

  std::unordered_map<ContainerIdx, bool> dead_containers_cache_;  // only dead ones, flagged true
  std::vector<ContainerIdx> deleted_path_;                        // is_deleted's scratch
  // Containers is_deleted found alive, with the generation they were found in: asking about each
  // container of a chain n deep as it is built takes O(n) parent steps in all, not O(n) each.
  std::unordered_map<ContainerIdx, uint64_t> found_alive_;
  uint64_t alive_generation_ = 1;
  uint64_t deleted_steps_ = 0;
  bool in_txn_ = false;
};

}  // namespace yerl
