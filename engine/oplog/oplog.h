// OpLog: a document's history: the change graph, the change store, the shared arena and the
// changes waiting for their dependencies. Every change, local or imported, enters through
// insert_new_change; imported batches go through import_changes, which files what cannot be
// applied yet and releases it when its dependencies arrive.
//
// Used under the document's op-log lock.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/change/change.h"
#include "engine/dag/app_dag.h"
#include "engine/dag/causal_iter.h"
#include "engine/dag/dag_algo.h"
#include "engine/ds/small_set.h"
#include "engine/oplog/change_store.h"
#include "engine/oplog/pending_changes.h"

namespace yerl {

class YerlError;

// Flags of a decoded batch, read before anything is applied.
struct ImportPreflight {
  bool has_ready = false;
  bool before_shallow = false;
  bool touches_list_or_tree = false;
};

// A batch of whole new peer histories that only set plain values in root maps nobody wrote yet:
// each peer's end counter, and the maps' names.
struct FreshRootMaps {
  VersionVector vv;
  std::unordered_set<InternalString> names;
};

// The part of a change that a version lacks: the whole change, a slice from the version's counter,
// or nothing.
std::optional<Change> trim_known_prefix(Change change, Counter known_end);
// Appends to `out` the part of `change` that `vv` lacks, if any.
void collect_unknown(const VersionVector& vv, const Change& change, std::vector<Change>& out);

class OpLog;

// One step of a causal replay: part [start, end) of a change, with the version just before it.
struct CausalChange {
  std::shared_ptr<const ChangesBlock> block;
  size_t index = 0;  // of the change in the block
  Counter start = 0;
  Counter end = 0;
  std::shared_ptr<const VersionVector> vv;

  const Change& change() const { return block->changes()[index]; }
};

// Turns the causally ordered graph nodes between two versions into change slices.
class CausalChangeIter {
 public:
  CausalChangeIter(const OpLog& oplog, VersionVector from, VersionVector to, DagCausalIter nodes);
  std::optional<CausalChange> next();

 private:
  const OpLog* oplog_;
  VersionVector from_;  // ops it includes are not replayed
  VersionVector to_;    // ops beyond it are not replayed
  DagCausalIter nodes_;
  std::optional<CausalNode> current_;
  Counter resume_ = 0;                 // where the next step continues inside current_
  std::shared_ptr<VersionVector> vv_;  // refilled for every step; readers must be done with it
};

// What a replay between two versions starts from and walks.
struct CausalBetween {
  std::optional<SmallSet<ContainerIdx>> touched_containers;
  VersionVector ancestor_vv;
  DiffMode mode = DiffMode::Checkout;
  bool ancestor_flag = false;
  CausalChangeIter iter;
};

// What an import needs to put the log back as it was: its versions, its waiting changes and the
// arena's lengths before the import.
struct ImportCheckpoint {
  VersionVector vv;
  Frontiers frontiers;
  PendingChanges pending;
  ArenaCheckpoint arena;
};

class OpLog {
 public:
  // `merge_interval` is the document's shared setting; none gives the log a cell of its own at 0.
  explicit OpLog(SharedArena arena = SharedArena(),
                 std::shared_ptr<std::atomic<int64_t>> merge_interval = nullptr);
  OpLog(const OpLog&) = delete;
  OpLog& operator=(const OpLog&) = delete;

  const AppDag& dag() const { return dag_; }
  AppDag& dag() { return dag_; }
  const ChangeStore& change_store() const { return *store_; }
  ChangeStore& change_store() { return *store_; }
  const SharedArena& arena() const { return arena_; }
  const VersionVector& vv() const { return dag_.vv(); }
  const Frontiers& frontiers() const { return dag_.frontiers(); }
  int64_t op_count() const { return op_count_->load(); }
  // The op count, shared so that the document reads it without the op-log lock.
  std::shared_ptr<const std::atomic<int64_t>> op_count_cell() const { return op_count_; }
  // Consecutive changes of one peer within this interval are folded into one.
  void set_merge_interval(int64_t interval) { merge_interval_->store(interval); }
  size_t pending_count() const { return pending_.size(); }
  const PendingChanges& pending() const { return pending_; }

  // Records a change whose dependencies are all known: graph, containers, store, op count.
  void insert_new_change(Change change, bool from_local_txn);

  // Local transactions. The ID the peer's next op takes.
  ID next_id(PeerID peer) const { return ID(peer, dag_.vv().get(peer)); }
  // Lamport of an op that depends exactly on `deps`; an unknown dependency is a broken invariant.
  Lamport next_lamport(const Frontiers& deps) const {
    // The next local transaction mostly starts right after the last local commit.
    if (last_local_end_ && deps.as_single() == last_local_end_->last) return last_local_end_->next_lamport;
    return dag_.frontiers_to_next_lamport(deps);
  }
  // Records one op of the open transaction: the versions move past it, the graph's pending node
  // grows by it and it is counted. `deps` are the op's dependencies.
  void record_local_op(ID first, Lamport lamport, uint32_t len, const Frontiers& deps);
  // record_local_op for an op after the transaction's first: it depends on the op before it.
  void record_next_local_op(ID first, uint32_t len) {
    dag_.extend_local_op(first, len);
    op_count_->store(op_count_->load(std::memory_order_relaxed) + len, std::memory_order_relaxed);
  }
  // Stores the open transaction's committed change in place of its pending node.
  void insert_local_change(Change&& change) { take_local_change(change); }
  // The same, taking what it stores out of `change`: what is left (at most an ops vector of
  // emptied ops) is the caller's, whose room the next transaction reuses.
  void take_local_change(Change& change) {
    const uint32_t n = change.atom_len();
    const ID last(change.id.peer, saturating_add(change.id.counter, n) - 1);
    const Lamport next = change.lamport + n;
    // The stored change holding the last op may be an earlier one this change was folded into:
    // its timestamp is the one to keep.
    const int64_t stamp = take_new_change(change, true);
    last_local_end_ = LocalEnd{last, next, stamp};
  }

  // Imports decoded changes in any order, dropping what is known, applying what is ready and
  // keeping the rest until its dependencies arrive. Fails with
  // ImportUpdatesThatDependsOnOutdatedVersion, carrying what was applied, when a change depends
  // on trimmed history; the others are applied all the same.
  vova::Result<ImportStatus, YerlError> import_changes(std::vector<Change> changes);
  // The same, with that failure as a flag.
  std::pair<ImportStatus, bool> apply_decoded_changes(std::vector<Change> changes);
  ImportPreflight preflight_import_changes(std::span<const Change> changes) const;
  // The batch as fresh root maps, when it is one: such a batch is diffed from the empty version.
  std::optional<FreshRootMaps> isolated_scalar_root_batch(std::span<const Change> changes) const;
  // The root containers (mergeable children aside) that the changes which will wait act on.
  std::vector<ContainerID> pending_root_containers(std::span<const Change> changes) const;
  // The part of `change` this log lacks, stamped after its peer's op before it: a peer's ops take
  // rising lamports, so a change that claims an earlier one (only hostile data does) would share an
  // op id with one before it, and two tree nodes placed by ops of one id cannot be ordered.
  std::optional<Change> trim_known(Change change) const;

  // Taken before an import applies changes; `arena` was taken before they were decoded.
  ImportCheckpoint begin_import(const ArenaCheckpoint& arena) const {
    return ImportCheckpoint{vv(), frontiers(), pending_, arena};
  }
  // Drops everything the import added since the checkpoint. The store and the graph are rebuilt
  // from the changes the checkpoint's version holds, so this is only for the rare failed import.
  void rollback_import(ImportCheckpoint checkpoint);
  // Drops every change and cuts the arena back to `arena`: a loaded snapshot that failed.
  void reset_to_empty(const ArenaCheckpoint& arena);

  // Saving and loading through the change store's key-value export.
  vova::Result<SharedBytes, YerlError> encode_change_store();
  // Lets go of the decoded form of stored changes; see ChangeStore::release_parsed.
  void release_parsed_changes();
  // Fills this fresh log from an export; the graph is changed only when the import succeeds.
  vova::Result<void, YerlError> load_change_store(SharedBytes bytes);
  // The changes after `start` as a store export that loads as a trimmed history.
  vova::Result<SharedBytes, YerlError> export_change_store_from(const VersionVector& start_vv,
                                                                const Frontiers& start_frontiers);

  // Lookups.
  std::optional<std::pair<std::shared_ptr<const ChangesBlock>, size_t>> get_change(ID id) const {
    return store_->get_change(id);
  }
  std::optional<ID> id_at_lamport(PeerID peer, Lamport lamport) const;
  // The op holding `id`: its block, change index and op index.
  std::optional<std::tuple<std::shared_ptr<const ChangesBlock>, size_t, size_t>> get_op_that_includes(
      ID id) const;
  // Largest timestamp of the changes holding the IDs; every ID must be stored.
  int64_t get_greatest_timestamp(const Frontiers& f) const;
  // The same, skipping IDs that are not stored.
  int64_t get_timestamp_of_version(const Frontiers& f) const;
  // Largest lamport of the first atom of the last op of the changes holding the IDs; all ones for
  // empty frontiers or an unknown ID.
  Lamport max_last_op_lamport_of(const Frontiers& f) const;
  // Smallest lamport of the changes holding the IDs; 0 for empty frontiers or an unknown ID.
  Lamport min_change_lamport_of(const Frontiers& f) const;

  // The common ancestor of two versions, how to move between them, and the changes in between in
  // causal order. Each pair of arguments must name the same version.
  CausalBetween iter_causal_between(const VersionVector& from_vv, const Frontiers& from_frontiers,
                                    const VersionVector& to_vv, const Frontiers& to_frontiers) const;
  // The changes `to` holds and `start` lacks, in causal order; none when `start` does not lie
  // within `to` or below the start of a trimmed history. Each change still comes with its own
  // version before it, which may lack part of `start`.
  std::optional<CausalChangeIter> iter_causal_above(const VersionVector& start,
                                                    const VersionVector& to) const;

 private:
  // insert_new_change's work, taking what it stores out of `change`; answers the timestamp of the
  // stored change holding its last op.
  int64_t take_new_change(Change& change, bool from_local_txn);
  void park(ID missing, Change change) { pending_.park(missing, std::move(change)); }
  void release(std::vector<ID>& work, PeerRanges* success);
  void apply_ready(Change change, PeerRanges* success);

  SharedArena arena_;
  std::shared_ptr<std::atomic<int64_t>> merge_interval_;
  std::unique_ptr<ChangeStore> store_;  // the graph loads nodes from it
  AppDag dag_;
  PendingChanges pending_;
  std::shared_ptr<std::atomic<int64_t>> op_count_ = std::make_shared<std::atomic<int64_t>>(0);
  // The last op of the last local commit, the lamport after it and the timestamp of the stored
  // change holding it: the next transaction mostly starts there. Dropped with the history.
  struct LocalEnd {
    ID last;
    Lamport next_lamport = 0;
    int64_t timestamp = 0;
  };
  std::optional<LocalEnd> last_local_end_;
};

}  // namespace yerl
