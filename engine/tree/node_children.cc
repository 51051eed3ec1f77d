/*
 * Keeps the children of one parent sorted and answers rank and position questions from one of two
 * stores. While `tree_` is null the methods work on `vec_`; `upgrade_to_tree` moves the entries
 * into a B-tree, and from then on the methods branch to it. The ChildTreeTrait functions maintain
 * counts and ranges on the B-tree's nodes, `query_position` descends by those ranges, and
 * insertion and `lower_bound` build on its answer. Insertion and removal must change `tree` and
 * `leaf_by_id` together, since lookups by id go through the map.
 */
#include "engine/tree/node_children.h"

#include <algorithm>

namespace yerl {

namespace {

// Descends by the children's ranges: into the last child whose smallest is at most `p`, or the
// one after it when `p` lies past its largest. Requires a non-empty tree.
ChildPositionQuery query_position(const BTree<ChildTreeTrait>& tree, const NodePosition& p) {
  bool in_range = true;
  const auto* n = tree.get_node(tree.root());
  while (true) {
    const auto& kids = n->children;
    const size_t k = kids.size();
    const auto smallest = [&](size_t i) -> const NodePosition& {
      const auto& r = kids[i].cache.range;
      if (!r) internal_error("assertion failed: a child of the order has no range");
      return *r->first;
    };
    size_t lo = 0, hi = k;  // the first child whose smallest exceeds p
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (p < smallest(mid)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    // With child ranges [b, d] and [f, h], p = g gives lo = 2 and pick = 1, while p = a gives lo =
    // 0 and stays with the first child, whose smallest then exceeds p.
    size_t pick = lo == 0 ? 0 : lo - 1;
    if (p < smallest(pick)) {
      in_range = false;
    } else if (!(*kids[pick].cache.range->second < p)) {
      // within the child's range
    } else {
      // p falls after this child's range. For ranges [b, d] and [f, h] with p = e, pick moves from
      // 0 to 1 and the descent ends at f with `after` false. Past the last child pick stays, and
      // the descent ends at h with `after` true.
      in_range = false;
      if (pick + 1 < k) ++pick;
    }
    const ArenaIndex child = kids[pick].arena;
    if (child.is_leaf()) {
      const NodePosition& at = *tree.get_elem(child.index)->position;
      return {child.index, at < p, in_range && at == p};
    }
    n = tree.get_node(child.index);
  }
}

}  // namespace

void ChildTreeTrait::add_cache(Cache& into, const Cache& c) {
  into.count += c.count;
  if (!c.range) return;
  if (!into.range) {
    into.range = c.range;
  } else {
    into.range->second = c.range->second;
  }
}

// Carries a change in one subtree up to an ancestor's cache `c`. The == tests compare shared
// pointers, so they ask whether the ancestor's end is the very element the subtree had there; the
// < tests compare the positions themselves.
void ChildTreeTrait::apply_diff(Cache& c, const CacheDiff& d) {
  c.count = c.count + d.now.count - d.old.count;
  if (c.count == 0) {
    c.range.reset();
    return;
  }
  if (!d.now.range) {
    // An emptied subtree leaves the tree before its caches are carried up.
    if (d.old.range && c.range &&
        (c.range->first == d.old.range->first || c.range->second == d.old.range->second))
      internal_error("assertion failed: an emptied subtree held the end of its ancestor's range");
    return;
  }
  if (!c.range) {
    c.range = d.now.range;
    return;
  }
  // Say the ancestor spans [10, 40] and the subtree went from [10, 20] to [15, 20]: the shared
  // start 10 is gone, so the ancestor's start rises to 15. A start that drops to 5 is taken by the
  // < test even where no end was shared.
  const bool had = d.old.range.has_value();
  if ((had && c.range->first == d.old.range->first) || *d.now.range->first < *c.range->first)
    c.range->first = d.now.range->first;
  if ((had && c.range->second == d.old.range->second) || *c.range->second < *d.now.range->second)
    c.range->second = d.now.range->second;
}

void NodeChildren::insert_sorted(const NodePosition& position, TreeID id) {
  if (!tree_ && vec_.size() >= kVectorLimit) upgrade_to_tree();
  if (tree_) {
    tree_->insert(position, id);
    return;
  }
  const auto it = std::lower_bound(vec_.begin(), vec_.end(), position,
                                   [](const auto& e, const NodePosition& p) { return e.first < p; });
  if (it != vec_.end() && it->first == position) {
    internal_error("assertion failed: a sibling with an equal position is already present");
  }
  vec_.insert(it, {position, id});
}

void NodeChildren::ChildOrderTree::insert(const NodePosition& position, TreeID id) {
  ChildEntry e{std::make_shared<const NodePosition>(position), id};
  LeafIndex leaf;
  if (tree.empty()) {
    leaf = tree.push(std::move(e)).leaf;
  } else {
    const ChildPositionQuery q = query_position(tree, position);
    if (q.found) internal_error("assertion failed: a sibling with an equal position is already present");
    // An entry has length 1, so offset 0 puts the new one before the leaf and offset 1 after it.
    leaf = tree.insert_by_path(Cursor{q.leaf, q.after ? 1u : 0u}, std::move(e)).cursor.leaf;
  }
  leaf_by_id[id] = leaf;
}

void NodeChildren::push_child_in_order(const NodePosition& position, TreeID id) {
  if (!empty() && !(*at(size() - 1).first < position)) internal_error("assertion failed: last.0 < pos");
  if (!tree_ && vec_.size() >= kVectorLimit) upgrade_to_tree();
  if (!tree_) {
    vec_.emplace_back(position, id);
    return;
  }
  const LeafIndex leaf =
      tree_->tree.push(ChildEntry{std::make_shared<const NodePosition>(position), id}).leaf;
  tree_->leaf_by_id[id] = leaf;
}

void NodeChildren::remove_id(TreeID id) {
  if (!tree_) {
    std::erase_if(vec_, [&](const auto& e) { return e.second == id; });
    return;
  }
  auto it = tree_->leaf_by_id.find(id);
  if (it == tree_->leaf_by_id.end()) return;
  tree_->tree.remove_leaf(it->second);
  tree_->leaf_by_id.erase(it);
}

size_t NodeChildren::size() const { return tree_ ? tree_->tree.root_cache().count : vec_.size(); }

std::optional<size_t> NodeChildren::index_of(TreeID id) const {
  if (!tree_) {
    for (size_t i = 0; i < vec_.size(); ++i) {
      if (vec_[i].second == id) return i;
    }
    return std::nullopt;
  }
  auto it = tree_->leaf_by_id.find(id);
  if (it == tree_->leaf_by_id.end()) return std::nullopt;
  return tree_->tree.index_of_leaf(it->second).count;
}

size_t NodeChildren::lower_bound(const NodePosition& position) const {
  if (tree_) {
    const auto q = query_by_position(position);
    if (!q) return 0;
    // `after` adds one for the leaf itself. With positions 10, 20 and 30, a query for 25 lands
    // before 30 and gives 2; one for 35 lands after 30 and gives 2 + 1 = 3.
    return tree_->tree.index_of_leaf(q->leaf).count + (q->after ? 1 : 0);
  }
  size_t lo = 0, hi = size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (*at(mid).first < position) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// In the vector form the returned pointer leads into `vec_`, so an insertion or removal can leave
// it dangling; use it before changing the children.
std::pair<const NodePosition*, TreeID> NodeChildren::at(size_t i) const {
  if (!tree_) return {&vec_.at(i).first, vec_.at(i).second};
  auto q = tree_->tree.query_by_len(i);
  if (!q || !q->found) internal_error("assertion failed: child index below the number of children");
  const ChildEntry& e = *tree_->tree.get_elem(q->cursor.leaf);
  return {e.position.get(), e.id};
}

void NodeChildren::for_each(const std::function<void(const NodePosition&, TreeID)>& f) const {
  if (!tree_) {
    for (const auto& [pos, id] : vec_) f(pos, id);
    return;
  }
  for (const ChildEntry& e : tree_->tree) f(*e.position, e.id);
}

std::vector<TreeID> NodeChildren::ids() const {
  std::vector<TreeID> out;
  out.reserve(size());
  for_each([&](const NodePosition&, TreeID id) { out.push_back(id); });
  return out;
}

std::optional<ChildPositionQuery> NodeChildren::query_by_position(const NodePosition& position) const {
  if (!tree_ || tree_->tree.empty()) return std::nullopt;
  return query_position(tree_->tree, position);
}

std::string NodeChildren::check_tree() const {
  return tree_ ? tree_->tree.check_invariants() : std::string();
}

void NodeChildren::upgrade_to_tree() {
  auto t = std::make_unique<ChildOrderTree>();
  // Pushing in `vec_` order keeps the B-tree sorted without a comparison. The positions are moved
  // out, so `vec_` must not be read again before it is cleared.
  for (auto& [pos, id] : vec_) {
    Cursor c = t->tree.push(ChildEntry{std::make_shared<const NodePosition>(std::move(pos)), id});
    t->leaf_by_id[id] = c.leaf;
  }
  vec_.clear();
  tree_ = std::move(t);
}

}  // namespace yerl
