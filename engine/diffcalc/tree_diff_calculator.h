// TreeDiffCalculator: the difference of a tree container between two versions, as a sequence of
// node creations, moves and deletions that a tree state applies one after the other.
//
// Checkout and import passes replay the tree's ops over a move cache (TreeCacheForDiff): ops are
// applied in (lamport, peer) order and a move that would put a node under its own descendant is
// not effective, which settles concurrent moves the same way everywhere. Moving the cache to a
// version undoes, newest first, every applied op from the oldest op that must go or come, and then
// applies the version's ops from there; every effective change on the way becomes an item.
// Linear and greater-updates passes record the fed ops as items directly.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/diffcalc/history_cache.h"
#include "engine/diffcalc/raw_diff.h"
#include "engine/tree/tree_deleted_marks.h"

namespace yerl {

struct RichOp;

// Where each node of one tree is at the version the cache holds.
class TreeCacheForDiff {
 public:
  using Key = std::pair<Lamport, PeerID>;
  struct NodeState {
    TreeParentId parent = TreeParentId::unexist();
    std::optional<FractionalIndex> position;
    IdFull id;
  };

  // Applies an op; answers whether it was effective.
  bool apply(Key key, const TreeHistoryOp& op);
  // Undoes an applied op; answers whether it had been effective.
  bool retreat(Key key, const TreeHistoryOp& op);
  NodeState node_state(TreeID node) const;
  bool is_ancestor_of(TreeID maybe_ancestor, TreeParentId parent) const;
  bool is_under_deleted(TreeParentId parent) const;
  const std::map<Key, TreeHistoryOp>& applied() const { return applied_; }
  const VersionVector& version() const { return version_; }
  void set_version(VersionVector v) { version_ = std::move(v); }
  // Parent steps the ancestry questions have taken so far.
  uint64_t parent_steps() const { return parent_steps_ + deleted_marks_.steps_taken(); }

 private:
  struct Record {
    TreeHistoryOp op;
    bool effective = false;
  };
  // Keeps the child counts and the deleted marks in step with a change of the node's records.
  void parent_changed(TreeID node, TreeParentId before);

  std::unordered_map<TreeID, std::map<Key, Record>> nodes_;
  // How many nodes each node is the parent of: a node without children is no one's ancestor,
  // which answers a creation (the common op) without walking up.
  std::unordered_map<TreeID, size_t> child_counts_;
  mutable TreeDeletedMarks deleted_marks_;
  mutable uint64_t parent_steps_ = 0;
  std::map<Key, TreeHistoryOp> applied_;
  VersionVector version_;  // the ops applied
};

// Which nodes hang under which parent at the version a tree diff has reached, so that the
// children of a node made alive again can be listed. A node is in one set, but for the set under
// Unexist: a node whose creation was undone goes there and stays there when it is created again.
class TreeParentToChildrenCache {
 public:
  using Children = std::set<TreeID>;  // by peer, then counter

  // Takes `target` out of `old_parent`'s set (out of whichever set holds it when the old parent
  // was recorded wrong) and into `new_parent`'s. A target found in no set is a broken invariant.
  void move_node(TreeID target, TreeParentId old_parent, TreeParentId new_parent);
  // The children recorded under `parent`; null when none ever were.
  const Children* children(TreeParentId parent) const;

 private:
  std::unordered_map<TreeParentId, Children, TreeParentIdHash> sets_;
};

class TreeDiffCalculator {
 public:
  explicit TreeDiffCalculator(ContainerIdx idx) : idx_(idx) {}

  void start_tracking(DiffMode mode);
  void apply_change(const RichOp& op);
  std::pair<TreeDelta, DiffMode> calculate_diff(const HistoryCache& history, const DiffCalcVersionInfo& info,
                                                const ChildCallback& child);
  void finish_this_round();

 private:
  using ChildIndex = TreeParentToChildrenCache;
  // Moves the cache to `version`; with `out` every effective change is appended as an item.
  void move_to(const TreeOpGroup& group, const VersionVector& version, ChildIndex* index, TreeDelta* out);
  void cascade(TreeID node, const ChildIndex& index, TreeDelta& out) const;

  ContainerIdx idx_;
  DiffMode mode_ = DiffMode::Checkout;
  std::vector<TreeDeltaItem> recorded_;  // linear and greater-updates passes
  TreeCacheForDiff cache_;
};

}  // namespace yerl
