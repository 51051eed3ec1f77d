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
#include <string>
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

// What a subtree of the order holds: its smallest and largest child (shared with the elements,
// so one pointer names each) and how many children. The range lets an insertion descend by
// position straight to its place; the count answers ranks.
struct ChildOrderCache {
  std::optional<std::pair<std::shared_ptr<const NodePosition>, std::shared_ptr<const NodePosition>>> range;
  uint64_t count = 0;
  friend bool operator==(const ChildOrderCache&, const ChildOrderCache&) = default;
};

// A subtree's cache before and after a change: a range is no sum, so an ancestor takes the new
// end where its own end was the old one.
struct ChildOrderCacheDiff {
  ChildOrderCache old;
  ChildOrderCache now;
};

// One child per leaf; children never merge.
struct ChildTreeTrait {
  using Elem = ChildEntry;
  using Cache = ChildOrderCache;
  using CacheDiff = ChildOrderCacheDiff;
  static uint64_t rle_len(const Elem&) { return 1; }
  static Cache elem_cache(const Elem& e) { return {std::pair{e.position, e.position}, 1}; }
  // Children are added in order, so the first range gives the smallest, the last the largest.
  static void add_cache(Cache& into, const Cache& c);
  static CacheDiff cache_diff(const Cache& old, const Cache& now) { return {old, now}; }
  static void apply_diff(Cache& c, const CacheDiff& d);
  static uint64_t cache_len(const Cache& c) { return c.count; }
  static bool can_merge(const Elem&, const Elem&) { return false; }
  static void merge_right(Elem&, Elem&&) { internal_error("internal error: entered unreachable code"); }
  static void merge_left(Elem&, Elem&&) { internal_error("internal error: entered unreachable code"); }
  static bool try_insert(Elem&, uint64_t, Elem&) { return false; }
  static Elem split(Elem&, uint64_t) { internal_error("internal error: entered unreachable code"); }
};

// Where a position belongs in the B-tree form: next to `leaf`, before or after it; `found` when
// the leaf's position equals it.
struct ChildPositionQuery {
  LeafIndex leaf;
  bool after = false;
  bool found = false;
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
  // The B-tree form's descent by position, down the subtrees' ranges; none in the vector form or
  // when empty.
  std::optional<ChildPositionQuery> query_by_position(const NodePosition& position) const;
  // The B-tree form's structural check (caches included); empty when sound or in the vector form.
  std::string check_tree() const;

 private:
  struct ChildOrderTree {
    BTree<ChildTreeTrait> tree;
    std::unordered_map<TreeID, LeafIndex> leaf_by_id;
    void insert(const NodePosition& position, TreeID id);
  };
  void upgrade_to_tree();

  std::vector<std::pair<NodePosition, TreeID>> vec_;  // while tree_ is empty
  std::unique_ptr<ChildOrderTree> tree_;
};

}  // namespace yerl
