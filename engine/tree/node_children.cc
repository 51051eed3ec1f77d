#include "engine/tree/node_children.h"

#include <algorithm>

namespace yerl {

void NodeChildren::insert_sorted(const NodePosition& position, TreeID id) {
  if (!tree_ && vec_.size() >= kVectorLimit) upgrade_to_tree();
  const size_t at = lower_bound(position);
  if (at < size() && *this->at(at).first == position) {
    internal_error("assertion failed: a sibling with an equal position is already present");
  }
  if (!tree_) {
    vec_.insert(vec_.begin() + static_cast<std::ptrdiff_t>(at), {position, id});
    return;
  }
  tree_insert_at(at, std::make_shared<const NodePosition>(position), id);
}

void NodeChildren::push_child_in_order(const NodePosition& position, TreeID id) {
  if (!empty() && !(*at(size() - 1).first < position)) internal_error("assertion failed: last.0 < pos");
  if (!tree_ && vec_.size() >= kVectorLimit) upgrade_to_tree();
  if (!tree_) {
    vec_.emplace_back(position, id);
    return;
  }
  tree_insert_at(size(), std::make_shared<const NodePosition>(position), id);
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

size_t NodeChildren::size() const { return tree_ ? tree_->tree.root_cache() : vec_.size(); }

std::optional<size_t> NodeChildren::index_of(TreeID id) const {
  if (!tree_) {
    for (size_t i = 0; i < vec_.size(); ++i) {
      if (vec_[i].second == id) return i;
    }
    return std::nullopt;
  }
  auto it = tree_->leaf_by_id.find(id);
  if (it == tree_->leaf_by_id.end()) return std::nullopt;
  return tree_->tree.index_of_leaf(it->second);
}

size_t NodeChildren::lower_bound(const NodePosition& position) const {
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

void NodeChildren::upgrade_to_tree() {
  auto t = std::make_unique<Tree>();
  for (auto& [pos, id] : vec_) {
    Cursor c = t->tree.push(ChildEntry{std::make_shared<const NodePosition>(std::move(pos)), id});
    t->leaf_by_id[id] = c.leaf;
  }
  vec_.clear();
  tree_ = std::move(t);
}

void NodeChildren::tree_insert_at(size_t index, std::shared_ptr<const NodePosition> position, TreeID id) {
  ChildEntry e{std::move(position), id};
  LeafIndex leaf;
  if (index >= tree_->tree.root_cache()) {
    leaf = tree_->tree.push(std::move(e)).leaf;
  } else {
    auto q = tree_->tree.query_by_len(index);
    leaf = tree_->tree.insert_by_path(q->cursor, std::move(e)).cursor.leaf;
  }
  tree_->leaf_by_id[id] = leaf;
}

}  // namespace yerl
