// BTree: the ordered sequence store under the engine's sequence-like states and delta ropes.
//
// Elements sit one per leaf; every internal node keeps, per child slot, a summary (the cache) of
// the subtree below it, so a position is found, an element inserted or removed and a range
// visited in logarithmic time. Leaves and internal nodes live in two generational arenas and
// refer to each other by handles. A leaf handle stays valid for as long as its element is in the
// tree: splitting, merging and rebalancing move child slots and internal nodes, never elements.
//
// The tree is parameterised by a trait class T that supplies:
//   using Elem, Cache (default-constructed = empty; equality-comparable), CacheDiff;
//   static uint64_t rle_len(const Elem&);
//   static Cache elem_cache(const Elem&);
//   static void add_cache(Cache& into, const Cache& c);
//   static CacheDiff cache_diff(const Cache& old, const Cache& now);
//   static void apply_diff(Cache&, const CacheDiff&);
//   static bool can_merge(const Elem& left, const Elem& right);
//   static void merge_right(Elem& left, Elem&& right);   // left absorbs the element after it
//   static void merge_left(Elem& right, Elem&& left);    // right absorbs the element before it
//   static bool try_insert(Elem& e, uint64_t offset, Elem& other);  // true when taken
//   static Elem split(Elem& e, uint64_t offset);  // 0 < offset < rle_len; e keeps the left part
// and optionally:
//   static uint64_t cache_len(const Cache&);  // enables query_by_len
//   static std::string describe(const Elem&); // for fatal messages
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "engine/ds/arena.h"
#include "engine/ds/array_vec.h"

namespace yerl {

// A trait may set its own `static constexpr std::size_t kMaxChildren` (6 to 254).
inline constexpr std::size_t kBTreeMaxChildren = 12;  // a node reaching this many splits at once
inline constexpr std::size_t kBTreeMaxPath = 16;      // deeper than any tree of 2^32 elements
inline constexpr std::uint8_t kRootSlot = 255;

// The handle of a node: a leaf or an internal node.
struct ArenaIndex {
  enum class Kind : std::uint32_t { Leaf = 0, Internal = 1 };
  Kind kind = Kind::Leaf;
  Index index;

  static ArenaIndex leaf(Index i) { return {Kind::Leaf, i}; }
  static ArenaIndex internal(Index i) { return {Kind::Internal, i}; }
  bool is_leaf() const { return kind == Kind::Leaf; }
  Index unwrap_leaf() const {
    if (kind != Kind::Leaf) internal_error("unwrap_leaf on internal node");
    return index;
  }
  Index unwrap_internal() const {
    if (kind != Kind::Internal) internal_error("unwrap_internal on leaf node");
    return index;
  }
  friend bool operator==(const ArenaIndex&, const ArenaIndex&) = default;
};

using LeafIndex = Index;

// A position: an offset (in the element's length unit, 0..rle_len) inside a leaf's element.
struct Cursor {
  LeafIndex leaf;
  std::uint64_t offset = 0;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct QueryResult {
  Cursor cursor;
  bool found = false;  // false when the position lies past the end of the sequence
};

template <class Cache>
struct Child {
  ArenaIndex arena;
  Cache cache{};
};

// The child slots of an internal node, the caches packed apart from the handles: a search reads
// caches up to the child it takes and then one handle, so it touches as few cache lines as the
// caches fill rather than the slots. Reads and writes go through (arena, cache) pairs of
// references, as if the slots were Child values.
template <class Cache, std::size_t N>
class ChildSlots {
 public:
  template <class C>
  struct Ref {
    const ArenaIndex& arena;
    C& cache;
    operator Child<Cache>() const { return Child<Cache>{arena, cache}; }
  };
  template <class C, class S>
  class Iter {
   public:
    Iter(S* slots, std::size_t i) : slots_(slots), i_(i) {}
    Ref<C> operator*() const { return (*slots_)[i_]; }
    Iter& operator++() {
      ++i_;
      return *this;
    }
    friend bool operator==(const Iter&, const Iter&) = default;

   private:
    S* slots_;
    std::size_t i_;
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  static constexpr std::size_t capacity() { return N; }

  Ref<Cache> operator[](std::size_t i) { return {arena_[i], cache_[i]}; }
  Ref<const Cache> operator[](std::size_t i) const { return {arena_[i], cache_[i]}; }
  Ref<Cache> back() { return (*this)[size_ - 1]; }
  Ref<const Cache> back() const { return (*this)[size_ - 1]; }
  Iter<Cache, ChildSlots> begin() { return {this, 0}; }
  Iter<Cache, ChildSlots> end() { return {this, size_}; }
  Iter<const Cache, const ChildSlots> begin() const { return {this, 0}; }
  Iter<const Cache, const ChildSlots> end() const { return {this, size_}; }

  void push_back(const Child<Cache>& c) { insert(size_, c); }
  // Inserts before slot `at` (at <= size), shifting the rest up.
  void insert(std::size_t at, const Child<Cache>& c) {
    if (at > size_ || size_ == N) internal_error("ChildSlots: insert outside the node");
    for (std::size_t i = size_; i > at; --i) {
      arena_[i] = arena_[i - 1];
      cache_[i] = std::move(cache_[i - 1]);
    }
    arena_[at] = c.arena;
    cache_[at] = c.cache;
    ++size_;
  }
  void remove(std::size_t at) {
    if (at >= size_) internal_error("ChildSlots: remove outside the node");
    for (std::size_t i = at; i + 1 < size_; ++i) {
      arena_[i] = arena_[i + 1];
      cache_[i] = std::move(cache_[i + 1]);
    }
    --size_;
    cache_[size_] = Cache{};
  }
  void clear() {
    for (std::size_t i = 0; i < size_; ++i) cache_[i] = Cache{};
    size_ = 0;
  }

 private:
  // The count first: a search reads it with the first caches.
  std::uint32_t size_ = 0;
  std::array<Cache, N> cache_{};
  std::array<ArenaIndex, N> arena_{};
};

// One step of a root-to-leaf path: a node and its slot in its parent (kRootSlot for the root).
struct PathEntry {
  ArenaIndex node;
  std::uint8_t slot = kRootSlot;
};
using Path = ArrayVec<PathEntry, kBTreeMaxPath>;

// See BTree::query.
template <class F>
inline constexpr bool kFinderReadsNextLeaf = requires {
  typename F::ReadsNextLeaf;
};
template <class F>
inline constexpr bool kFinderLeafDecidesFound = requires {
  typename F::LeafDecidesFound;
};

template <class T>
class BTree {
 public:
  using Elem = typename T::Elem;
  using Cache = typename T::Cache;
  using CacheDiff = typename T::CacheDiff;
  static constexpr std::size_t kMaxChildren = [] {
    if constexpr (requires { T::kMaxChildren; }) {
      return T::kMaxChildren;
    } else {
      return kBTreeMaxChildren;
    }
  }();
  // Narrower, a node split to take two new leaves could fill again at once.
  static_assert(kMaxChildren >= 6 && kMaxChildren < kRootSlot);
  static constexpr std::size_t kMinChildren =
      kMaxChildren / 2;  // fewer, after a removal, asks for a rebalance
  static constexpr std::size_t kBuildFanout = kMaxChildren - 2;  // children per node in from_elems
  using Children = ChildSlots<Cache, kMaxChildren>;

  struct Node {
    Children children;            // all leaves or all internal nodes
    std::optional<Index> parent;  // absent for the root
    std::uint8_t parent_slot = kRootSlot;
    std::uint64_t seen = 0;  // refresh_dirty's round that last took this node
  };
  // The links first: they sit in the line the arena's generation check reads anyway.
  struct LeafNode {
    Index parent;
    // Its place among the parent's children when last written: checked before use (and near it,
    // for the shift an insertion or removal beside it makes), so a stale one costs only a scan.
    std::uint8_t slot = 0;
    Elem elem;
  };
  struct InsertResult {
    Cursor cursor;                        // where the inserted content starts
    std::optional<LeafIndex> split_leaf;  // right part of an element cut for the insertion
  };
  // Up to two elements that update_leaf puts right after the updated leaf, in order.
  struct Extra {
    std::optional<Elem> first;
    std::optional<Elem> second;
  };

  BTree() { root_ = in_nodes_.insert(Node{}); }
  BTree(const BTree&) = default;
  BTree& operator=(const BTree&) = default;
  BTree(BTree&& other) noexcept : BTree() { swap(other); }
  BTree& operator=(BTree&& other) noexcept {
    if (this != &other) {
      BTree fresh;
      swap(fresh);
      swap(other);
    }
    return *this;
  }
  void swap(BTree& other) noexcept {
    std::swap(in_nodes_, other.in_nodes_);
    std::swap(leaf_nodes_, other.leaf_nodes_);
    std::swap(root_, other.root_);
    std::swap(root_cache_, other.root_cache_);
    std::swap(round_, other.round_);
  }

  // A balanced tree built bottom-up, kBuildFanout children per node.
  static BTree from_elems(std::vector<Elem> elems);

  bool empty() const { return node(root_).children.empty(); }
  const Cache& root_cache() const { return root_cache_; }
  std::size_t leaf_count() const { return leaf_nodes_.len(); }
  // Internal nodes and leaves.
  std::size_t node_count() const { return in_nodes_.len() + leaf_nodes_.len(); }
  Index root() const { return root_; }

  // Element access by leaf handle; null when the leaf is gone. After changing an element through
  // get_elem_mut, call update_cache_to_root(ArenaIndex::leaf(leaf)).
  const Elem* get_elem(LeafIndex leaf) const {
    const LeafNode* n = leaf_nodes_.get(leaf);
    return n ? &n->elem : nullptr;
  }
  Elem* get_elem_mut(LeafIndex leaf) {
    LeafNode* n = leaf_nodes_.get_mut(leaf);
    return n ? &n->elem : nullptr;
  }
  const Node* get_node(Index internal) const { return in_nodes_.get(internal); }
  const LeafNode* get_leaf(LeafIndex leaf) const { return leaf_nodes_.get(leaf); }

  // Descends to position `pos` by a finder F with:
  //   uint64_t node_len(const Cache&)   - the length the descent counts with
  //   void skip(const Cache&)           - told of every child passed over
  //   std::pair<uint64_t, bool> leaf(const Elem&, uint64_t left) - offset and found at the leaf
  // At each node it takes the first child whose length exceeds what is left, else the last one
  // (not found). None for an empty tree. A finder with a member type ReadsNextLeaf has the leaf
  // after the one found asked for ahead, when the two share a parent; one with LeafDecidesFound
  // answers found by its leaf alone, so that the end of the last element can count as found.
  template <class F>
  std::optional<QueryResult> query(std::uint64_t pos, F& finder) const;

  // Query by T::cache_len; found when the offset lies inside the element.
  std::optional<QueryResult> query_by_len(std::uint64_t pos) const {
    struct LenFinder {
      std::uint64_t node_len(const Cache& c) const { return T::cache_len(c); }
      void skip(const Cache&) {}
      std::pair<std::uint64_t, bool> leaf(const Elem& e, std::uint64_t left) const {
        return {left, left < T::rle_len(e)};
      }
    } finder;
    return query(pos, finder);
  }

  // Appends after the last element, merging into it when T::can_merge allows. Returns where the
  // new content starts.
  Cursor push(Elem elem);
  // Appends after the last element as it is, never merging.
  Cursor push_unmerged(Elem elem);

  // Inserts at a cursor: into the element (try_insert), merged in front of it at offset 0,
  // merged after it at its end, or as a new leaf (cutting the element when the cursor is inside).
  InsertResult insert_by_path(Cursor at, Elem elem);

  // Makes `at` a leaf boundary, cutting its element when the offset lies strictly inside.
  // Returns the leaf that begins at the boundary, or none when the boundary is the tree's end.
  std::optional<LeafIndex> split_leaf_if_needed(Cursor at);

  // Removes one element; none when the leaf is gone.
  std::optional<Elem> remove_leaf(LeafIndex leaf);

  // Removes and returns the elements between two cursors (to the end when `end` is none),
  // cutting the elements at both ends first.
  std::vector<Elem> drain(Cursor start, std::optional<Cursor> end);

  // Hands the elements between two cursors (cut at both ends first) to `f(Elem&)` in order, then
  // brings the caches up to date, each node once, and removes the elements that became empty.
  // Neighbours are not joined.
  template <class F>
  void update_range(Cursor start, std::optional<Cursor> end, F&& f);

  // Hands a leaf's element to `f(Elem&) -> Extra`; the non-empty extra elements are inserted right
  // after the leaf, caches are updated, and the leaf is removed when its element became empty.
  template <class F>
  void update_leaf(LeafIndex leaf, F&& f);

  // After a node's content changed: brings its slot and every cache above it up to date. For a
  // leaf the slot is recomputed from the element; `diff`, when given, is added above it instead.
  void update_cache_to_root(ArenaIndex start, std::optional<CacheDiff> diff = std::nullopt);
  // Hands, in order, the element of every leaf under slots whose cache `wanted(cache)` accepts to
  // `f(Elem&)`, descending only through accepted slots, then brings the caches of the nodes it
  // went through up to date, each node once. `f` must leave the elements' lengths alone.
  template <class W, class F>
  void update_where(W&& wanted, F&& f);

  // For many leaves changed through get_elem_mut: refresh_leaf brings a leaf's own slot up to date
  // and notes its parent in `dirty`; refresh_dirty then brings every cache above up to date, each
  // node once. Between the two, caches above the leaves' slots are stale: no lookups by them, no
  // removals.
  void refresh_leaf(LeafIndex leaf, std::vector<Index>& dirty);
  // Ask the cache ahead for what a coming refresh_leaf reads: the leaf, then (once the leaf is
  // near) its slot in the parent. Harmless for a leaf gone since.
  void prefetch_leaf(LeafIndex l) const { leaf_nodes_.prefetch(l); }
  void prefetch_slot_of(LeafIndex l) const {
    const LeafNode* ln = leaf_nodes_.get(l);
    if (!ln) return;
    // Every node lays out its slots alike: the root, always near, gives their offsets.
    const Node& root = node(root_);
    const auto at = [&root](const void* p) {
      return static_cast<std::size_t>(static_cast<const char*>(p) - reinterpret_cast<const char*>(&root));
    };
    const auto slot = root.children[ln->slot];
    in_nodes_.prefetch_at(ln->parent, at(&slot.cache));
    in_nodes_.prefetch_at(ln->parent, at(&slot.arena));
  }
  void refresh_dirty(std::vector<Index>& dirty);

  // Navigation.
  std::optional<LeafIndex> first_leaf() const;
  std::optional<LeafIndex> last_leaf() const;
  std::optional<LeafIndex> next_leaf(LeafIndex leaf) const;
  std::optional<LeafIndex> prev_leaf(LeafIndex leaf) const;
  std::optional<ArenaIndex> next_same_level_node(ArenaIndex n) const;
  std::optional<ArenaIndex> prev_same_level_node(ArenaIndex n) const;
  std::optional<Cursor> last_cursor() const;
  // A cursor at the end of its element moves to offset 0 of the next leaf (if any).
  Cursor shift_cursor(Cursor c) const;
  // The sum of the caches of everything before the leaf.
  Cache index_of_leaf(LeafIndex leaf) const;
  Path first_leaf_path(Index from) const;
  Path path_to_leaf(LeafIndex leaf) const;
  // Advances a root-to-leaf path to the next leaf; false at the right end.
  bool next_sibling_in_path(Path& path) const;

  // Calls f(elem, start, end) for each element from `start` to `end` (inclusive of end's leaf),
  // with the offsets inside the element that the range covers.
  template <class F>
  void iter_range(Cursor start, Cursor end, F&& f) const;

  // The elements that overlap the positions start..end (counted by T::cache_len, which must agree
  // with the elements' rle_len), each with the part of it inside the range.
  class LenRangeWalk {
   public:
    struct Step {
      const Elem* elem;
      std::uint64_t from, to;  // offsets inside the element
    };
    LenRangeWalk(const BTree& tree, std::uint64_t start, std::uint64_t end)
        : tree_(&tree), start_(start), end_(end) {
      if (auto q = tree.query_by_len(start)) {
        leaf_ = q->cursor.leaf;
        pos_ = start - q->cursor.offset;
      }
    }
    // The next element, or none once an element falls outside the range.
    std::optional<Step> next() {
      if (!leaf_) return std::nullopt;
      const Elem& e = *tree_->get_elem(*leaf_);
      std::uint64_t old = pos_;
      pos_ += T::rle_len(e);
      std::uint64_t lo = std::max(old, start_), hi = std::min(pos_, end_);
      if (lo >= hi) {
        leaf_.reset();
        return std::nullopt;
      }
      leaf_ = tree_->next_leaf(*leaf_);
      return Step{&e, lo - old, hi - old};
    }
    // Takes n steps; returns how many could not be taken.
    std::uint64_t advance(std::uint64_t n) {
      for (; n > 0; --n) {
        if (!next()) return n;
      }
      return 0;
    }

   private:
    const BTree* tree_;
    std::optional<LeafIndex> leaf_;
    std::uint64_t pos_ = 0;  // position of the current leaf's start
    std::uint64_t start_, end_;
  };
  LenRangeWalk walk_len_range(std::uint64_t start, std::uint64_t end) const {
    return LenRangeWalk(*this, start, end);
  }

  // Forward iteration over the elements in order.
  class ConstIter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Elem;
    using difference_type = std::ptrdiff_t;
    using pointer = const Elem*;
    using reference = const Elem&;

    ConstIter() = default;
    ConstIter(const BTree* tree, std::optional<LeafIndex> leaf) : tree_(tree), leaf_(leaf) {}
    const Elem& operator*() const { return *tree_->get_elem(*leaf_); }
    const Elem* operator->() const { return tree_->get_elem(*leaf_); }
    ConstIter& operator++() {
      leaf_ = tree_->next_leaf(*leaf_);
      return *this;
    }
    ConstIter operator++(int) {
      ConstIter old = *this;
      ++*this;
      return old;
    }
    LeafIndex leaf() const { return *leaf_; }
    friend bool operator==(const ConstIter& a, const ConstIter& b) { return a.leaf_ == b.leaf_; }

   private:
    const BTree* tree_ = nullptr;
    std::optional<LeafIndex> leaf_;
  };
  ConstIter begin() const { return ConstIter(this, first_leaf()); }
  ConstIter end() const { return ConstIter(this, std::nullopt); }

  // Shorten a child vector: keep the first `at` children, or drop the first `n`.
  static void remove_children_from(Children& children, std::size_t at);
  static void remove_leading_children(Children& children, std::size_t n);

  // Checks every structural invariant; returns the first violation found, empty when sound.
  std::string check_invariants() const;

 private:
  Node& node(Index i) {
    Node* n = in_nodes_.get_mut(i);
    if (!n) internal_error("BTree: stale internal node handle");
    return *n;
  }
  const Node& node(Index i) const {
    const Node* n = in_nodes_.get(i);
    if (!n) internal_error("BTree: stale internal node handle");
    return *n;
  }
  LeafNode& leaf(LeafIndex i) {
    LeafNode* n = leaf_nodes_.get_mut(i);
    if (!n) internal_error("BTree: stale leaf handle");
    return *n;
  }
  const LeafNode& leaf(LeafIndex i) const {
    const LeafNode* n = leaf_nodes_.get(i);
    if (!n) internal_error("BTree: stale leaf handle");
    return *n;
  }

  static Cache calc(const Children& children) {
    Cache out{};
    for (const auto& c : children) T::add_cache(out, c.cache);
    return out;
  }
  std::size_t slot_of_leaf(Index parent, LeafIndex l) const;
  // The same, noting the slot in the leaf for the next time.
  std::size_t slot_of_leaf(Index parent, LeafIndex l);
  void renumber_children(Index n, std::size_t from);
  void refresh_node(Index n);
  // The node whose last child is the last leaf. Requires a non-empty tree.
  Index last_leaf_parent() const;
  // Adds `elem` as a new leaf after n's children, splitting n when full.
  Cursor append_leaf(Index n, Elem elem);
  void add_diff_above(Index n, const CacheDiff& diff);
  void split_node(Index n);
  std::optional<Index> rebalance_after_removal(Index n);
  void rebalance_from(Index n);
  void purge_empty_parents(Index n);
  void reduce_levels();
  void insert_leaves_after(LeafIndex anchor, bool before, Elem* first, Elem* second, LeafIndex* first_out,
                           LeafIndex* second_out);
  [[noreturn]] static void fatal_offset(const Elem& e, std::uint64_t offset);
  std::string check_node(Index n, int depth, int& leaf_depth, std::size_t& leaves, std::size_t& nodes) const;

  Arena<Node> in_nodes_;
  Arena<LeafNode> leaf_nodes_;
  Index root_;               // always internal; keeps its handle for the tree's whole life
  Cache root_cache_{};       // the cache of the whole tree
  std::uint64_t round_ = 0;  // refresh_dirty's rounds so far
};

// ---- implementation ----

template <class T>
void BTree<T>::fatal_offset(const Elem& e, std::uint64_t offset) {
  std::string msg = "elem.rle_len=" + std::to_string(T::rle_len(e)) +
                    " but pos.offset=" + std::to_string(offset) + " Elem:";
  if constexpr (requires { T::describe(e); }) {
    msg += T::describe(e);
  } else {
    msg += "?";
  }
  internal_error(msg);
}

template <class T>
BTree<T> BTree<T>::from_elems(std::vector<Elem> elems) {
  BTree tree;
  if (elems.empty()) return tree;
  std::vector<Child<Cache>> level;
  level.reserve(elems.size());
  for (Elem& e : elems) {
    Cache c = T::elem_cache(e);
    Index l = tree.leaf_nodes_.insert(LeafNode{tree.root_, 0, std::move(e)});
    level.push_back(Child<Cache>{ArenaIndex::leaf(l), c});
  }
  while (level.size() > kBuildFanout) {
    std::vector<Child<Cache>> next;
    for (std::size_t i = 0; i < level.size(); i += kBuildFanout) {
      Node n;
      for (std::size_t j = i; j < std::min(level.size(), i + kBuildFanout); ++j) {
        n.children.push_back(level[j]);
      }
      Cache c = calc(n.children);
      Index ni = tree.in_nodes_.insert(std::move(n));
      tree.renumber_children(ni, 0);
      next.push_back(Child<Cache>{ArenaIndex::internal(ni), c});
    }
    level = std::move(next);
  }
  Node& root = tree.node(tree.root_);
  for (auto& c : level) root.children.push_back(c);
  tree.renumber_children(tree.root_, 0);
  tree.root_cache_ = calc(tree.node(tree.root_).children);
  return tree;
}

template <class T>
template <class F>
std::optional<QueryResult> BTree<T>::query(std::uint64_t pos, F& finder) const {
  if (empty()) return std::nullopt;
  std::uint64_t left = pos;
  bool found = true;
  const Node* n = &node(root_);
  while (true) {
    std::size_t pick = n->children.size() - 1;
    bool picked = false;
    for (std::size_t i = 0; i < n->children.size(); ++i) {
      std::uint64_t len = finder.node_len(n->children[i].cache);
      if (len > left) {
        pick = i;
        picked = true;
        break;
      }
      if (i + 1 == n->children.size()) break;  // the last child keeps `left` relative to its start
      left -= len;
      finder.skip(n->children[i].cache);
    }
    if (!picked) found = false;
    const auto child = n->children[pick];
    if (child.arena.is_leaf()) {
      if constexpr (kFinderReadsNextLeaf<F>) {
        // The caller reads the leaf after this one too: its miss overlaps this one's.
        if (pick + 1 < n->children.size()) leaf_nodes_.prefetch(n->children[pick + 1].arena.index);
      }
      auto [offset, leaf_found] = finder.leaf(leaf(child.arena.index).elem, left);
      if constexpr (kFinderLeafDecidesFound<F>) found = true;
      return QueryResult{Cursor{child.arena.index, offset}, found && leaf_found};
    }
    n = &node(child.arena.index);
  }
}

template <class T>
Cursor BTree<T>::push_unmerged(Elem elem) {
  if (empty()) return push(std::move(elem));
  return append_leaf(last_leaf_parent(), std::move(elem));
}

template <class T>
Index BTree<T>::last_leaf_parent() const {
  Index n = root_;
  while (!node(n).children.back().arena.is_leaf()) n = node(n).children.back().arena.index;
  return n;
}

template <class T>
Cursor BTree<T>::append_leaf(Index n, Elem elem) {
  Cache c = T::elem_cache(elem);
  Index l =
      leaf_nodes_.insert(LeafNode{n, static_cast<std::uint8_t>(node(n).children.size()), std::move(elem)});
  node(n).children.push_back(Child<Cache>{ArenaIndex::leaf(l), c});
  refresh_node(n);
  if (node(n).children.size() >= kMaxChildren) split_node(n);
  return Cursor{l, 0};
}

template <class T>
Cursor BTree<T>::push(Elem elem) {
  if (empty()) {
    Cache c = T::elem_cache(elem);
    Index l = leaf_nodes_.insert(LeafNode{root_, 0, std::move(elem)});
    node(root_).children.push_back(Child<Cache>{ArenaIndex::leaf(l), c});
    root_cache_ = calc(node(root_).children);
    return Cursor{l, 0};
  }
  Index n = last_leaf_parent();
  LeafIndex last = node(n).children.back().arena.index;
  Elem& last_elem = leaf(last).elem;
  if (T::can_merge(last_elem, elem)) {
    std::uint64_t old_len = T::rle_len(last_elem);
    T::merge_right(last_elem, std::move(elem));
    update_cache_to_root(ArenaIndex::leaf(last));
    return Cursor{last, old_len};
  }
  return append_leaf(n, std::move(elem));
}

template <class T>
typename BTree<T>::InsertResult BTree<T>::insert_by_path(Cursor at, Elem elem) {
  Elem& e = leaf(at.leaf).elem;
  std::uint64_t len = T::rle_len(e);
  if (at.offset > len) fatal_offset(e, at.offset);
  if (T::try_insert(e, at.offset, elem)) {
    update_cache_to_root(ArenaIndex::leaf(at.leaf));
    return InsertResult{at, std::nullopt};
  }
  if (at.offset == 0 && T::can_merge(elem, e)) {
    T::merge_left(e, std::move(elem));
    update_cache_to_root(ArenaIndex::leaf(at.leaf));
    return InsertResult{Cursor{at.leaf, 0}, std::nullopt};
  }
  if (at.offset == len && T::can_merge(e, elem)) {
    T::merge_right(e, std::move(elem));
    update_cache_to_root(ArenaIndex::leaf(at.leaf));
    return InsertResult{at, std::nullopt};
  }
  LeafIndex new_leaf;
  if (at.offset > 0 && at.offset < len) {
    Elem right = T::split(e, at.offset);
    LeafIndex right_leaf;
    insert_leaves_after(at.leaf, false, &elem, &right, &new_leaf, &right_leaf);
    return InsertResult{Cursor{new_leaf, 0}, right_leaf};
  }
  insert_leaves_after(at.leaf, at.offset == 0, &elem, nullptr, &new_leaf, nullptr);
  return InsertResult{Cursor{new_leaf, 0}, std::nullopt};
}

// Places one or two new leaves next to `anchor` (before it, or after it in order) and brings the
// caches up to date, the anchor's own slot included. Splits the parent first when it would fill.
template <class T>
void BTree<T>::insert_leaves_after(LeafIndex anchor, bool before, Elem* first, Elem* second,
                                   LeafIndex* first_out, LeafIndex* second_out) {
  std::size_t count = second ? 2 : 1;
  Index p = leaf(anchor).parent;
  if (node(p).children.size() + count >= kMaxChildren) {
    split_node(p);
    p = leaf(anchor).parent;
  }
  std::size_t slot = slot_of_leaf(p, anchor);
  std::size_t at = before ? slot : slot + 1;
  Cache c1 = T::elem_cache(*first);
  *first_out = leaf_nodes_.insert(LeafNode{p, static_cast<std::uint8_t>(at), std::move(*first)});
  Node& n = node(p);
  n.children.insert(at, Child<Cache>{ArenaIndex::leaf(*first_out), c1});
  if (second) {
    Cache c2 = T::elem_cache(*second);
    *second_out = leaf_nodes_.insert(LeafNode{p, static_cast<std::uint8_t>(at + 1), std::move(*second)});
    node(p).children.insert(at + 1, Child<Cache>{ArenaIndex::leaf(*second_out), c2});
  }
  std::size_t anchor_slot = before ? slot + count : slot;
  node(p).children[anchor_slot].cache = T::elem_cache(leaf(anchor).elem);
  refresh_node(p);
}

template <class T>
std::optional<LeafIndex> BTree<T>::split_leaf_if_needed(Cursor at) {
  Elem& e = leaf(at.leaf).elem;
  std::uint64_t len = T::rle_len(e);
  if (at.offset > len) fatal_offset(e, at.offset);
  if (at.offset == 0) return at.leaf;
  if (at.offset == len) return next_leaf(at.leaf);
  Elem right = T::split(e, at.offset);
  Index p = leaf(at.leaf).parent;
  if (node(p).children.size() + 1 >= kMaxChildren) {
    split_node(p);
    p = leaf(at.leaf).parent;
  }
  std::size_t slot = slot_of_leaf(p, at.leaf);
  Cache c = T::elem_cache(right);
  LeafIndex r = leaf_nodes_.insert(LeafNode{p, static_cast<std::uint8_t>(slot + 1), std::move(right)});
  node(p).children.insert(slot + 1, Child<Cache>{ArenaIndex::leaf(r), c});
  node(p).children[slot].cache = T::elem_cache(leaf(at.leaf).elem);
  refresh_node(p);
  return r;
}

template <class T>
std::optional<typename T::Elem> BTree<T>::remove_leaf(LeafIndex l) {
  LeafNode* ln = leaf_nodes_.get_mut(l);
  if (!ln) return std::nullopt;
  Index p = ln->parent;
  std::size_t slot = slot_of_leaf(p, l);
  node(p).children.remove(slot);
  std::optional<Elem> out(std::move(leaf_nodes_.remove(l)->elem));
  refresh_node(p);
  if (p != root_ && node(p).children.empty()) {
    purge_empty_parents(p);
  } else {
    rebalance_from(p);
  }
  return out;
}

template <class T>
std::vector<typename T::Elem> BTree<T>::drain(Cursor start, std::optional<Cursor> end) {
  std::vector<Elem> out;
  if (empty()) return out;
  std::optional<LeafIndex> stop;
  if (end) stop = split_leaf_if_needed(*end);
  std::vector<LeafIndex> doomed;
  // Walks the leaves' parents rather than the leaves: stepping leaf by leaf reads every leaf
  // node, scattered over the arena, only to find its slot.
  if (std::optional<LeafIndex> first = split_leaf_if_needed(start); first && first != stop) {
    Index p = leaf(*first).parent;
    std::size_t slot = slot_of_leaf(p, *first);
    while (true) {
      const Node& nd = node(p);
      if (slot == nd.children.size()) {
        std::optional<ArenaIndex> next = next_same_level_node(ArenaIndex::internal(p));
        if (!next) break;
        p = next->index;
        slot = 0;
        if (node(p).children.empty()) break;
        continue;
      }
      const LeafIndex l = nd.children[slot].arena.index;
      if (l == stop) break;
      doomed.push_back(l);
      ++slot;
    }
  }
  out.reserve(doomed.size());
  for (LeafIndex l : doomed) out.push_back(*remove_leaf(l));
  return out;
}

template <class T>
template <class F>
void BTree<T>::update_range(Cursor start, std::optional<Cursor> end, F&& f) {
  if (empty()) return;
  std::optional<LeafIndex> stop = end ? split_leaf_if_needed(*end) : std::nullopt;
  std::vector<LeafIndex> visited;
  std::vector<Index> dirty;
  for (auto l = split_leaf_if_needed(start); l && l != stop; l = next_leaf(*l)) {
    LeafNode& ln = leaf(*l);
    f(ln.elem);
    Node& p = node(ln.parent);
    p.children[slot_of_leaf(ln.parent, *l)].cache = T::elem_cache(ln.elem);
    if (dirty.empty() || dirty.back() != ln.parent) dirty.push_back(ln.parent);
    visited.push_back(*l);
  }
  refresh_dirty(dirty);
  for (LeafIndex l : visited) {
    const LeafNode* ln = leaf_nodes_.get(l);
    if (ln && T::rle_len(ln->elem) == 0) remove_leaf(l);
  }
}

template <class T>
void BTree<T>::refresh_dirty(std::vector<Index>& dirty) {
  // Leaves are all at one depth, so the dirty set moves up one level per round; a node met twice
  // in a round is recomputed once. Every node on the way is recomputed from its children rather
  // than given a difference: a node split since its leaves changed already holds fresh sums
  // while the slots above it do not.
  thread_local std::vector<Index> next;
  while (!dirty.empty()) {
    ++round_;
    next.clear();
    for (Index n : dirty) {
      Node& nd = node(n);
      if (nd.seen == round_) continue;
      nd.seen = round_;
      Cache now = calc(nd.children);
      if (n == root_) {
        root_cache_ = now;
        continue;
      }
      node(*nd.parent).children[nd.parent_slot].cache = now;
      next.push_back(*nd.parent);
    }
    std::swap(dirty, next);
  }
}

template <class T>
template <class W, class F>
void BTree<T>::update_where(W&& wanted, F&& f) {
  auto visit = [&](auto& self, Index n) -> void {
    // Siblings sit apart in the arenas: asking for all of them at once overlaps their misses.
    for (const auto& c : node(n).children) {
      if (c.arena.is_leaf()) {
        leaf_nodes_.prefetch(c.arena.index);
      } else {
        in_nodes_.prefetch(c.arena.index);
      }
    }
    for (std::size_t i = 0; i < node(n).children.size(); ++i) {
      const Child<Cache> c = node(n).children[i];
      if (!wanted(c.cache)) continue;
      Cache now;
      if (c.arena.is_leaf()) {
        Elem& e = leaf(c.arena.index).elem;
        f(e);
        now = T::elem_cache(e);
      } else {
        self(self, c.arena.index);
        now = calc(node(c.arena.index).children);
      }
      node(n).children[i].cache = now;
    }
  };
  if (!wanted(root_cache_)) return;
  visit(visit, root_);
  root_cache_ = calc(node(root_).children);
}

template <class T>
void BTree<T>::refresh_leaf(LeafIndex l, std::vector<Index>& dirty) {
  const LeafNode& ln = leaf(l);
  node(ln.parent).children[slot_of_leaf(ln.parent, l)].cache = T::elem_cache(ln.elem);
  if (dirty.empty() || dirty.back() != ln.parent) dirty.push_back(ln.parent);
}

template <class T>
template <class F>
void BTree<T>::update_leaf(LeafIndex l, F&& f) {
  Extra extra = f(leaf(l).elem);
  if (extra.first && T::rle_len(*extra.first) == 0) extra.first.reset();
  if (extra.second && T::rle_len(*extra.second) == 0) extra.second.reset();
  if (!extra.first && extra.second) std::swap(extra.first, extra.second);
  if (extra.first) {
    LeafIndex a, b;
    insert_leaves_after(l, false, &*extra.first, extra.second ? &*extra.second : nullptr, &a, &b);
  } else {
    update_cache_to_root(ArenaIndex::leaf(l));
  }
  if (T::rle_len(leaf(l).elem) == 0) remove_leaf(l);
}

template <class T>
void BTree<T>::update_cache_to_root(ArenaIndex start, std::optional<CacheDiff> diff) {
  if (!start.is_leaf()) {
    if (diff) {
      add_diff_above(start.index, *diff);
    } else {
      refresh_node(start.index);
    }
    return;
  }
  Index p = leaf(start.index).parent;
  Cache& slot_cache = node(p).children[slot_of_leaf(p, start.index)].cache;
  Cache now = T::elem_cache(leaf(start.index).elem);
  CacheDiff d = diff ? *diff : T::cache_diff(slot_cache, now);
  slot_cache = now;
  add_diff_above(p, d);
}

// Adds `diff` to n's slot in its parent, every slot above, and the root cache.
template <class T>
void BTree<T>::add_diff_above(Index n, const CacheDiff& diff) {
  while (n != root_) {
    Node& nd = node(n);
    Index p = *nd.parent;
    T::apply_diff(node(p).children[nd.parent_slot].cache, diff);
    n = p;
  }
  T::apply_diff(root_cache_, diff);
}

// n's children changed: recompute its slot in the parent and carry the difference up.
template <class T>
void BTree<T>::refresh_node(Index n) {
  Cache now = calc(node(n).children);
  if (n == root_) {
    root_cache_ = now;
    return;
  }
  Node& nd = node(n);
  Index p = *nd.parent;
  Cache& slot_cache = node(p).children[nd.parent_slot].cache;
  CacheDiff d = T::cache_diff(slot_cache, now);
  slot_cache = now;
  add_diff_above(p, d);
}

template <class T>
std::size_t BTree<T>::slot_of_leaf(Index parent, LeafIndex l) const {
  const Node& p = node(parent);
  const ArenaIndex want = ArenaIndex::leaf(l);
  const std::size_t hint = leaf(l).slot;
  for (std::size_t i : {hint, hint + 1, hint + 2, hint - 1}) {
    if (i < p.children.size() && p.children[i].arena == want) return i;
  }
  for (std::size_t i = 0; i < p.children.size(); ++i) {
    if (p.children[i].arena == want) return i;
  }
  internal_error("BTree: leaf is missing from its parent");
}

template <class T>
std::size_t BTree<T>::slot_of_leaf(Index parent, LeafIndex l) {
  const std::size_t i = std::as_const(*this).slot_of_leaf(parent, l);
  leaf(l).slot = static_cast<std::uint8_t>(i);
  return i;
}

template <class T>
void BTree<T>::renumber_children(Index n, std::size_t from) {
  Node& nd = node(n);
  for (std::size_t i = from; i < nd.children.size(); ++i) {
    ArenaIndex c = nd.children[i].arena;
    if (c.is_leaf()) {
      LeafNode& l = leaf(c.index);
      l.parent = n;
      l.slot = static_cast<std::uint8_t>(i);
    } else {
      Node& child = node(c.index);
      child.parent = n;
      child.parent_slot = static_cast<std::uint8_t>(i);
    }
  }
}

template <class T>
void BTree<T>::split_node(Index n) {
  Node& nd = node(n);
  std::size_t half = nd.children.size() / 2;
  Node right;
  for (std::size_t i = half; i < nd.children.size(); ++i) right.children.push_back(nd.children[i]);
  remove_children_from(nd.children, half);
  if (n == root_) {
    // The root keeps its handle: its remaining children move into a new node under it.
    Node left;
    left.children = nd.children;
    nd.children.clear();
    Index li = in_nodes_.insert(std::move(left));
    Index ri = in_nodes_.insert(std::move(right));
    renumber_children(li, 0);
    renumber_children(ri, 0);
    Node& root = node(root_);
    root.children.push_back(Child<Cache>{ArenaIndex::internal(li), calc(node(li).children)});
    root.children.push_back(Child<Cache>{ArenaIndex::internal(ri), calc(node(ri).children)});
    renumber_children(root_, 0);
    return;
  }
  Index p = *nd.parent;
  std::size_t slot = nd.parent_slot;
  Cache left_cache = calc(nd.children);
  Index ri = in_nodes_.insert(std::move(right));
  renumber_children(ri, 0);
  Node& parent = node(p);
  parent.children[slot].cache = left_cache;
  parent.children.insert(slot + 1, Child<Cache>{ArenaIndex::internal(ri), calc(node(ri).children)});
  renumber_children(p, slot + 1);
  if (node(p).children.size() >= kMaxChildren) split_node(p);
}

template <class T>
void BTree<T>::rebalance_from(Index n) {
  std::optional<Index> next = n;
  while (next) next = rebalance_after_removal(*next);
}

// Gives a node short of children some of a sibling's, or merges the two. Reports the parent when
// it is now short itself.
template <class T>
std::optional<Index> BTree<T>::rebalance_after_removal(Index n) {
  if (n == root_) {
    reduce_levels();
    return std::nullopt;
  }
  Node& nd = node(n);
  if (nd.children.size() >= kMinChildren) return std::nullopt;
  Index p = *nd.parent;
  std::size_t slot = nd.parent_slot;
  if (nd.children.empty()) {
    node(p).children.remove(slot);
    in_nodes_.remove(n);
    renumber_children(p, slot);
    refresh_node(p);
    return p;
  }
  Node& parent = node(p);
  if (parent.children.size() == 1) return p == root_ ? std::optional<Index>(p) : std::nullopt;
  std::size_t left_slot = slot > 0 ? slot - 1 : 0;
  Index li = parent.children[left_slot].arena.unwrap_internal();
  Index ri = parent.children[left_slot + 1].arena.unwrap_internal();
  auto [lp, rp] = in_nodes_.get2_mut(li, ri);
  if (!lp || !rp) internal_error("BTree: stale sibling handle");
  Node& left = *lp;
  Node& right = *rp;
  std::size_t ln = left.children.size(), rn = right.children.size();
  if (ln + rn < kMaxChildren) {
    for (const auto& c : right.children) left.children.push_back(c);
    right.children.clear();
    renumber_children(li, ln);
    node(p).children.remove(left_slot + 1);
    in_nodes_.remove(ri);
    renumber_children(p, left_slot + 1);
    node(p).children[left_slot].cache = calc(node(li).children);
  } else {
    if (ln < rn) {
      std::size_t m = (rn - ln) / 2;
      for (std::size_t i = 0; i < m; ++i) left.children.push_back(right.children[i]);
      remove_leading_children(right.children, m);
    } else {
      std::size_t m = (ln - rn) / 2;
      Children moved;
      for (std::size_t i = ln - m; i < ln; ++i) moved.push_back(left.children[i]);
      for (const auto& c : right.children) moved.push_back(c);
      remove_children_from(left.children, ln - m);
      right.children = moved;
    }
    renumber_children(li, 0);
    renumber_children(ri, 0);
    node(p).children[left_slot].cache = calc(node(li).children);
    node(p).children[left_slot + 1].cache = calc(node(ri).children);
  }
  return node(p).children.size() < kMinChildren ? std::optional<Index>(p) : std::nullopt;
}

template <class T>
void BTree<T>::purge_empty_parents(Index n) {
  while (n != root_ && node(n).children.empty()) {
    Node& nd = node(n);
    Index p = *nd.parent;
    std::size_t slot = nd.parent_slot;
    node(p).children.remove(slot);
    in_nodes_.remove(n);
    renumber_children(p, slot);
    n = p;
  }
  refresh_node(n);
  rebalance_from(n);
}

template <class T>
void BTree<T>::reduce_levels() {
  while (true) {
    Node& root = node(root_);
    if (root.children.size() != 1 || root.children[0].arena.is_leaf()) return;
    Index only = root.children[0].arena.index;
    root.children = node(only).children;
    in_nodes_.remove(only);
    renumber_children(root_, 0);
  }
}

template <class T>
void BTree<T>::remove_children_from(Children& children, std::size_t at) {
  if (at > children.size()) internal_error("BTree: remove_children_from past the end");
  if (at == children.size()) return;
  if (at + 1 == children.size()) {
    children.remove(at);
    return;
  }
  Children kept;
  for (std::size_t i = 0; i < at; ++i) kept.push_back(children[i]);
  children = kept;
}

template <class T>
void BTree<T>::remove_leading_children(Children& children, std::size_t n) {
  if (n > children.size()) internal_error("BTree: remove_leading_children past the end");
  if (n == 0) return;
  if (n == 1) {
    children.remove(0);
    return;
  }
  Children kept;
  for (std::size_t i = n; i < children.size(); ++i) kept.push_back(children[i]);
  children = kept;
}

template <class T>
std::optional<LeafIndex> BTree<T>::first_leaf() const {
  if (empty()) return std::nullopt;
  const Node* n = &node(root_);
  while (!n->children[0].arena.is_leaf()) n = &node(n->children[0].arena.index);
  return n->children[0].arena.index;
}

template <class T>
std::optional<LeafIndex> BTree<T>::last_leaf() const {
  if (empty()) return std::nullopt;
  const Node* n = &node(root_);
  while (!n->children.back().arena.is_leaf()) n = &node(n->children.back().arena.index);
  return n->children.back().arena.index;
}

template <class T>
std::optional<LeafIndex> BTree<T>::next_leaf(LeafIndex l) const {
  auto n = next_same_level_node(ArenaIndex::leaf(l));
  if (!n) return std::nullopt;
  return n->index;
}

template <class T>
std::optional<LeafIndex> BTree<T>::prev_leaf(LeafIndex l) const {
  auto n = prev_same_level_node(ArenaIndex::leaf(l));
  if (!n) return std::nullopt;
  return n->index;
}

template <class T>
std::optional<ArenaIndex> BTree<T>::next_same_level_node(ArenaIndex n) const {
  Index p;
  std::size_t slot;
  if (n.is_leaf()) {
    p = leaf(n.index).parent;
    slot = slot_of_leaf(p, n.index);
  } else {
    if (n.index == root_) return std::nullopt;
    const Node& nd = node(n.index);
    p = *nd.parent;
    slot = nd.parent_slot;
  }
  const Node& parent = node(p);
  if (slot + 1 < parent.children.size()) return parent.children[slot + 1].arena;
  auto next_parent = next_same_level_node(ArenaIndex::internal(p));
  if (!next_parent) return std::nullopt;
  const Node& np = node(next_parent->index);
  if (np.children.empty()) return std::nullopt;
  return np.children[0].arena;
}

template <class T>
std::optional<ArenaIndex> BTree<T>::prev_same_level_node(ArenaIndex n) const {
  Index p;
  std::size_t slot;
  if (n.is_leaf()) {
    p = leaf(n.index).parent;
    slot = slot_of_leaf(p, n.index);
  } else {
    if (n.index == root_) return std::nullopt;
    const Node& nd = node(n.index);
    p = *nd.parent;
    slot = nd.parent_slot;
  }
  const Node& parent = node(p);
  if (slot > 0) return parent.children[slot - 1].arena;
  auto prev_parent = prev_same_level_node(ArenaIndex::internal(p));
  if (!prev_parent) return std::nullopt;
  const Node& pp = node(prev_parent->index);
  if (pp.children.empty()) return std::nullopt;
  return pp.children.back().arena;
}

template <class T>
std::optional<Cursor> BTree<T>::last_cursor() const {
  auto l = last_leaf();
  if (!l) return std::nullopt;
  return Cursor{*l, T::rle_len(leaf(*l).elem)};
}

template <class T>
Cursor BTree<T>::shift_cursor(Cursor c) const {
  const Elem& e = leaf(c.leaf).elem;
  std::uint64_t len = T::rle_len(e);
  if (c.offset > len) fatal_offset(e, c.offset);
  if (c.offset < len) return c;
  auto next = next_leaf(c.leaf);
  return next ? Cursor{*next, 0} : c;
}

template <class T>
typename T::Cache BTree<T>::index_of_leaf(LeafIndex l) const {
  Cache sum{};
  Index p = leaf(l).parent;
  std::size_t slot = slot_of_leaf(p, l);
  while (true) {
    const Node& nd = node(p);
    for (std::size_t i = 0; i < slot; ++i) T::add_cache(sum, nd.children[i].cache);
    if (p == root_) return sum;
    slot = nd.parent_slot;
    p = *nd.parent;
  }
}

template <class T>
Path BTree<T>::first_leaf_path(Index from) const {
  Path path;
  const Node& start = node(from);
  path.push_back(PathEntry{ArenaIndex::internal(from), start.parent_slot});
  const Node* n = &start;
  while (!n->children.empty()) {
    ArenaIndex c = n->children[0].arena;
    path.push_back(PathEntry{c, 0});
    if (c.is_leaf()) break;
    n = &node(c.index);
  }
  return path;
}

template <class T>
Path BTree<T>::path_to_leaf(LeafIndex l) const {
  Path reversed;
  Index p = leaf(l).parent;
  reversed.push_back(PathEntry{ArenaIndex::leaf(l), static_cast<std::uint8_t>(slot_of_leaf(p, l))});
  while (true) {
    const Node& nd = node(p);
    reversed.push_back(PathEntry{ArenaIndex::internal(p), nd.parent_slot});
    if (p == root_) break;
    p = *nd.parent;
  }
  Path path;
  for (std::size_t i = reversed.size(); i > 0; --i) path.push_back(reversed[i - 1]);
  return path;
}

template <class T>
bool BTree<T>::next_sibling_in_path(Path& path) const {
  // Find the deepest level that can move right, then descend along first children.
  std::size_t level = path.size() - 1;
  while (level > 0) {
    const Node& parent = node(path[level - 1].node.index);
    std::size_t slot = path[level].slot;
    if (slot + 1 < parent.children.size()) {
      path[level] = PathEntry{parent.children[slot + 1].arena, static_cast<std::uint8_t>(slot + 1)};
      for (std::size_t d = level + 1; d < path.size(); ++d) {
        const Node& n = node(path[d - 1].node.index);
        if (n.children.empty()) return false;
        path[d] = PathEntry{n.children[0].arena, 0};
      }
      return true;
    }
    --level;
  }
  return false;
}

template <class T>
template <class F>
void BTree<T>::iter_range(Cursor start, Cursor end, F&& f) const {
  for (std::optional<LeafIndex> l = start.leaf; l; l = next_leaf(*l)) {
    const Elem& e = leaf(*l).elem;
    std::uint64_t from = *l == start.leaf ? start.offset : 0;
    std::uint64_t to = *l == end.leaf ? end.offset : T::rle_len(e);
    f(e, from, to);
    if (*l == end.leaf) return;
  }
}

template <class T>
std::string BTree<T>::check_invariants() const {
  int leaf_depth = -1;
  std::size_t leaves = 0, nodes = 0;
  const Node& root = node(root_);
  if (root.parent || root.parent_slot != kRootSlot) return "root has a parent";
  std::string err = check_node(root_, 0, leaf_depth, leaves, nodes);
  if (!err.empty()) return err;
  if (!(calc(root.children) == root_cache_)) return "root cache differs from its children";
  if (leaves != leaf_nodes_.len()) return "leaf arena holds leaves outside the tree";
  if (nodes != in_nodes_.len()) return "node arena holds nodes outside the tree";
  return "";
}

template <class T>
std::string BTree<T>::check_node(Index n, int depth, int& leaf_depth, std::size_t& leaves,
                                 std::size_t& nodes) const {
  const Node* nd = in_nodes_.get(n);
  if (!nd) return "stale internal node";
  ++nodes;
  if (nd->children.size() >= kMaxChildren) return "node holds too many children";
  if (n != root_ && nd->children.empty()) return "non-root node without children";
  for (std::size_t i = 0; i < nd->children.size(); ++i) {
    const auto c = nd->children[i];
    if (c.arena.is_leaf() != nd->children[0].arena.is_leaf()) return "mixed children";
    if (c.arena.is_leaf()) {
      const LeafNode* l = leaf_nodes_.get(c.arena.index);
      if (!l) return "stale leaf";
      if (l->parent != n) return "leaf parent mismatch";
      if (!(T::elem_cache(l->elem) == c.cache)) return "leaf cache mismatch";
      if (leaf_depth < 0) leaf_depth = depth + 1;
      if (leaf_depth != depth + 1) return "leaves at different depths";
      ++leaves;
    } else {
      const Node* child = in_nodes_.get(c.arena.index);
      if (!child) return "stale child node";
      if (child->parent != n || child->parent_slot != i) return "node parent or slot mismatch";
      if (!(calc(child->children) == c.cache)) return "node cache mismatch";
      std::string err = check_node(c.arena.index, depth + 1, leaf_depth, leaves, nodes);
      if (!err.empty()) return err;
    }
  }
  return "";
}

}  // namespace yerl
