// NodeChildren: the children of one tree parent in sibling order. Siblings sort by their
// NodePosition: the order key first, then the lamport and peer of the op that placed them, so no
// two siblings tie. Up to 16 children live in a sorted vector; the 17th moves them for good into a
// B-tree counted by children, with a map from child to leaf for removal and index lookups.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/ds/btree.h"
#include "engine/tree/fractional_index.h"

namespace yerl {

struct NodePosition {
  FractionalIndex position;
  IdLp idlp;

  friend bool operator==(const NodePosition&, const NodePosition&) = default;
  friend std::strong_ordering operator<=>(const NodePosition& a, const NodePosition& b) {
    if (auto c = a.position <=> b.position; c != 0) return c;
    return a.idlp <=> b.idlp;  // lamport, then peer
  }
};

struct ChildEntry {
  std::shared_ptr<const NodePosition> position;
  TreeID id;
};

// One child per leaf, counted; children never merge.
struct ChildTreeTrait {
  using Elem = ChildEntry;
  using Cache = uint64_t;
  using CacheDiff = int64_t;
  static uint64_t rle_len(const Elem&) { return 1; }
  static Cache elem_cache(const Elem&) { return 1; }
  static void add_cache(Cache& into, const Cache& c) { into += c; }
  static CacheDiff cache_diff(const Cache& old, const Cache& now) { return int64_t(now) - int64_t(old); }
  static void apply_diff(Cache& c, const CacheDiff& d) { c = uint64_t(int64_t(c) + d); }
  static uint64_t cache_len(const Cache& c) { return c; }
  static bool can_merge(const Elem&, const Elem&) { return false; }
  static void merge_right(Elem&, Elem&&) { internal_error("internal error: entered unreachable code"); }
  static void merge_left(Elem&, Elem&&) { internal_error("internal error: entered unreachable code"); }
  static bool try_insert(Elem&, uint64_t, Elem&) { return false; }
  static Elem split(Elem&, uint64_t) { internal_error("internal error: entered unreachable code"); }
};

class NodeChildren {
 public:
  static constexpr size_t kVectorLimit = 16;

  // Inserts a child at the place its position gives. An equal position already present is a
  // broken invariant: the placing op's id makes every position unique.
  void insert_sorted(const NodePosition& position, TreeID id);
  // Appends a child that sorts after every present one (states read back in order); anything else
  // is a broken invariant.
  void push_child_in_order(const NodePosition& position, TreeID id);
  // Removes a child; nothing happens when it is absent.
  void remove_id(TreeID id);

  size_t size() const;
  bool empty() const { return size() == 0; }
  bool is_tree() const { return tree_ != nullptr; }
  // The child's rank among its siblings.
  std::optional<size_t> index_of(TreeID id) const;
  // The number of children that sort before `position`.
  size_t lower_bound(const NodePosition& position) const;
  // Requires i < size().
  std::pair<const NodePosition*, TreeID> at(size_t i) const;
  // Calls f(position, id) for every child in order.
  void for_each(const std::function<void(const NodePosition&, TreeID)>& f) const;
  std::vector<TreeID> ids() const;

 private:
  struct Tree {
    BTree<ChildTreeTrait> tree;
    std::unordered_map<TreeID, LeafIndex> leaf_by_id;
  };
  void upgrade_to_tree();
  void tree_insert_at(size_t index, std::shared_ptr<const NodePosition> position, TreeID id);

  std::vector<std::pair<NodePosition, TreeID>> vec_;  // while tree_ is empty
  std::unique_ptr<Tree> tree_;
};

}  // namespace yerl
