/*
 * Turns tree ops into the list of steps that takes a tree from one version to another. In a linear
 * mode the ops gathered by apply_change become the steps directly. Otherwise move_to brings the
 * move cache to the source version, an index of children is built from it, and a second move_to
 * goes on to the target, writing a step for each effective op it undoes or redoes. Whether an op
 * is effective depends on the older ones in (lamport, peer) order, so ops are undone newest first
 * and redone oldest first. The cache is kept between calls, along with the version it was left at.
 */
#include "engine/diffcalc/tree_diff_calculator.h"

#include <algorithm>
#include <limits>

#include "engine/event/diff_debug.h"
#include "engine/op/op.h"

namespace yerl {

namespace {

// A delete is handled as a move under the deleted root, whatever parent the op itself carries, so
// the rest of the code needs no separate case for it.
TreeParentId parent_of_op(const TreeOp& op) {
  if (op.kind == TreeOp::Kind::Delete) return TreeParentId::deleted();
  return tree_parent_from_op(op.parent);
}

std::optional<FractionalIndex> position_of_op(const TreeOp& op) {
  if (op.kind == TreeOp::Kind::Delete) return std::nullopt;
  return FractionalIndex::from_bytes(op.position);
}

TreeDeltaItem item(TreeID target, TreeDeltaItem::Action action, TreeParentId parent,
                   std::optional<FractionalIndex> position, IdFull id) {
  TreeDeltaItem out;
  out.target = target;
  out.action = action;
  out.parent = parent;
  out.position = std::move(position);
  out.last_effective_move_op_id = id;
  return out;
}

}  // namespace

// The newest effective record decides, and ineffective ones are passed over: with records at
// lamport 4 (effective) and 9 (refused), the state is the one set at 4. A node with no effective
// record gets the default state.
TreeCacheForDiff::NodeState TreeCacheForDiff::node_state(TreeID node) const {
  auto it = nodes_.find(node);
  if (it == nodes_.end()) return {};
  for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) {
    if (!r->second.effective) continue;
    const TreeOp& op = *r->second.op.op;
    return NodeState{parent_of_op(op), position_of_op(op),
                     IdFull(r->first.second, r->second.op.counter, r->first.first)};
  }
  return {};
}

bool TreeCacheForDiff::is_ancestor_of(TreeID maybe_ancestor, TreeParentId parent) const {
  if (!nodes_.count(maybe_ancestor)) return false;
  auto children = child_counts_.find(maybe_ancestor);
  // A node without children can only be an ancestor of `parent` by being that parent, so the walk
  // up is skipped. This relies on parent_changed keeping the counts exact.
  if (children == child_counts_.end() || children->second == 0) {
    return parent.kind == TreeParentId::Kind::Node && parent.node == maybe_ancestor;
  }
  // A chain longer than the number of nodes loops; treat it as an ancestor so the move is refused.
  for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
    if (parent.kind != TreeParentId::Kind::Node) return false;
    if (parent.node == maybe_ancestor) return true;
    ++parent_steps_;
    parent = node_state(parent.node).parent;
  }
  return true;
}

bool TreeCacheForDiff::is_under_deleted(TreeParentId parent) const {
  return deleted_marks_.under_deleted(
      parent, nodes_.size(), [&](TreeID node) { return node_state(node).parent; },
      [](TreeParentId) { return false; }, [] { return true; });
}

// Must run after the node's records changed, with the parent read before the change: the new
// parent is taken from node_state. An op that was refused, or whose removal leaves the same
// parent, changes no count.
void TreeCacheForDiff::parent_changed(TreeID node, TreeParentId before) {
  const TreeParentId after = node_state(node).parent;
  if (after == before) return;
  if (before.kind == TreeParentId::Kind::Node) {
    auto count = child_counts_.find(before.node);
    if (count == child_counts_.end() || count->second == 0) {
      YERL_INTERNAL_ERROR("a tree node left a parent that had no children");
    }
    // Counts that reach zero are erased, so having an entry means having children; the test passed
    // to deleted_marks_ below depends on that.
    if (--count->second == 0) child_counts_.erase(count);
  }
  if (after.kind == TreeParentId::Kind::Node) ++child_counts_[after.node];
  deleted_marks_.moved(node, child_counts_.count(node) != 0);
}

bool TreeCacheForDiff::apply(Key key, const TreeHistoryOp& op) {
  // Decided before the op is stored, against the parents in force without it. If B is under A,
  // moving A under B is refused, since the walk up from B meets A. A delete is never refused, as
  // its parent is not a node. Ops must therefore be applied in key order.
  const bool effective = !is_ancestor_of(op.op->target, parent_of_op(*op.op));
  const TreeParentId before = node_state(op.op->target).parent;
  // Refused ops are stored too, because retreat has to find them and report that they had no
  // effect.
  nodes_[op.op->target].insert_or_assign(key, Record{op, effective});
  parent_changed(op.op->target, before);
  applied_.insert_or_assign(key, op);
  // The last counter there is cannot be passed: the end stays at it.
  const Counter end = op.counter == std::numeric_limits<Counter>::max() ? op.counter : op.counter + 1;
  if (version_.get(key.second) < end) version_.insert(key.second, end);
  return effective;
}

bool TreeCacheForDiff::retreat(Key key, const TreeHistoryOp& op) {
  auto node = nodes_.find(op.op->target);
  if (node == nodes_.end()) YERL_INTERNAL_ERROR("a tree op to undo is not in the move cache");
  auto rec = node->second.find(key);
  if (rec == node->second.end()) YERL_INTERNAL_ERROR("a tree op to undo is not in the move cache");
  const bool effective = rec->second.effective;
  const TreeParentId before = node_state(op.op->target).parent;
  // `effective` and `before` are copied out first: erasing the record frees the one and changes
  // what node_state returns for the other.
  node->second.erase(rec);
  parent_changed(op.op->target, before);
  applied_.erase(key);
  // The end steps back to the undone op: undoing counter 7 leaves counters 0 to 6. At counter 0
  // the peer has nothing left, so the vector is rebuilt without it.
  if (op.counter > 0) {
    version_.insert(key.second, op.counter);
  } else {
    VersionVector v;
    for (const auto& [peer, end] : version_) {
      if (peer != key.second) v.insert(peer, end);
    }
    version_ = std::move(v);
  }
  return effective;
}

void TreeDiffCalculator::start_tracking(DiffMode mode) {
  mode_ = mode;
  recorded_.clear();
}

void TreeDiffCalculator::finish_this_round() {
  recorded_.clear();
  mode_ = DiffMode::Checkout;
}

void TreeDiffCalculator::apply_change(const RichOp& op) {
  // In the other modes the ops are read from the history by calculate_diff, so nothing is gathered
  // here.
  if (!linear(mode_)) return;
  const Op cut = op.sliced_op();
  if (!cut.content.is_tree()) YERL_INTERNAL_ERROR("a tree calculator was fed an op of another kind");
  const TreeOp& t = cut.content.tree();
  const IdFull id = op.id_full();
  switch (t.kind) {
    case TreeOp::Kind::Create:
      recorded_.push_back(
          item(t.target, TreeDeltaItem::Action::Create, parent_of_op(t), position_of_op(t), id));
      break;
    case TreeOp::Kind::Move:
      recorded_.push_back(
          item(t.target, TreeDeltaItem::Action::Move, parent_of_op(t), position_of_op(t), id));
      break;
    case TreeOp::Kind::Delete:
      recorded_.push_back(
          item(t.target, TreeDeltaItem::Action::Delete, TreeParentId::deleted(), std::nullopt, id));
      break;
  }
}

void TreeParentToChildrenCache::move_node(TreeID target, TreeParentId old_parent, TreeParentId new_parent) {
  if (old_parent.kind != TreeParentId::Kind::Unexist) {
    auto held = sets_.find(old_parent);
    // When the named old parent does not hold the target, every set is searched, so that a node
    // ends up under one parent only. Finding it nowhere is an internal error.
    if (held == sets_.end() || held->second.erase(target) == 0) {
      auto other =
          std::find_if(sets_.begin(), sets_.end(), [&](auto& entry) { return entry.second.count(target); });
      if (other == sets_.end()) {
        YERL_INTERNAL_ERROR("target " + to_string(target) +
                            " should be present in TreeParentToChildrenCache before moving from " +
                            debug_string(old_parent) + " to " + debug_string(new_parent));
      }
      other->second.erase(target);
    }
  }
  sets_[new_parent].insert(target);
}

// Null when no child was ever put under `parent`. A set emptied by moves stays, so callers must
// expect an empty one as well.
const TreeParentToChildrenCache::Children* TreeParentToChildrenCache::children(TreeParentId parent) const {
  auto found = sets_.find(parent);
  return found == sets_.end() ? nullptr : &found->second;
}

// Writes a Create for every descendant of a node that became live again, each parent before its
// children. With B and C under `node`, D under B and E under C, the order is B, C, E, D, since the
// stack takes the last sibling first.
void TreeDiffCalculator::cascade(TreeID node, const ChildIndex& index, TreeDelta& out) const {
  std::vector<TreeID> stack{node};
  while (!stack.empty()) {
    const TreeID p = stack.back();
    stack.pop_back();
    const TreeParentToChildrenCache::Children* found = index.children(TreeParentId::of_node(p));
    if (!found) continue;
    std::vector<std::pair<TreeID, TreeCacheForDiff::NodeState>> children;
    for (TreeID c : *found) children.emplace_back(c, cache_.node_state(c));
    // Siblings come in position order, those without a position first; equal positions fall back
    // to lamport, then peer, so the order does not depend on how the set iterates.
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
      const auto& pa = a.second.position;
      const auto& pb = b.second.position;
      if (pa.has_value() != pb.has_value()) return !pa.has_value();
      if (pa && pb && !(*pa == *pb)) return *pa < *pb;
      if (a.second.id.lamport != b.second.id.lamport) return a.second.id.lamport < b.second.id.lamport;
      return a.second.id.peer < b.second.id.peer;
    });
    for (const auto& [c, state] : children) {
      out.diff.push_back(
          item(c, TreeDeltaItem::Action::Create, TreeParentId::of_node(p), state.position, state.id));
      stack.push_back(c);
    }
  }
}

void TreeDiffCalculator::move_to(const TreeOpGroup& group, const VersionVector& version, ChildIndex* index,
                                 TreeDelta* out) {
  // The oldest op whose presence changes; everything applied from there is undone and redone so
  // that effectiveness is always decided in (lamport, peer) order.
  std::optional<TreeCacheForDiff::Key> lowest;
  // Example: ops 3, 5 and 8 are applied, and the wanted version lacks 5 but holds an unapplied 4.
  // This loop finds 5 and the next lowers it to 4, so 8 and 5 are undone, then 4 and 8 are
  // applied.
  for (const auto& [key, op] : cache_.applied()) {
    if (!version.includes_id(ID(key.second, op.counter))) {
      lowest = key;
      break;
    }
  }
  for (const auto& [key, op] : group) {
    if (lowest && !(key < *lowest)) break;
    if (version.includes_id(ID(key.second, op.counter)) &&
        !cache_.version().includes_id(ID(key.second, op.counter))) {
      lowest = key;
      break;
    }
  }
  if (!lowest) {
    cache_.set_version(version);
    return;
  }
  auto move_index = [&](TreeID node, TreeParentId from, TreeParentId to) {
    if (index) index->move_node(node, from, to);
  };
  // A copy, because each retreat erases from the map these iterators point into.
  std::vector<std::pair<TreeCacheForDiff::Key, TreeHistoryOp>> undo(cache_.applied().lower_bound(*lowest),
                                                                    cache_.applied().end());
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    const TreeID target = it->second.op->target;
    const TreeParentId before = parent_of_op(*it->second.op);
    // The retreat comes first in the condition so that it happens even when no steps are wanted. A
    // refused op never changed the tree and gives no step.
    if (!cache_.retreat(it->first, it->second) || !out) continue;
    const TreeCacheForDiff::NodeState after = cache_.node_state(target);
    move_index(target, before, after.parent);
    TreeDeltaItem::Action action;
    if (after.parent.kind == TreeParentId::Kind::Unexist) {
      action = TreeDeltaItem::Action::UnCreate;
    } else {
      // Undoing a delete has the deleted root as `before`, so a live parent underneath gives
      // Create and the subtree is brought back with it. Undoing a move between live parents gives
      // Move.
      const bool was_deleted = cache_.is_under_deleted(before);
      const bool now_deleted = cache_.is_under_deleted(after.parent);
      action = !was_deleted
                   ? (now_deleted ? TreeDeltaItem::Action::Delete : TreeDeltaItem::Action::Move)
                   : (now_deleted ? TreeDeltaItem::Action::MoveInDelete : TreeDeltaItem::Action::Create);
    }
    out->diff.push_back(item(target, action, after.parent, after.position, after.id));
    if (action == TreeDeltaItem::Action::Create && index) cascade(target, *index, *out);
  }
  for (auto it = group.lower_bound(*lowest); it != group.end(); ++it) {
    const auto& [key, op] = *it;
    if (!version.includes_id(ID(key.second, op.counter))) continue;
    const TreeID target = op.op->target;
    // The old state is read before apply, which replaces it. A node that did not exist counts as
    // not live, so its first appearance and its return from deletion both become Create.
    const TreeCacheForDiff::NodeState old = cache_.node_state(target);
    const TreeParentId parent = parent_of_op(*op.op);
    const bool new_deleted = cache_.is_under_deleted(parent);
    const bool old_live =
        old.parent.kind != TreeParentId::Kind::Unexist && !cache_.is_under_deleted(old.parent);
    if (!cache_.apply(key, op) || !out) continue;
    TreeDeltaItem::Action action;
    if (old_live) {
      action = new_deleted ? TreeDeltaItem::Action::Delete : TreeDeltaItem::Action::Move;
    } else {
      action = new_deleted ? TreeDeltaItem::Action::MoveInDelete : TreeDeltaItem::Action::Create;
    }
    move_index(target, old.parent, parent);
    out->diff.push_back(
        item(target, action, parent, position_of_op(*op.op), IdFull(key.second, op.counter, key.first)));
    if (action == TreeDeltaItem::Action::Create && index) cascade(target, *index, *out);
  }
  // apply and retreat only shift the ends to counters of tree ops, while a version also counts ops
  // of other containers. Taking it whole lets the next call compare versions for equality.
  cache_.set_version(version);
}

std::pair<TreeDelta, DiffMode> TreeDiffCalculator::calculate_diff(const HistoryCache& history,
                                                                  const DiffCalcVersionInfo& info,
                                                                  const ChildCallback& child) {
  TreeDelta out;
  if (linear(mode_)) {
    const DiffMode mode = mode_;
    out.diff = std::move(recorded_);
    // A moved-from vector has no specified content, so it is cleared before the next round.
    recorded_.clear();
    if (mode == DiffMode::ImportGreaterUpdates) {
      std::stable_sort(out.diff.begin(), out.diff.end(), [](const TreeDeltaItem& a, const TreeDeltaItem& b) {
        return a.last_effective_move_op_id.idlp() < b.last_effective_move_op_id.idlp();
      });
    }
    // Linear passes apply on top of the source; keep the cache's version in step only when it
    // already stood there.
    if (cache_.version() == info.from_vv) {
      if (const TreeOpGroup* group = history.tree_ops(idx_)) move_to(*group, info.to_vv, nullptr, nullptr);
    }
    for (const TreeDeltaItem& i : out.diff) {
      if (i.action == TreeDeltaItem::Action::Create)
        child(ContainerID::new_normal(i.target.id(), ContainerType::Map));
    }
    return {std::move(out), mode};
  }
  static const TreeOpGroup kEmpty;
  const TreeOpGroup* group = history.tree_ops(idx_);
  if (!group) group = &kEmpty;
  // Silent pass: it only places the cache at the source version, so that the steps of the second
  // pass start from there.
  move_to(*group, info.from_vv, nullptr, nullptr);
  ChildIndex index;
  // A node with several applied ops is met several times; each time the same final parent is used
  // and the set ignores the repeat.
  for (const auto& [key, op] : cache_.applied()) {
    const TreeID target = op.op->target;
    const TreeParentId parent = cache_.node_state(target).parent;
    if (parent.kind != TreeParentId::Kind::Unexist) index.move_node(target, TreeParentId::unexist(), parent);
  }
  move_to(*group, info.to_vv, &index, &out);
  // Covers the Creates added by cascade too. One node can be reported more than once, for instance
  // when two of its deletes are undone with a restoring move between them.
  for (const TreeDeltaItem& i : out.diff) {
    if (i.action == TreeDeltaItem::Action::Create)
      child(ContainerID::new_normal(i.target.id(), ContainerType::Map));
  }
  return {std::move(out), DiffMode::Checkout};
}

}  // namespace yerl
