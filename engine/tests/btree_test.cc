/*
 * Checks the B-tree on a small element type, a run of consecutive integers, whose expansion into
 * single integers gives an easy expected value. The trait tells the tree how to measure, join and
 * cut runs; with kMerge off, runs stay apart, so leaf counts and node shapes can be predicted
 * exactly. The small tests build a tree, then compare shapes, cursors and caches with worked
 * numbers. The last two tests drive long seeded random edits and compare the tree with a plain
 * vector or with sums taken over its elements. Most edits are followed by check_invariants, which
 * answers an empty string when the structure holds.
 */
#include "engine/ds/btree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace yerl {
namespace btree_test {

// A run of consecutive integers [start, start + len). Runs that continue each other may merge.
struct Seg {
  std::int64_t start = 0;
  std::uint64_t len = 0;
};

// The hooks the tree calls for a Seg. The cache of an element is its length, so a node's cache is
// the number of integers beneath it and a lookup by position can skip whole subtrees. kMerge
// switches joining on or off without changing anything else.
template <bool kMerge>
struct RunTrait {
  using Elem = Seg;
  using Cache = std::uint64_t;
  using CacheDiff = std::int64_t;
  static std::uint64_t rle_len(const Seg& r) { return r.len; }
  static Cache elem_cache(const Seg& r) { return r.len; }
  static void add_cache(Cache& into, const Cache& c) { into += c; }
  // The difference is signed because an edit may shrink a subtree: going from 5 to 3 gives -2,
  // which apply_diff adds back in signed arithmetic before returning to the unsigned cache.
  static CacheDiff cache_diff(const Cache& old, const Cache& now) {
    return static_cast<std::int64_t>(now) - static_cast<std::int64_t>(old);
  }
  static void apply_diff(Cache& c, const CacheDiff& d) {
    c = static_cast<Cache>(static_cast<std::int64_t>(c) + d);
  }
  static std::uint64_t cache_len(const Cache& c) { return c; }
  // Order matters: a must be the left run. {0, 2} and {2, 3} join because 0 + 2 == 2, while the
  // same two the other way round do not, as 2 + 3 != 0.
  static bool can_merge(const Seg& a, const Seg& b) {
    return kMerge && a.start + static_cast<std::int64_t>(a.len) == b.start;
  }
  static void merge_right(Seg& a, Seg&& b) { a.len += b.len; }
  // Here b lies before a, so the start moves back as well as the length growing: {0, 2} taking in
  // {-2, 2} becomes {-2, 4}. merge_right leaves the start alone because b follows a.
  static void merge_left(Seg& a, Seg&& b) {
    a.start = b.start;
    a.len += b.len;
  }
  // Always declines, so a run that lands inside another is never absorbed by it; the tree has to
  // cut the element with split and place the new run between the halves.
  static bool try_insert(Seg&, std::uint64_t, Seg&) { return false; }
  // Keeps [0, at) in r and returns the rest: {0, 5} cut at 2 leaves {0, 2} and returns {2, 3}. The
  // right half is built first because it needs the old r.len.
  static Seg split(Seg& r, std::uint64_t at) {
    Seg right{r.start + static_cast<std::int64_t>(at), r.len - at};
    r.len = at;
    return right;
  }
  static std::string describe(const Seg& r) { return std::to_string(r.start) + "+" + std::to_string(r.len); }
};

// The same runs in nodes of another width.
template <std::size_t kWidth>
struct WideRunTrait : RunTrait<true> {
  // Sets the node width for this trait; the run hooks are inherited unchanged, so a difference in
  // results between widths would come from the tree itself.
  static constexpr std::size_t kMaxChildren = kWidth;
};

using Tree = BTree<RunTrait<true>>;
using UnitTree = BTree<RunTrait<false>>;

// Expands every run into its integers in leaf order. Two trees that cut the same integers into
// different runs flatten to the same vector, so this compares content and not shape.
template <class T>
std::vector<std::int64_t> flatten(const BTree<T>& tree) {
  std::vector<std::int64_t> out;
  for (const Seg& r : tree) {
    for (std::uint64_t i = 0; i < r.len; ++i) out.push_back(r.start + static_cast<std::int64_t>(i));
  }
  return out;
}

// Returns a copy, so a caller may go on editing the tree while it holds the list. The copy then
// shows the shape from before the edit.
template <class T>
UnitTree::Children root_children(const BTree<T>& tree) {
  return tree.get_node(tree.root())->children;
}

// Looks up each root child as an internal node, so it suits only trees whose root has internal
// nodes beneath it, not one whose root holds leaves directly.
template <class T>
std::vector<std::size_t> child_counts(const BTree<T>& tree) {
  std::vector<std::size_t> out;
  for (const auto& c : root_children(tree)) out.push_back(tree.get_node(c.arena.index)->children.size());
  return out;
}

// Leaf i has start 10 * i and length 1. Position and leaf number are therefore the same, and the
// start found at position p is 10 * p.
UnitTree units(int n) {
  UnitTree tree;
  for (int i = 0; i < n; ++i) tree.push(Seg{i * 10, 1});
  return tree;
}

TEST(BTree, QueriesOnEmptyTreeFindNothing) {
  Tree tree;
  EXPECT_FALSE(tree.query_by_len(0));
  EXPECT_FALSE(tree.first_leaf());
  EXPECT_FALSE(tree.last_cursor());
  EXPECT_EQ(tree.begin(), tree.end());
}

TEST(BTree, QueryBoundariesAndPastTheEnd) {
  UnitTree tree;
  tree.push(Seg{0, 3});
  tree.push(Seg{100, 2});
  auto first = tree.first_leaf();
  auto second = tree.next_leaf(*first);
  // The elements cover positions 0 to 2 and 3 to 4. A position at or past the total of 5 still
  // yields a cursor into the last leaf, with the overshoot kept in the offset and found false: 9 -
  // 3 = 6.
  struct Case {
    std::uint64_t pos;
    LeafIndex leaf;
    std::uint64_t offset;
    bool found;
  } cases[] = {
      {0, *first, 0, true},  {2, *first, 2, true},   {3, *second, 0, true},  // boundary: next element
      {4, *second, 1, true}, {5, *second, 2, false}, {9, *second, 6, false},
  };
  for (const Case& c : cases) {
    auto q = tree.query_by_len(c.pos);
    ASSERT_TRUE(q) << c.pos;
    EXPECT_EQ(q->cursor, (Cursor{c.leaf, c.offset})) << c.pos;
    EXPECT_EQ(q->found, c.found) << c.pos;
  }
}

TEST(BTree, PushMergesRunsThatContinueTheLastOne) {
  Tree tree;
  EXPECT_EQ(tree.push(Seg{0, 2}).offset, 0u);
  // The run joins the leaf that already holds {0, 2}, so the returned offset is 2, where the new
  // part begins inside the merged {0, 5}.
  Cursor c = tree.push(Seg{2, 3});
  EXPECT_EQ(c.offset, 2u);
  EXPECT_EQ(tree.leaf_count(), 1u);
  tree.push(Seg{9, 1});
  EXPECT_EQ(tree.leaf_count(), 2u);
  // 2 + 3 + 1 integers: merging changes the number of leaves but not the total.
  EXPECT_EQ(tree.root_cache(), 6u);
}

TEST(BTree, UnmergedPushesKeepRunsApartAcrossSplits) {
  Tree tree;
  for (uint32_t i = 0; i < 40; ++i) {
    const Cursor c = tree.push_unmerged(Seg{i, 1});  // each continues the one before
    EXPECT_EQ(c.offset, 0u);
  }
  EXPECT_EQ(tree.leaf_count(), 40u);
  EXPECT_EQ(tree.root_cache(), 40u);
  EXPECT_EQ(tree.check_invariants(), "");
  tree.push(Seg{40, 1});
  EXPECT_EQ(tree.leaf_count(), 40u);  // an ordinary push still merges into the last
}

TEST(BTree, TwelveUnmergeablePushesSplitTheRootInPlace) {
  UnitTree tree = units(11);
  Index root = tree.root();
  EXPECT_EQ(root_children(tree).size(), 11u);
  // The twelfth leaf fills the root. Its children move into two new nodes of 6 each, and the root
  // keeps its index, so an index taken earlier still names the root.
  tree.push(Seg{999, 1});
  EXPECT_EQ(tree.root(), root);
  EXPECT_EQ(child_counts(tree), (std::vector<std::size_t>{6, 6}));
  EXPECT_EQ(tree.check_invariants(), "");
}

TEST(BTree, FromElemsGroupsTenPerNode) {
  std::vector<Seg> runs;
  for (int i = 0; i < 25; ++i) runs.push_back(Seg{i * 10, 1});
  UnitTree tree = UnitTree::from_elems(runs);
  EXPECT_EQ(child_counts(tree), (std::vector<std::size_t>{10, 10, 5}));
  EXPECT_EQ(tree.root_cache(), 25u);
  EXPECT_EQ(tree.check_invariants(), "");
}

TEST(BTree, InsertInsideAnElementCutsIt) {
  Tree tree;
  tree.push(Seg{0, 5});
  auto q = tree.query_by_len(2);
  // Position 2 lies inside {0, 5}, so the element becomes {0, 2} and {2, 3} with {100, 1} between
  // them. The result names both the inserted leaf and the right half, which lives in a leaf of its
  // own.
  auto result = tree.insert_by_path(q->cursor, Seg{100, 1});
  EXPECT_EQ(flatten(tree), (std::vector<std::int64_t>{0, 1, 100, 2, 3, 4}));
  ASSERT_TRUE(result.split_leaf);
  EXPECT_EQ(tree.get_elem(*result.split_leaf)->start, 2);
  EXPECT_EQ(tree.get_elem(result.cursor.leaf)->start, 100);
  // At an element's edges a continuing run merges instead of taking a leaf.
  tree.insert_by_path(tree.query_by_len(0)->cursor, Seg{-2, 2});
  // {-2, 2} ends where {0, 2} starts, so the first leaf becomes {-2, 4} and the count stays at the
  // three leaves left by the cut.
  EXPECT_EQ(tree.leaf_count(), 3u);
  EXPECT_EQ(tree.get_elem(*tree.first_leaf())->start, -2);
}

// Removes the last `count` leaves of the root's child at `child`, one at a time.
void remove_from_child(UnitTree& tree, std::size_t child, int count) {
  for (int i = 0; i < count; ++i) {
    // The child's index is read again before each removal, because a removal can rebalance or
    // merge nodes and leave a different node in that slot.
    Index n = root_children(tree)[child].arena.index;
    tree.remove_leaf(tree.get_node(n)->children.back().arena.index);
  }
}

TEST(BTree, RemovalRebalancesWithASibling) {
  struct Case {
    const char* name;
    std::size_t child;                // which of two 10-leaf children loses leaves
    std::vector<std::size_t> before;  // shape of the root's children first
    std::vector<std::size_t> after;
  } cases[] = {
      // Left partner holds more: (10 - 5) / 2 = 2 move over from its end.
      {"second child borrows from the left", 1, {10, 10}, {8, 7}},
      // The first child pairs with its right sibling.
      {"first child borrows from the right", 0, {10, 10}, {7, 8}},
  };
  for (const Case& c : cases) {
    std::vector<Seg> runs;
    for (int i = 0; i < 20; ++i) runs.push_back(Seg{i * 10, 1});
    UnitTree tree = UnitTree::from_elems(runs);
    EXPECT_EQ(child_counts(tree), c.before) << c.name;
    // Five removals leave 5 leaves beside 10. Two move over, giving 8 and 7 whichever side was
    // short.
    remove_from_child(tree, c.child, 5);
    EXPECT_EQ(child_counts(tree), c.after) << c.name;
    EXPECT_EQ(tree.check_invariants(), "") << c.name;
  }
  // Two siblings whose sum fits merge; a root left with one internal child absorbs it.
  UnitTree tree = units(12);
  ASSERT_EQ(child_counts(tree), (std::vector<std::size_t>{6, 6}));
  Index root = tree.root();
  // One removal leaves 6 and 5, which fit together in one node of 11. The root then has a single
  // internal child and takes over its leaves, so its children are leaves again and its index is
  // unchanged.
  remove_from_child(tree, 1, 1);
  EXPECT_EQ(tree.root(), root);
  EXPECT_EQ(root_children(tree).size(), 11u);
  EXPECT_TRUE(root_children(tree)[0].arena.is_leaf());
  EXPECT_EQ(tree.check_invariants(), "");
}

TEST(BTree, RemovingEverythingLeavesAnEmptyRoot) {
  UnitTree tree = units(40);
  while (auto l = tree.first_leaf()) ASSERT_TRUE(tree.remove_leaf(*l));
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.root_cache(), 0u);
  EXPECT_EQ(tree.check_invariants(), "");
  // A leaf that is not there is reported with false, not by stopping the process.
  EXPECT_FALSE(tree.remove_leaf(Index{0, 1}));
}

TEST(BTree, DrainYieldsTheRangeAndRemovesIt) {
  UnitTree tree = units(30);
  // Equal cursors make an empty range: nothing is returned and no leaf is lost.
  auto none = tree.drain(tree.query_by_len(7)->cursor, tree.query_by_len(7)->cursor);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(tree.leaf_count(), 30u);

  // Takes positions 5 up to but not including 25, so the starts run from 50 to 240 and 30 - 20 =
  // 10 leaves remain for the next drain.
  auto middle = tree.drain(tree.query_by_len(5)->cursor, tree.query_by_len(25)->cursor);
  ASSERT_EQ(middle.size(), 20u);
  EXPECT_EQ(middle.front().start, 50);
  EXPECT_EQ(middle.back().start, 240);
  EXPECT_EQ(tree.check_invariants(), "");

  auto rest = tree.drain(tree.query_by_len(0)->cursor, *tree.last_cursor());
  EXPECT_EQ(rest.size(), 10u);
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.check_invariants(), "");
}

TEST(BTree, NavigationFollowsTheLeafOrder) {
  UnitTree tree = units(50);
  std::vector<std::int64_t> forward, backward;
  for (auto l = tree.first_leaf(); l; l = tree.next_leaf(*l)) forward.push_back(tree.get_elem(*l)->start);
  // Walks from the end and inserts at the front, so the result reads in leaf order and can be
  // compared with forward directly.
  for (auto l = tree.last_leaf(); l; l = tree.prev_leaf(*l))
    backward.insert(backward.begin(), tree.get_elem(*l)->start);
  EXPECT_EQ(forward, flatten(tree));
  EXPECT_EQ(backward, forward);

  Path path = tree.first_leaf_path(tree.root());
  // The path is advanced in place, and its last entry is the current leaf. The first leaf is
  // recorded before the loop because each call moves on before it is read.
  std::vector<std::int64_t> by_path{tree.get_elem(path.back().node.index)->start};
  while (tree.next_sibling_in_path(path)) by_path.push_back(tree.get_elem(path.back().node.index)->start);
  EXPECT_EQ(by_path, forward);

  LeafIndex l = tree.query_by_len(33)->cursor.leaf;
  EXPECT_EQ(tree.index_of_leaf(l), 33u);
  Path to = tree.path_to_leaf(l);
  EXPECT_EQ(to.back().node.index, l);
  EXPECT_EQ(to[0].node.index, tree.root());
  // Offset 1 in a run of length 1 is that run's end. shift_cursor turns such an end position into
  // one in the following leaf.
  Cursor end_of_33{l, 1};
  EXPECT_EQ(tree.shift_cursor(end_of_33).leaf, *tree.next_leaf(l));
}

TEST(BTree, RangeWalksClampToTheirEnds) {
  Tree tree;
  tree.push(Seg{0, 3});
  tree.push(Seg{100, 4});
  tree.push(Seg{200, 2});
  std::vector<std::string> steps;
  // The elements cover [0, 3), [3, 7) and [7, 9). Cutting them to [2, 8) leaves 2-3 of the first,
  // all 4 of the second and 0-1 of the third, as offsets within each element.
  auto walk = tree.walk_len_range(2, 8);
  while (auto step = walk.next()) {
    steps.push_back(std::to_string(step->elem->start) + ":" + std::to_string(step->from) + "-" +
                    std::to_string(step->to));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"0:2-3", "100:0-4", "200:0-1"}));
  // The walk above has three steps, so asking for 5 leaves 2 not taken. The empty range has none,
  // so the 1 asked for is left over.
  EXPECT_EQ(tree.walk_len_range(2, 8).advance(5), 2u);
  EXPECT_EQ(tree.walk_len_range(3, 3).advance(1), 1u);

  std::vector<std::string> parts;
  // This range is given by cursors, not positions: offset 1 in the first leaf to offset 1 in the
  // last, which drops one integer at each end.
  Cursor from{*tree.first_leaf(), 1}, to{*tree.last_leaf(), 1};
  tree.iter_range(from, to, [&](const Seg& s, std::uint64_t a, std::uint64_t b) {
    parts.push_back(std::to_string(s.start) + ":" + std::to_string(a) + "-" + std::to_string(b));
  });
  EXPECT_EQ(parts, (std::vector<std::string>{"0:1-3", "100:0-4", "200:0-1"}));
}

TEST(BTree, ChildVectorShortening) {
  using Children = UnitTree::Children;
  auto full = [] {
    Children c;
    // Each child's cache is its own slot number, so after shortening, the cache in slot 0 tells
    // which child is now first.
    for (std::uint32_t i = 0; i < 12; ++i)
      c.push_back(Child<std::uint64_t>{ArenaIndex::leaf(Index{i, 1}), i});
    return c;
  };
  struct Case {
    bool leading;
    std::size_t n;
    std::size_t size_after;
    std::uint64_t first_after;
  } cases[] = {
      {false, 12, 12, 0}, {false, 11, 11, 0}, {false, 5, 5, 0}, {false, 0, 0, 0},
      {true, 0, 12, 0},   {true, 1, 11, 1},   {true, 5, 7, 5},  {true, 12, 0, 0},
  };
  // The two calls read n differently: remove_leading_children drops the first n, while
  // remove_children_from keeps the first n. With n = 5, twelve children become 7 starting at
  // number 5, or 5 starting at number 0.
  for (const Case& c : cases) {
    Children children = full();
    if (c.leading) {
      UnitTree::remove_leading_children(children, c.n);
    } else {
      UnitTree::remove_children_from(children, c.n);
    }
    EXPECT_EQ(children.size(), c.size_after) << c.leading << " " << c.n;
    if (!children.empty()) {
      EXPECT_EQ(children[0].cache, c.first_after);
    }
  }
}

TEST(BTreeDeathTest, CursorPastItsElementStops) {
  Tree tree;
  tree.push(Seg{0, 3});
  Cursor bad{*tree.first_leaf(), 4};
  // Offset 3 would be the element's end; 4 is beyond it and ends the process. The message is
  // matched as a regular expression, hence the escaped plus, and its tail is the text that
  // describe builds.
  EXPECT_DEATH(tree.split_leaf_if_needed(bad), "elem.rle_len=3 but pos.offset=4 Elem:0\\+3");
  EXPECT_DEATH(ArenaIndex::leaf(Index{}).unwrap_internal(), "unwrap_internal on leaf node");
}

// Random inserts, cuts, removals, drains and range updates, checked against a plain vector.
template <class Trait>
void random_edits_match_a_vector() {
  // Fixed seeds make a failure repeatable: the seed and step in the message are enough to reach it
  // again.
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937_64 rng(seed);
    BTree<Trait> tree;
    std::vector<std::int64_t> model;
    // Fresh starts are 10 apart and runs hold at most 4 integers, so neighbouring fresh runs leave
    // a gap. Merging is brought about on purpose by the two overrides further down.
    std::int64_t fresh = 1'000'000;
    // Picks from 0 to n inclusive, since an edit may fall at the very end as well as before any
    // integer.
    auto pick = [&](std::uint64_t n) { return n == 0 ? 0 : rng() % (n + 1); };
    for (int step = 0; step < 3000; ++step) {
      std::uint64_t size = model.size();
      int op = static_cast<int>(rng() % 10);
      // An empty tree takes an insert whatever was drawn, because the other edits dereference the
      // result of a query and one of them takes a remainder by size.
      if (op < 5 || size == 0) {
        std::uint64_t pos = pick(size);
        std::uint64_t len = 1 + rng() % 4;
        std::int64_t start = fresh;
        fresh += 10;
        if (pos > 0 && rng() % 3 == 0) start = model[pos - 1] + 1;  // continues the left run
        // Makes the run end just before its right neighbour: with model[pos] = 50 and len = 3 it
        // covers 47 to 49. When both overrides are drawn, this one wins.
        if (pos < size && rng() % 3 == 0) start = model[pos] - static_cast<std::int64_t>(len);
        Seg seg{start, len};
        if (auto q = tree.query_by_len(pos)) {
          tree.insert_by_path(q->cursor, seg);
        } else {
          tree.push(seg);
        }
        for (std::uint64_t i = 0; i < len; ++i) {
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos + i),
                       start + static_cast<std::int64_t>(i));
        }
      } else if (op == 5) {
        tree.split_leaf_if_needed(tree.query_by_len(pick(size))->cursor);
      } else if (op == 6) {
        // Uses size and not size + 1, so the position always lies on an existing integer.
        LeafIndex l = tree.query_by_len(rng() % size)->cursor.leaf;
        // The leaf's position and length must be read before it is removed; afterwards there is
        // nothing to ask, and the model needs both to drop the same integers.
        std::uint64_t from = tree.index_of_leaf(l);
        std::uint64_t len = tree.get_elem(l)->len;
        tree.remove_leaf(l);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(from),
                    model.begin() + static_cast<std::ptrdiff_t>(from + len));
      } else {
        std::uint64_t a = pick(size), b = pick(size);
        if (a > b) std::swap(a, b);
        if (b - a > 12) b = a + 12;  // keep the tree growing
        Cursor start = tree.query_by_len(a)->cursor, end = tree.query_by_len(b)->cursor;
        if (op == 7) {
          tree.drain(start, end);
        } else {
          // Setting the length to 0 must leave the same sequence as a drain, so the model erases
          // the range in both cases. Either end may fall inside a run, and the integers outside
          // the range have to survive.
          tree.update_range(start, end, [](Seg& r) { r.len = 0; });
        }
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(a),
                    model.begin() + static_cast<std::ptrdiff_t>(b));
      }
      ASSERT_EQ(tree.root_cache(), model.size()) << "seed " << seed << " step " << step;
      // The total is compared at every step, but the full comparison is linear in size, so it runs
      // every 50 steps and whenever the model is small.
      if (step % 50 == 0 || model.size() < 30) {
        ASSERT_EQ(tree.check_invariants(), "") << "seed " << seed << " step " << step;
        ASSERT_EQ(flatten(tree), model) << "seed " << seed << " step " << step;
      }
    }
    EXPECT_EQ(tree.check_invariants(), "");
    EXPECT_EQ(flatten(tree), model);
  }
}

// The narrowest nodes split and rebalance most often; wide ones keep many slots to shift.
TEST(BTree, MatchesAVectorUnderRandomEdits) {
  random_edits_match_a_vector<RunTrait<true>>();
  random_edits_match_a_vector<WideRunTrait<6>>();
  random_edits_match_a_vector<WideRunTrait<24>>();
}

// Leaves changed in place and refreshed as one batch, with cuts (which split full nodes) between
// the changes, leave every cache as whole-path updates would.
TEST(BTree, BatchedLeafRefreshMatchesTheElements) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937_64 rng(seed);
    UnitTree tree;
    std::vector<LeafIndex> leaves;
    // Runs in this tree never merge and no leaf is removed here, so the collected indices stay
    // usable through every round.
    for (std::int64_t i = 0; i < 600; ++i) leaves.push_back(tree.push(Seg{i * 100, 4}).leaf);
    for (int round = 0; round < 10; ++round) {
      // Gathers the nodes whose caches are still owed an update. refresh_leaf adds to it after
      // each change, and refresh_dirty must run before the caches are compared.
      std::vector<Index> dirty;
      if (round % 2 == 1) {
        // One leaf changed, then cut until its node splits: the nodes above it hold fresh sums
        // while the slots further up do not.
        const LeafIndex l = leaves[rng() % leaves.size()];
        // A length of 12 allows 11 cuts of one integer each, the last one cutting a run of 2. The
        // node gains 11 children, and since a node splits at 12 it must split whatever it held
        // before.
        tree.get_elem_mut(l)->len = 12;
        tree.refresh_leaf(l, dirty);
        LeafIndex piece = l;
        for (int cut = 0; cut < 11; ++cut) {
          piece = *tree.split_leaf_if_needed(Cursor{piece, 1});
          leaves.push_back(piece);
        }
      }
      for (int k = 0; k < (round % 2 == 1 ? 0 : 300); ++k) {
        const LeafIndex l = leaves[rng() % leaves.size()];
        // A cut at offset 1 needs a length of at least 2 to fall strictly inside the run; only
        // then is there a right half to dereference.
        if (rng() % 4 == 0 && tree.get_elem(l)->len >= 2) {
          leaves.push_back(*tree.split_leaf_if_needed(Cursor{l, 1}));
          continue;
        }
        tree.get_elem_mut(l)->len = 1 + rng() % 9;
        tree.refresh_leaf(l, dirty);
      }
      tree.refresh_dirty(dirty);
      ASSERT_EQ(tree.check_invariants(), "") << "seed " << seed << " round " << round;
      // Summed from the elements themselves, so it does not depend on the caches it is compared
      // with.
      std::uint64_t total = 0;
      for (const Seg& r : tree) total += r.len;
      ASSERT_EQ(tree.root_cache(), total) << "seed " << seed << " round " << round;
    }
  }
}

}  // namespace btree_test
}  // namespace yerl
