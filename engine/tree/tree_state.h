// TreeState: the state of one movable tree container: every node it has placed (deleted ones
// included: a delete moves a node under the deleted root with its subtree), each node's parent,
// order key and placing op, and per parent the sibling order. Local ops apply with checks that
// keep the tree free of cycles; diffs of imports and checkouts apply by mode and can be turned
// into the tree event that observers receive.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/event/diff.h"
#include "engine/state/diff_mode.h"
#include "engine/tree/chacha12.h"
#include "engine/tree/fractional_index.h"
#include "engine/tree/node_children.h"
#include "engine/tree/tree_deleted_marks.h"

namespace yerl {

struct TreeOp;

struct TreeParentIdHash {
  size_t operator()(const TreeParentId& p) const noexcept {
    return std::hash<TreeID>{}(p.node) * 31 + static_cast<size_t>(p.kind);
  }
};

// An op's optional parent id as a parent: none is the root level, the deleted-root id Deleted.
TreeParentId tree_parent_from_op(const std::optional<TreeID>& parent);
// The inverse for Node, Root and Deleted; Unexist never reaches an op.
std::optional<TreeID> tree_parent_to_op(const TreeParentId& parent);

struct TreeStateNode {
  TreeParentId parent;
  std::optional<FractionalIndex> position;  // none when the placing op carried none (deletes)
  IdFull last_move_op;
};

struct TreeNode {
  TreeParentId parent;
  FractionalIndex position;  // as kept in the parent's sibling order
  TreeID id;
  size_t index = 0;
  IdFull last_move_op;
};

struct TreeNodeWithChildren {
  TreeNodeWithChildren() = default;
  TreeNodeWithChildren(TreeParentId parent, FractionalIndex position, TreeID id, size_t index)
      : parent(parent), position(std::move(position)), id(id), index(index) {}
  TreeNodeWithChildren(const TreeNodeWithChildren&) = default;
  TreeNodeWithChildren(TreeNodeWithChildren&&) noexcept = default;
  TreeNodeWithChildren& operator=(const TreeNodeWithChildren&) = default;
  TreeNodeWithChildren& operator=(TreeNodeWithChildren&&) noexcept = default;
  // Frees the descendants level by level: a peer can chain nodes deeper than the call stack.
  ~TreeNodeWithChildren();

  TreeParentId parent;
  FractionalIndex position;
  TreeID id;
  size_t index = 0;
  std::vector<TreeNodeWithChildren> children;
};

// The op-level tree diff the diff calculation produces.
struct TreeDeltaItem {
  enum class Action : uint8_t { Create, UnCreate, Move, Delete, MoveInDelete };
  TreeID target;
  Action action = Action::Create;
  TreeParentId parent;                      // all but UnCreate
  std::optional<FractionalIndex> position;  // required by Create and Move
  IdFull last_effective_move_op_id;
};
struct TreeDelta {
  std::vector<TreeDeltaItem> diff;
};

class TreeState {
 public:
  TreeState(ContainerIdx idx, PeerID peer);

  ContainerIdx idx() const { return idx_; }
  PeerID peer() const { return peer_; }

  // Places `target` under `parent`. With the check, an unknown Node parent fails with
  // TreeNodeParentNotFound and a parent inside target's own subtree with CyclicMoveError; a
  // failure changes nothing.
  vova::Result<void, YerlError> mov(TreeID target, TreeParentId parent, IdFull id,
                                    std::optional<FractionalIndex> position, bool with_check);
  // Places a node that is in no sibling order yet, appending it to its parent's order (stored
  // states list siblings in order), without checks.
  void push_node(TreeID target, TreeParentId parent, IdFull id, FractionalIndex position);
  // Whether walking up from `node` reaches `maybe_ancestor`; false for a node the state lacks.
  bool is_ancestor_of(TreeID maybe_ancestor, const TreeParentId& node) const;
  // Rank among its siblings; none for an unknown node or one directly under the deleted root.
  std::optional<size_t> get_index_by_tree_id(TreeID target) const;
  // Whether the node's chain of parents ends at the deleted root. Requires a known node.
  bool is_node_deleted(TreeID target) const;
  // Whether the parent is Deleted or a node under it.
  bool is_parent_deleted(const TreeParentId& parent) const;
  // Parent links the deletion questions have followed so far.
  uint64_t parent_steps() const { return deleted_marks_.steps_taken(); }

  const TreeStateNode* node(TreeID id) const;
  bool contains(TreeID id) const { return trees_.count(id) != 0; }
  // The sibling order of a parent; null when it never received a child.
  const NodeChildren* children(const TreeParentId& parent) const;
  // Creates an empty order for the parent when it has none.
  NodeChildren& children_mut(const TreeParentId& parent);

  // Every node id, deleted ones included, in no particular order.
  std::vector<TreeID> nodes() const;
  std::vector<TreeNode> bfs_nodes_under(const TreeParentId& parent) const;
  // Appends the nodes sibling group by sibling group (each node after its parent). This and the
  // readers below walk with explicit stacks: a tree may be as deep as it has nodes.
  void collect_nodes_under(const TreeParentId& parent, std::vector<TreeNode>& out) const;
  std::vector<TreeNodeWithChildren> get_all_hierarchy_nodes_under(const TreeParentId& parent) const;

  // A tree op of a local transaction; answers the metadata map a delete removes.
  vova::Result<std::vector<ContainerID>, YerlError> apply_local_op(const TreeOp& op, IdFull id);
  // Verifying modes (Import, ImportGreaterUpdates) skip failing creates and moves; the others
  // stop at the first failure.
  vova::Result<void, YerlError> apply_diff(const TreeDelta& diff, DiffMode mode);
  Diff apply_diff_and_convert(const TreeDelta& diff, DiffMode mode);
  // Every alive node as a create, parents before children.
  Diff to_diff() const;
  // The root-level nodes with their children, as maps of id, parent, meta, index,
  // fractional_index and children.
  YerlValue get_value() const;
  // The node whose metadata map `child` is, while it is alive.
  std::optional<TreeID> get_child_index(const ContainerID& child) const;
  bool is_state_empty() const { return trees_.empty(); }

  // Position settings: when enabled, new keys carry `jitter` random bytes from the generator.
  bool fractional_index_enabled() const { return fi_enabled_; }
  uint8_t jitter() const { return jitter_; }
  void set_fractional_index(bool enabled, uint8_t jitter) {
    fi_enabled_ = enabled;
    jitter_ = jitter;
  }
  ChaCha12Rng& rng() { return rng_; }

 private:
  void remove_from_parent(TreeID target);
  void uncreate(TreeID target);
  // Forgets the deleted marks a change of the node's place may have made wrong.
  void parent_changed(TreeID target);
  TreeNode make_tree_node(const TreeParentId& parent, const NodePosition& pos, TreeID id, size_t index) const;

  bool fi_enabled_ = false;
  uint8_t jitter_ = 0;
  ChaCha12Rng rng_;
  std::unordered_map<TreeID, TreeStateNode> trees_;
  std::unordered_map<TreeParentId, NodeChildren, TreeParentIdHash> children_;
  // Answers is_node_deleted for a chain n deep in O(n) steps in all, not per node.
  mutable TreeDeletedMarks deleted_marks_;
  PeerID peer_;
  ContainerIdx idx_;
};

// A node's metadata map: the normal map container (node peer, node counter).
ContainerID tree_meta_container(TreeID node);
// Shares the key's bytes into the event form.
TreePosition to_tree_position(const FractionalIndex& key);

}  // namespace yerl
