// ChangeStore: every change of a document, grouped in blocks of one peer's consecutive changes,
// each kept encoded under the 12-byte key of its first op in a key-value store beside the version
// entries "vv", "fr", "sv" and "sf". Blocks are decoded only when their changes are needed;
// decoded and new blocks live in an ordered in-memory map that always wins over the stored value.
//
// The store is used under the op log's lock; its own lock lets const lookups load blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/change/change.h"
#include "engine/change/change_iter.h"
#include "engine/change/changes_block.h"
#include "engine/dag/app_dag.h"
#include "engine/kv/mem_store.h"
#include "engine/kv/yerl_mutex.h"
#include "engine/op/shared_arena.h"

namespace yerl {

class YerlError;

// A block is kept at an estimated encoded size of at most this many bytes.
inline constexpr size_t kMaxBlockSize = 4096;

// Estimated encoded size of an op and of a change (its ops plus its dependencies).
size_t estimate_op_size(const Op& op);
size_t estimate_change_size(const Change& change);
// Whether `next` may be folded into `last`: same peer, contiguous, depending only on last's last
// op, within `interval` of its timestamp, with the same commit message.
bool can_merge_right(const Change& last, const Change& next, int64_t interval);

// A parsed block and the index range [begin, end) of its changes that a lookup selected.
using BlockRange = ChangeSource::Entry;

// What loading a stored export gives: the latest version, and the start of a trimmed history.
struct LoadedVersions {
  Frontiers frontiers;
  VersionVector vv;
  std::optional<std::pair<VersionVector, Frontiers>> shallow;
};

class ChangeStore final : public DagNodeSource {
 public:
  using MergeInterval = std::shared_ptr<std::atomic<int64_t>>;

  ChangeStore(SharedArena arena, MergeInterval merge_interval);
  ChangeStore(const ChangeStore&) = delete;
  ChangeStore& operator=(const ChangeStore&) = delete;

  // Stores a change right after its peer's last block (a broken invariant otherwise). `split` cuts
  // a change estimated above the block limit into pieces; `merge_by_interval` folds consecutive
  // changes within the merge interval (else within 0).
  void insert_change(Change change, bool split, bool merge_by_interval);
  // The same, taking what it stores out of `change`; what is left is the caller's. Answers the
  // timestamp of the stored change that now holds the change's last op (an earlier change it was
  // folded into keeps its own).
  int64_t take_change(Change& change, bool split, bool merge_by_interval);

  // The parsed block holding `id` and the index of the change holding it.
  std::optional<std::pair<std::shared_ptr<const ChangesBlock>, size_t>> get_change(ID id) const;
  // The timestamp of the change holding `id`; none when no change does. Every new transaction asks
  // it: a block still being written answers without a view made of it.
  std::optional<int64_t> get_change_timestamp(ID id) const;
  // The last change of `peer` whose lamport is at most `lamport`.
  std::optional<std::pair<std::shared_ptr<const ChangesBlock>, size_t>> get_change_by_lamport_lte(
      PeerID peer, Lamport lamport) const;
  // The changes of the span's peer overlapping it, in counter order. Requires end >= start.
  std::vector<BlockRange> iter_changes(IdSpan span) const;
  // Every change, in key order.
  void visit_all_changes(const std::function<void(const Change&)>& visitor) const;
  // Lamport of the first atom of the last op of the change holding `id`.
  std::optional<Lamport> last_op_lamport(ID id) const;

  std::optional<std::vector<std::shared_ptr<AppDagNode>>> get_dag_nodes_that_contains(ID id) const override;

  // Writes every unflushed block and the version entries into the key-value store.
  void flush_and_compact(const VersionVector& vv, const Frontiers& frontiers);
  // Writes every block but each peer's last, which stays decoded for appends (and is written once
  // it is no longer last, or by an export), then lets go of the decoded changes of those written:
  // they are read again from their encoded bytes, held compressed, when next needed. A release
  // after no new block costs nothing.
  void release_parsed();
  // flush_and_compact, then the key-value store's export.
  vova::Result<SharedBytes, YerlError> encode_all(const VersionVector& vv, const Frontiers& frontiers);
  // Loads an export into this new store. DecodeError when the key-value store rejects the bytes,
  // DecodeDataCorruptionError when a version entry is bad or a frontier is not stored.
  vova::Result<LoadedVersions, YerlError> import_all(SharedBytes bytes);
  // The bytes of a new store with the changes between the versions, cut at the start version,
  // which it records as the start of its history.
  vova::Result<SharedBytes, YerlError> export_from(const VersionVector& start_vv,
                                                   const Frontiers& start_frontiers,
                                                   const VersionVector& latest_vv,
                                                   const Frontiers& latest_frontiers);

  const SharedArena& arena() const { return arena_; }
  const SharedKvStore& kv() const { return kv_; }
  bool is_shallow() const;
  // Number of blocks in memory (for tests and the benchmark).
  size_t blocks_in_memory() const;

  // Whether the stored changes may touch a root container named in `names`; true when that
  // cannot be told. Reads block headers only, once, and keeps the answer up to date.
  bool touches_root_names(const std::unordered_set<InternalString>& names) const;

 private:
  struct Block;
  using BlockMap = std::map<ID, std::shared_ptr<Block>>;

  // The in-memory block with the greatest key at or before `id`; requires mu_ held.
  std::shared_ptr<Block> block_at_or_before_locked(ID id) const;
  // Makes the block parsed and answers its view; none (with a warning) when its bytes fail.
  std::shared_ptr<const ChangesBlock> parsed_view_locked(Block& block, const char* what) const;
  // Reads the last stored 12-byte entry at or before `id`'s key.
  std::optional<std::pair<ID, SharedBytes>> stored_at_or_before(ID id) const;
  // Whether the memory map holds every stored block of the peer; loads them the first time.
  bool all_in_memory_locked(PeerID peer) const;
  // get_change_by_lamport_lte's block when all_in_memory_locked holds; none when no block fits.
  std::shared_ptr<const ChangesBlock> answer_in_memory_locked(PeerID peer, Lamport lamport) const;
  // Puts a block into the memory map under `key`; every write to the map goes through here.
  void put_block_locked(ID key, std::shared_ptr<Block> block) const;
  void load_block_for(ID id) const;
  void ensure_range_loaded(std::optional<ID> lower_included, std::optional<ID> upper_excluded) const;
  // Answers the timestamp of the stored change now holding the change's last op.
  // `size` is estimate_change_size(change), known to the caller.
  int64_t insert_unsplit(Change&& change, size_t size, bool merge_by_interval, bool may_merge);
  void insert_split(Change change);
  bool push_change_locked(Block& block, Change& change, size_t size, bool merge_by_interval, bool may_merge);

  SharedArena arena_;
  MergeInterval merge_interval_;
  SharedKvStore kv_;

  // Taken for every change stored and every lookup, almost always free: the cheap lock serves.
  mutable mutex_detail::FastLock mu_;  // guards the fields below
  mutable BlockMap blocks_;
  // The block the latest insert went to. A change of the same peer that starts where it ends
  // belongs to it (blocks of one peer never overlap), so it is appended without a search.
  mutable std::shared_ptr<Block> tail_;
  VersionVector external_vv_;  // per peer, the end of what the key-value store holds
  Frontiers start_frontiers_;  // first kept version of a trimmed history
  ImVersionVector start_vv_;
  // Until an export is imported, the key-value store holds only blocks flushed from memory.
  mutable bool kv_imported_ = false;
  mutable std::unordered_set<PeerID> peers_in_memory_;      // since the import
  mutable std::unordered_set<PeerID> peers_partly_stored_;  // a stored block failed to load
  // Per peer, the first lamport of each block in memory, in key order; dropped when the peer's
  // blocks change.
  mutable std::unordered_map<PeerID, std::vector<std::pair<Lamport, Block*>>> lamport_index_;

  // The root names the stored changes use, bounded in bytes; taken before mu_ and the store's.
  struct RootNames {
    enum class State : uint8_t { NotComputed, Computed, Failed };
    State state = State::NotComputed;
    std::unordered_set<InternalString> names;
    size_t total = 0;
    // False when the name does not fit under the bound.
    bool insert(const ContainerID& id);
  };
  void note_root_names(const Change& change);
  mutable mutex_detail::FastLock names_mu_;
  mutable RootNames root_names_;
  // Whether root_names_ is Computed: only then does a new change's names need noting.
  mutable std::atomic<bool> names_computed_{false};
};

}  // namespace yerl
