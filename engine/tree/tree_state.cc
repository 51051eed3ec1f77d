/*
 * Holds a tree in three structures: `trees_` maps a node to its parent, position and last move,
 * `children_` maps a parent to its sorted children, and `deleted_marks_` remembers which nodes lie
 * under the deleted root. Local ops and deltas end in `mov`, or in `uncreate` for a node that goes
 * away, and both report to the marks. Deletion is a move under the deleted root, so a deleted node
 * keeps its entry and its subtree. The readers walk the children lists with explicit stacks or
 * queues, so depth does not use up the call stack.
 */
#include "engine/tree/tree_state.h"

#include <deque>
#include <utility>

#include "engine/op/op.h"

namespace yerl {

// An op's parent carries no kind of its own: an absent one means the root, and the id
// `kDeletedTreeRoot` means the deleted root. `tree_parent_to_op` is the inverse.
TreeParentId tree_parent_from_op(const std::optional<TreeID>& parent) {
  if (!parent) return TreeParentId::root();
  if (*parent == kDeletedTreeRoot) return TreeParentId::deleted();
  return TreeParentId::of_node(*parent);
}

std::optional<TreeID> tree_parent_to_op(const TreeParentId& parent) {
  switch (parent.kind) {
    case TreeParentId::Kind::Node:
      return parent.node;
    case TreeParentId::Kind::Root:
      return std::nullopt;
    case TreeParentId::Kind::Deleted:
      return kDeletedTreeRoot;
    case TreeParentId::Kind::Unexist:
      break;
  }
  internal_error("internal error: entered unreachable code");
}

ContainerID tree_meta_container(TreeID node) {
  return ContainerID::new_normal(node.id(), ContainerType::Map);
}

TreePosition to_tree_position(const FractionalIndex& key) {
  return std::make_shared<const std::vector<uint8_t>>(key.bytes());
}

TreeState::TreeState(ContainerIdx idx, PeerID peer) : rng_(ChaCha12Rng::for_tree()), peer_(peer), idx_(idx) {}

const TreeStateNode* TreeState::node(TreeID id) const {
  auto it = trees_.find(id);
  return it == trees_.end() ? nullptr : &it->second;
}

// Null means that no list was made for `parent`, as `children_mut` creates it on first use. A list
// stays behind when its last child leaves, so `parent_changed` tests `empty()` as well.
const NodeChildren* TreeState::children(const TreeParentId& parent) const {
  auto it = children_.find(parent);
  return it == children_.end() ? nullptr : &it->second;
}

NodeChildren& TreeState::children_mut(const TreeParentId& parent) { return children_[parent]; }

// Places `target` under `parent`, whether it is new or comes from elsewhere. The checks run before
// the first change, so a refused move leaves the state as it was. Without `with_check` no error is
// returned, and the caller answers for loops and missing parents.
vova::Result<void, YerlError> TreeState::mov(TreeID target, TreeParentId parent, IdFull id,
                                             std::optional<FractionalIndex> position, bool with_check) {
  if (with_check) {
    if (parent.kind == TreeParentId::Kind::Node && !contains(parent.node)) {
      return vova::err(YerlError(YerlTreeError::TreeNodeParentNotFound{parent.node}));
    }
    // Refuses to move a node under itself or into its own subtree: with b under a, moving a under
    // b walks from b up to a and answers true. A target not yet in the tree can't be an ancestor
    // and passes.
    if (is_ancestor_of(target, parent)) return vova::err(YerlError(YerlTreeError::CyclicMoveError{}));
  }
  // The old place goes first: `remove_from_parent` finds the list through the parent still stored
  // in `trees_`, and a move within one parent would otherwise list the child twice.
  remove_from_parent(target);
  // `value_or` copies the position, which the next statement moves away, so the two can't be
  // swapped. A missing position sorts as the default key, which leaves the move's lamport and peer
  // to order such siblings.
  children_mut(parent).insert_sorted(NodePosition{position.value_or(FractionalIndex()), id.idlp()}, target);
  trees_.insert_or_assign(target, TreeStateNode{parent, std::move(position), id});
  parent_changed(target);
  return {};
}

// Skips the removal and the checks of `mov`, so `target` must be new, and the children of one
// parent must arrive in ascending order.
void TreeState::push_node(TreeID target, TreeParentId parent, IdFull id, FractionalIndex position) {
  children_mut(parent).push_child_in_order(NodePosition{position, id.idlp()}, target);
  trees_.insert_or_assign(target, TreeStateNode{parent, std::move(position), id});
  parent_changed(target);
}

// Call it after `trees_` has changed, so that later walks see the new parent. Whether `target` has
// children decides how much is forgotten, since the answer for its whole subtree may have changed
// with it.
void TreeState::parent_changed(TreeID target) {
  const NodeChildren* below = children(TreeParentId::of_node(target));
  deleted_marks_.moved(target, below && !below->empty());
}

void TreeState::remove_from_parent(TreeID target) {
  auto it = trees_.find(target);
  if (it == trees_.end()) return;
  auto c = children_.find(it->second.parent);
  if (c != children_.end()) c->second.remove_id(target);
}

bool TreeState::is_ancestor_of(TreeID maybe_ancestor, const TreeParentId& start) const {
  if (!contains(maybe_ancestor)) return false;
  TreeParentId at = start;
  while (true) {
    switch (at.kind) {
      case TreeParentId::Kind::Root:
      case TreeParentId::Kind::Deleted:
        return false;
      case TreeParentId::Kind::Unexist:
        internal_error("internal error: entered unreachable code");
      case TreeParentId::Kind::Node:
        break;
    }
    if (at.node == maybe_ancestor) return true;
    const TreeStateNode* n = node(at.node);
    if (!n) internal_error("assertion failed: an ancestor of the node is in the tree");
    if (n->parent == at) internal_error("is_ancestor_of loop");
    at = n->parent;
  }
}

// Takes a parent rather than a node, so Root gives false and Deleted true at once. The climb
// leaves its answer on the nodes it passes; `trees_.size()` can bound it because a path without a
// loop can't visit more nodes than exist.
bool TreeState::is_parent_deleted(const TreeParentId& parent) const {
  return deleted_marks_.under_deleted(
      parent, trees_.size(),
      [&](TreeID id) {
        const TreeStateNode* n = node(id);
        if (!n) internal_error("assertion failed: an ancestor of the node is in the tree");
        return n->parent;
      },
      [](TreeParentId end) {
        if (end.kind == TreeParentId::Kind::Unexist)
          internal_error("internal error: entered unreachable code");
        return false;
      },
      []() -> bool { internal_error("is_ancestor_of loop"); });
}

bool TreeState::is_node_deleted(TreeID target) const {
  return is_parent_deleted(TreeParentId::of_node(target));
}

// Gives no index to direct children of the deleted root. A node deeper in a deleted subtree still
// has its rank, so an index is no proof that the node is live.
std::optional<size_t> TreeState::get_index_by_tree_id(TreeID target) const {
  const TreeStateNode* n = node(target);
  if (!n || n->parent.kind == TreeParentId::Kind::Deleted) return std::nullopt;
  const NodeChildren* c = children(n->parent);
  return c ? c->index_of(target) : std::nullopt;
}

std::vector<TreeID> TreeState::nodes() const {
  std::vector<TreeID> out;
  out.reserve(trees_.size());
  for (const auto& [id, _] : trees_) out.push_back(id);
  return out;
}

TreeNode TreeState::make_tree_node(const TreeParentId& parent, const NodePosition& pos, TreeID id,
                                   size_t index) const {
  const TreeStateNode* n = node(id);
  if (!n) internal_error("assertion failed: a listed child is in the tree");
  return TreeNode{parent, pos.position, id, index, n->last_move_op};
}

std::vector<TreeNode> TreeState::bfs_nodes_under(const TreeParentId& parent) const {
  std::vector<TreeNode> out;
  struct Item {
    TreeParentId parent;
    const NodePosition* pos;
    TreeID id;
    size_t index;
  };
  std::deque<Item> queue;
  auto enqueue_children = [&](const TreeParentId& p) {
    const NodeChildren* c = children(p);
    if (!c) return;
    size_t i = 0;
    c->for_each([&](const NodePosition& pos, TreeID id) { queue.push_back(Item{p, &pos, id, i++}); });
  };
  enqueue_children(parent);
  while (!queue.empty()) {
    Item item = queue.front();
    queue.pop_front();
    out.push_back(make_tree_node(item.parent, *item.pos, item.id, item.index));
    enqueue_children(TreeParentId::of_node(item.id));
  }
  return out;
}

// Writes a whole sibling list, then the subtree of its first child, then the next. With a and b
// under the parent, c under a, d under b and e under c, the order is a, b, c, e, d, where
// `bfs_nodes_under` gives a, b, c, d, e. Either way a node follows its parent.
void TreeState::collect_nodes_under(const TreeParentId& parent, std::vector<TreeNode>& out) const {
  std::vector<TreeParentId> pending{parent};
  while (!pending.empty()) {
    const TreeParentId p = pending.back();
    pending.pop_back();
    const NodeChildren* c = children(p);
    if (!c) continue;
    size_t i = 0;
    c->for_each([&](const NodePosition& pos, TreeID id) { out.push_back(make_tree_node(p, pos, id, i++)); });
    // Reversed, so that the first child's subtree is written first.
    const std::vector<TreeID> ids = c->ids();
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) pending.push_back(TreeParentId::of_node(*it));
  }
}

std::vector<TreeNodeWithChildren> TreeState::get_all_hierarchy_nodes_under(const TreeParentId& parent) const {
  // Each list is filled before it is moved into its parent node: the open lists are one per level.
  auto level_of = [&](const TreeParentId& p) {
    std::vector<TreeNodeWithChildren> level;
    const NodeChildren* c = children(p);
    if (!c) return level;
    level.reserve(c->size());
    size_t i = 0;
    c->for_each([&](const NodePosition& pos, TreeID id) { level.emplace_back(p, pos.position, id, i++); });
    return level;
  };
  struct Open {
    std::vector<TreeNodeWithChildren> nodes;
    size_t next = 0;
  };
  std::vector<Open> open;
  open.push_back(Open{level_of(parent)});
  while (true) {
    Open& top = open.back();
    if (top.next < top.nodes.size()) {
      const TreeID id = top.nodes[top.next].id;
      // The push may relocate the Open records, so `top` is not used after it and the loop fetches
      // it again. A childless node gets an empty list, which closes on the next round.
      open.push_back(Open{level_of(TreeParentId::of_node(id))});
      continue;
    }
    if (open.size() == 1) break;
    std::vector<TreeNodeWithChildren> done = std::move(top.nodes);
    open.pop_back();
    Open& up = open.back();
    up.nodes[up.next++].children = std::move(done);
  }
  return std::move(open.front().nodes);
}

// Takes the subtree apart with a list instead of recursion. Default destruction would nest calls
// for each level, which for a chain of 100,000 nodes can exhaust the stack; here a node has given
// up its children before it is destroyed.
TreeNodeWithChildren::~TreeNodeWithChildren() {
  if (children.empty()) return;
  std::vector<TreeNodeWithChildren> pending = std::move(children);
  while (!pending.empty()) {
    TreeNodeWithChildren last = std::move(pending.back());
    pending.pop_back();
    for (TreeNodeWithChildren& c : last.children) pending.push_back(std::move(c));
    last.children.clear();
  }
}

vova::Result<std::vector<ContainerID>, YerlError> TreeState::apply_local_op(const TreeOp& op, IdFull id) {
  switch (op.kind) {
    case TreeOp::Kind::Create:
    case TreeOp::Kind::Move: {
      VOVA_TRY_VOID(
          mov(op.target, tree_parent_from_op(op.parent), id, FractionalIndex::from_vec(op.position), true));
      return std::vector<ContainerID>{};
    }
    case TreeOp::Kind::Delete: {
      VOVA_TRY_VOID(mov(op.target, TreeParentId::deleted(), id, std::nullopt, true));
      return std::vector<ContainerID>{tree_meta_container(op.target)};
    }
  }
  internal_error("internal error: entered unreachable code");
}

void TreeState::uncreate(TreeID target) {
  auto it = trees_.find(target);
  if (it == trees_.end()) return;
  const TreeParentId parent = it->second.parent;
  trees_.erase(it);
  parent_changed(target);
  if (parent.kind == TreeParentId::Kind::Deleted) return;
  auto c = children_.find(parent);
  if (c == children_.end()) internal_error("assertion failed: the parent of an uncreated node has children");
  c->second.remove_id(target);
}

namespace {

bool verifying(DiffMode mode) { return mode == DiffMode::Import || mode == DiffMode::ImportGreaterUpdates; }

uint32_t to_u32(std::optional<size_t> index) {
  if (!index) internal_error("assertion failed: the node has an index");
  return static_cast<uint32_t>(*index);
}

}  // namespace

vova::Result<void, YerlError> TreeState::apply_diff(const TreeDelta& diff, DiffMode mode) {
  for (const TreeDeltaItem& item : diff.diff) {
    const IdFull& op = item.last_effective_move_op_id;
    switch (item.action) {
      case TreeDeltaItem::Action::Create:
      case TreeDeltaItem::Action::Move:
        // In the import modes a move that has an unknown parent or would close a loop is dropped,
        // and the rest of the delta still applies. In other modes the delta is taken as consistent
        // and applied without checks.
        if (verifying(mode)) {
          (void)mov(item.target, item.parent, op, item.position, true);
        } else {
          VOVA_TRY_VOID(mov(item.target, item.parent, op, item.position, false));
        }
        break;
      case TreeDeltaItem::Action::Delete:
      case TreeDeltaItem::Action::MoveInDelete:
        VOVA_TRY_VOID(mov(item.target, item.parent, op, item.position, false));
        break;
      case TreeDeltaItem::Action::UnCreate:
        uncreate(item.target);
        break;
    }
  }
  return {};
}

// Applies the delta and records what a subscriber sees. An index holds for the state at its own
// step, so items are handled one at a time, with old places read before `mov` and new ones after
// it.
Diff TreeState::apply_diff_and_convert(const TreeDelta& diff, DiffMode mode) {
  TreeDiff out;
  auto must = [](vova::Result<void, YerlError> r) {
    if (!r) internal_error("called `Result::unwrap()` on an `Err` value");
  };
  auto position_of = [](const TreeDeltaItem& item) {
    return to_tree_position(item.position.value_or(FractionalIndex()));
  };
  for (const TreeDeltaItem& item : diff.diff) {
    const IdFull& op = item.last_effective_move_op_id;
    const TreeID target = item.target;
    switch (item.action) {
      case TreeDeltaItem::Action::Create: {
        must(mov(target, item.parent, op, item.position, false));
        if (item.parent.kind == TreeParentId::Kind::Node && is_node_deleted(item.parent.node)) break;
        out.diff.push_back(TreeDiffItem{
            target, TreeCreate{item.parent, to_u32(get_index_by_tree_id(target)), position_of(item)}});
        break;
      }
      case TreeDeltaItem::Action::Move: {
        const TreeStateNode* n = node(target);
        if (!n) internal_error("assertion failed: the moved node is in the tree");
        // The old parent, index and liveness are copied now, since `mov` overwrites the entry that
        // `n` points to.
        const TreeParentId old_parent = n->parent;
        const std::optional<size_t> old_index = get_index_by_tree_id(target);
        const bool was_deleted = is_node_deleted(target);
        // A node coming back from deletion is a creation to subscribers; any other move a move.
        auto report_arrival = [&] {
          const uint32_t index = to_u32(get_index_by_tree_id(target));
          // `old_index` is empty for a node that hung directly under the deleted root, so it is
          // read only on the branch where the node was live.
          if (was_deleted) {
            out.diff.push_back(TreeDiffItem{target, TreeCreate{item.parent, index, position_of(item)}});
          } else {
            out.diff.push_back(TreeDiffItem{
                target, TreeMove{item.parent, index, position_of(item), old_parent, to_u32(old_index)}});
          }
        };
        if (verifying(mode)) {
          if (!mov(target, item.parent, op, item.position, true)) break;
          // To subscribers a live node that lands in the deleted part is a deletion from its old
          // place; one that was deleted before gives no event.
          if (is_node_deleted(target)) {
            if (!was_deleted)
              out.diff.push_back(TreeDiffItem{target, TreeDelete{old_parent, to_u32(old_index)}});
          } else {
            report_arrival();
          }
          break;
        }
        must(mov(target, item.parent, op, item.position, false));
        if (item.parent.kind == TreeParentId::Kind::Node && is_node_deleted(item.parent.node)) break;
        report_arrival();
        break;
      }
      case TreeDeltaItem::Action::Delete: {
        const TreeStateNode* n = node(target);
        if (!n) internal_error("assertion failed: the deleted node is in the tree");
        if (!is_node_deleted(target)) {
          out.diff.push_back(
              TreeDiffItem{target, TreeDelete{n->parent, to_u32(get_index_by_tree_id(target))}});
        }
        must(mov(target, item.parent, op, item.position, false));
        break;
      }
      case TreeDeltaItem::Action::MoveInDelete:
        must(mov(target, item.parent, op, item.position, false));
        break;
      case TreeDeltaItem::Action::UnCreate: {
        const TreeStateNode* n = node(target);
        if (!n) internal_error("assertion failed: the uncreated node is in the tree");
        if (!is_node_deleted(target)) {
          out.diff.push_back(
              TreeDiffItem{target, TreeDelete{n->parent, to_u32(get_index_by_tree_id(target))}});
        }
        uncreate(target);
        break;
      }
    }
  }
  return Diff(std::move(out));
}

// Describes the live tree as creations, level by level, so a parent's creation precedes those of
// its children and the list can be replayed in order.
Diff TreeState::to_diff() const {
  TreeDiff out;
  if (!children(TreeParentId::root())) return Diff(std::move(out));
  struct Item {
    const NodePosition* pos;
    TreeID id;
  };
  std::deque<Item> queue;
  children(TreeParentId::root())->for_each([&](const NodePosition& p, TreeID id) {
    queue.push_back({&p, id});
  });
  std::optional<TreeParentId> prev_parent;
  uint32_t index = 0;
  while (!queue.empty()) {
    Item item = queue.front();
    queue.pop_front();
    const TreeStateNode* n = node(item.id);
    if (!n) internal_error("assertion failed: a listed child is in the tree");
    // Siblings leave the queue side by side, so counting within a run of equal parents gives the
    // index. With a and b at the root, c and d under a, and e under b, the indexes are 0, 1, 0, 1,
    // 0.
    index = (prev_parent && *prev_parent == n->parent) ? index + 1 : 0;
    prev_parent = n->parent;
    out.diff.push_back(
        TreeDiffItem{item.id, TreeCreate{n->parent, index, to_tree_position(item.pos->position)}});
    if (const NodeChildren* c = children(TreeParentId::of_node(item.id))) {
      c->for_each([&](const NodePosition& p, TreeID id) { queue.push_back({&p, id}); });
    }
  }
  return Diff(std::move(out));
}

namespace {

// The node's map without its "children", which the caller adds.
YerlMap node_fields(const TreeNodeWithChildren& n) {
  YerlMap m;
  m.emplace("id", YerlValue::string(to_string(n.id)));
  switch (n.parent.kind) {
    case TreeParentId::Kind::Node:
      m.emplace("parent", YerlValue::string(to_string(n.parent.node)));
      break;
    case TreeParentId::Kind::Root:
      m.emplace("parent", YerlValue::null());
      break;
    case TreeParentId::Kind::Deleted:
      m.emplace("parent", YerlValue::string(to_string(kDeletedTreeRoot)));
      break;
    case TreeParentId::Kind::Unexist:
      internal_error("internal error: entered unreachable code");
  }
  m.emplace("meta", YerlValue::container(tree_meta_container(n.id)));
  m.emplace("index", YerlValue::i64(static_cast<int64_t>(n.index)));
  m.emplace("fractional_index", YerlValue::string(n.position.to_string()));
  return m;
}

// The nodes' values, each built after its children's.
YerlList nodes_value(const std::vector<TreeNodeWithChildren>& nodes) {
  struct Open {
    const std::vector<TreeNodeWithChildren>* nodes;
    size_t next = 0;
    YerlList values;
  };
  std::vector<Open> open;
  open.push_back(Open{&nodes, 0, {}});
  open.back().values.reserve(nodes.size());
  while (true) {
    Open& top = open.back();
    if (top.next < top.nodes->size()) {
      // Points into the input, which does not move, so it stays good after the push that may
      // relocate `top`.
      const std::vector<TreeNodeWithChildren>* below = &(*top.nodes)[top.next].children;
      open.push_back(Open{below, 0, {}});
      open.back().values.reserve(below->size());
      continue;
    }
    if (open.size() == 1) break;
    // Moved out before `pop_back` destroys the record. The children's values are complete by now,
    // and `up.next` still names their parent.
    YerlList children = std::move(top.values);
    open.pop_back();
    Open& up = open.back();
    YerlMap m = node_fields((*up.nodes)[up.next++]);
    m.emplace("children", YerlValue::list(std::move(children)));
    up.values.push_back(YerlValue::map(std::move(m)));
  }
  return std::move(open.front().values);
}

}  // namespace

YerlValue TreeState::get_value() const {
  return YerlValue::list(nodes_value(get_all_hierarchy_nodes_under(TreeParentId::root())));
}

// Reads a node's id back from the peer and counter that `tree_meta_container` put into the
// container's id. Answers none for a container that is not a normal one, an unknown id or a
// deleted node.
std::optional<TreeID> TreeState::get_child_index(const ContainerID& child) const {
  if (!child.is_normal()) return std::nullopt;
  const TreeID id(child.peer(), child.counter());
  if (!contains(id) || is_node_deleted(id)) return std::nullopt;
  return id;
}

}  // namespace yerl
