/*
 * Checks the ordered list of a node's children and the tree state that keeps such lists. The list
 * is run beside a sorted vector through inserts and removals, in its small form and in its B-tree
 * form, and the two are compared. The state tests start from a small fixed tree, apply local ops
 * and imported or checked out deltas, and look at the resulting parents, indexes and reported
 * diffs. The last tests build chains tens of thousands of nodes deep, where a call frame per level
 * or a walk to the root per node would fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/op/op.h"
#include "engine/tree/node_children.h"
#include "engine/tree/tree_state.h"

namespace yerl {
namespace tree_state_test {

FractionalIndex index_key(std::vector<uint8_t> b) { return FractionalIndex::from_vec(std::move(b)); }

TEST(TreeChildren, MatchesASortedModelAcrossTheSwitchToTheTree) {
  // The fixed seed repeats the same steps on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  NodeChildren children;
  std::vector<std::pair<NodePosition, TreeID>> model;
  Counter next = 0;
  for (int step = 0; step < 400; ++step) {
    // Two steps in three insert, so the list outgrows its small form along the way. An empty model
    // has to insert, because the other branch takes a remainder by its size.
    if (model.empty() || rng() % 3 != 0) {
      // Few distinct key bytes so that ties fall to lamport, then peer; some keys are prefixes.
      std::vector<uint8_t> bytes{static_cast<uint8_t>(0x80 + rng() % 3)};
      if (rng() % 2) bytes.push_back(static_cast<uint8_t>(rng() % 2));
      // The lamport ranges of two steps do not overlap: step 5 draws from 20 to 23, step 6 from 24
      // to 27. No two positions are therefore equal, and the sorted model has exactly one right
      // order.
      NodePosition pos{index_key(bytes), IdLp(rng() % 3, static_cast<Lamport>(rng() % 4 + step * 4))};
      TreeID id(1, next++);
      children.insert_sorted(pos, id);
      model.emplace_back(pos, id);
      std::sort(model.begin(), model.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
      size_t i = rng() % model.size();
      children.remove_id(model[i].second);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      children.remove_id(TreeID(9, 9));  // absent: nothing happens
    }
    ASSERT_EQ(children.size(), model.size());
    // The size is compared after each step, but the full order, the index of each id and the
    // tree's own consistency just on every 13th, to keep the test quick. check_tree() returns an
    // empty string when it finds nothing wrong.
    if (step % 13 == 0) {
      std::vector<TreeID> expect;
      for (const auto& [_, id] : model) expect.push_back(id);
      ASSERT_EQ(children.ids(), expect);
      for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(children.index_of(model[i].second), i);
      ASSERT_EQ(children.check_tree(), "");
    }
  }
  EXPECT_TRUE(children.is_tree());
}

// The B-tree form descends by the subtrees' smallest and largest positions, so its caches must
// keep those ends through insertions before the first, after the last and removals of either.
TEST(TreeChildren, TreeFormFindsEveryPlaceByPosition) {
  NodeChildren children;
  std::vector<NodePosition> model;
  // Puts the same position into the list and the model. The model stores positions without ids and
  // stays sorted by inserting at the lower bound.
  auto add = [&](NodePosition p, Counter id) {
    children.insert_sorted(p, TreeID(2, id));
    model.insert(std::lower_bound(model.begin(), model.end(), p), p);
  };
  // Alternately a new smallest and a new largest, with middles, over several levels of nodes.
  for (Counter i = 0; i < 300; ++i) {
    const Lamport l = static_cast<Lamport>(i);
    // Lamports fall here, 1000 then 997 then 994, so each insert goes before the first child.
    // Under the key 0x90 they rise, so each goes after the last, and 0x80 0x10 sorts between the
    // two groups.
    if (i % 3 == 0) add({index_key({0x80}), IdLp(1, 1000 - l)}, i);
    if (i % 3 == 1) add({index_key({0x90}), IdLp(1, l)}, i);
    if (i % 3 == 2) add({index_key({0x80, 0x10}), IdLp(static_cast<PeerID>(i % 5), l)}, i);
  }
  ASSERT_TRUE(children.is_tree());
  ASSERT_EQ(children.check_tree(), "");

  // The bytes alone put these outside the range of the children: 0x7f is below and 0xa0 above any
  // key used here, so neither can be found exactly.
  const NodePosition below{index_key({0x7f}), IdLp(0, 0)}, above{index_key({0xa0}), IdLp(0, 0)};
  // Run once on the full list and once after the removals. A failing ASSERT inside returns from
  // the lambda, not from the test.
  auto check_places = [&] {
    ASSERT_EQ(children.size(), model.size());
    auto low = children.query_by_position(below);
    ASSERT_TRUE(low);
    EXPECT_FALSE(low->after);
    EXPECT_FALSE(low->found);
    auto first = children.query_by_position(model.front());
    ASSERT_TRUE(first && first->found);
    // A position before the first child has to lead to the leaf that holds the first child, and
    // further down one past the last child to the leaf of the last.
    EXPECT_EQ(first->leaf, low->leaf);
    auto high = children.query_by_position(above);
    ASSERT_TRUE(high);
    EXPECT_TRUE(high->after);
    EXPECT_FALSE(high->found);
    auto last = children.query_by_position(model.back());
    ASSERT_TRUE(last && last->found);
    EXPECT_EQ(last->leaf, high->leaf);
    // lower_bound counts the children before a position, so it is 0 below the range and the full
    // size above it.
    EXPECT_EQ(children.lower_bound(below), 0u);
    EXPECT_EQ(children.lower_bound(above), model.size());
    for (size_t i = 0; i < model.size(); i += 7) {
      EXPECT_EQ(children.lower_bound(model[i]), i);
      EXPECT_TRUE(children.query_by_position(model[i])->found);
      NodePosition between = model[i];
      // Bytes and lamport stay equal, so the peer decides; the peers used here are below 5, and
      // adding 1000 puts the position after model[i]. The condition below skips the check should a
      // neighbour fall in between.
      between.idlp = IdLp(between.idlp.peer + 1000, between.idlp.lamport);  // just after model[i]
      if (i + 1 < model.size() && between < model[i + 1]) {
        EXPECT_EQ(children.lower_bound(between), i + 1);
        EXPECT_FALSE(children.query_by_position(between)->found);
      }
    }
  };
  check_places();
  // Take away the ends and most of the rest; the ranges above must follow.
  for (Counter i = 0; i < 300; i += 2) {
    std::vector<TreeID> ids = children.ids();
    if (ids.size() <= 3) break;
    // i grows by 2, so i % 4 switches between 0 and 2 and takes the first and the last child in
    // turn. Those are the removals that force the cached ends to move inwards.
    const TreeID gone = i % 4 == 0 ? ids.front() : ids.back();
    // The index has to be read before the removal, since the id is unknown afterwards and the
    // model can be searched just by position.
    const size_t at = *children.index_of(gone);
    children.remove_id(gone);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    ASSERT_EQ(children.check_tree(), "") << "after removing " << i;
  }
  check_places();
}

TEST(TreeChildren, SeventeenthChildSwitchesFormAndKeepsOrder) {
  NodeChildren children;
  // Lamports run from 100 down to 85 at equal bytes, so each new child goes to the front and the
  // order ends up the reverse of insertion.
  for (Counter i = 0; i < 16; ++i)
    children.insert_sorted({FractionalIndex(), IdLp(1, 100 - i)}, TreeID(1, i));
  EXPECT_FALSE(children.is_tree());
  std::vector<TreeID> before = children.ids();
  // This key sorts behind the other sixteen, so the expected order is the old one with the new id
  // at the end. It is the insert that changes the form.
  children.insert_sorted({index_key({0x90}), IdLp(1, 0)}, TreeID(1, 16));
  EXPECT_TRUE(children.is_tree());
  before.push_back(TreeID(1, 16));
  EXPECT_EQ(children.ids(), before);
  EXPECT_EQ(children.ids().front(), TreeID(1, 15));  // lowest lamport first at equal bytes
}

// Counter and lamport are the same number here, so a test sets the age of an op with one argument.
IdFull op_at(Lamport l, PeerID p = 1) { return IdFull(p, static_cast<Counter>(l), l); }
const TreeParentId kStateRoot = TreeParentId::root();
TreeParentId under_node(TreeID id) { return TreeParentId::of_node(id); }

// root -> a -> b, root -> c
struct SmallTree : ::testing::Test {
  TreeState tree{ContainerIdx(), 1};
  TreeID a{1, 0}, b{1, 1}, c{1, 2};
  // The fixture is built anew for each test, so changes do not carry over. Parents are made before
  // their children, since a move under an unknown node is refused. A failed ASSERT here keeps the
  // test body from running.
  void SetUp() override {
    ASSERT_TRUE(tree.mov(a, kStateRoot, op_at(1), index_key({0x80}), true));
    ASSERT_TRUE(tree.mov(b, under_node(a), op_at(2), index_key({0x80}), true));
    ASSERT_TRUE(tree.mov(c, kStateRoot, op_at(3), index_key({0x81, 0x80}), true));
  }
};

TEST_F(SmallTree, LocalMovesRefuseCyclesAndUnknownParentsWithoutChangingAnything) {
  auto self = tree.mov(a, under_node(a), op_at(4), std::nullopt, true);
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().to_string(), "Movable Tree Error: `Cycle move` occurs when moving tree nodes.");
  // b is a child of a, so this would close a loop through both nodes.
  EXPECT_FALSE(tree.mov(a, under_node(b), op_at(5), std::nullopt, true));
  auto lost = tree.mov(c, under_node(TreeID(7, 7)), op_at(6), std::nullopt, true);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().is<YerlError::TreeError>());
  // The error names the missing parent, not the node that was to be moved.
  EXPECT_EQ(lost.error().get<YerlError::TreeError>().error.get<YerlTreeError::TreeNodeParentNotFound>().id,
            TreeID(7, 7));
  EXPECT_EQ(tree.node(a)->parent, kStateRoot);
  EXPECT_EQ(tree.node(b)->parent, under_node(a));
  EXPECT_EQ(tree.children(kStateRoot)->ids(), (std::vector<TreeID>{a, c}));
  EXPECT_TRUE(tree.mov(c, TreeParentId::deleted(), op_at(7), std::nullopt, true));
  EXPECT_FALSE(tree.is_ancestor_of(TreeID(5, 5), kStateRoot));
}

TEST_F(SmallTree, DeleteHidesTheSubtreeAndReportsTheMetaMap) {
  TreeOp del{TreeOp::Kind::Delete, a, std::nullopt, {}};
  auto removed = tree.apply_local_op(del, op_at(4));
  ASSERT_TRUE(removed);
  // Just the map of the node named in the op is listed. b is hidden too, but its map is not
  // reported. The map's id has the peer and counter of the node.
  EXPECT_EQ(*removed, std::vector<ContainerID>{ContainerID::new_normal(ID(1, 0), ContainerType::Map)});
  EXPECT_EQ(tree.node(a)->parent, TreeParentId::deleted());
  // A deleted node has no index, while b keeps its place 0 among a's children. Having an index
  // therefore does not mean that a node is visible, and is_node_deleted has to be asked as well.
  EXPECT_FALSE(tree.get_index_by_tree_id(a));
  EXPECT_EQ(tree.get_index_by_tree_id(b), 0u);  // still under a
  EXPECT_TRUE(tree.is_node_deleted(b));
  EXPECT_FALSE(tree.get_child_index(tree_meta_container(b)));
  EXPECT_EQ(tree.get_child_index(tree_meta_container(c)), c);
  const YerlValue v = tree.get_value();
  ASSERT_EQ(v.as_list()->size(), 1u);
  const YerlMap& m = v.as_list()->items()[0].as_map()->entries();
  // The text is counter@peer, so node c, with peer 1 and counter 2, reads "2@1". Its index drops
  // from 1 to 0 because a no longer counts.
  EXPECT_EQ(m.at("id"), YerlValue::string("2@1"));
  EXPECT_TRUE(m.at("parent").is_null());
  EXPECT_EQ(m.at("index"), YerlValue::i64(0));
  EXPECT_EQ(m.at("fractional_index"), YerlValue::string("8180"));
}

TEST_F(SmallTree, ListingsWalkLevelsAndSiblingGroups) {
  std::vector<TreeNode> bfs = tree.bfs_nodes_under(kStateRoot);
  ASSERT_EQ(bfs.size(), 3u);
  // Level by level: both roots first, then b, although b belongs to the first root.
  EXPECT_EQ(bfs[0].id, a);
  EXPECT_EQ(bfs[1].id, c);
  EXPECT_EQ(bfs[1].index, 1u);
  EXPECT_EQ(bfs[2].id, b);
  EXPECT_EQ(bfs[2].parent, under_node(a));
  std::vector<TreeNode> groups;
  tree.collect_nodes_under(kStateRoot, groups);
  EXPECT_EQ(groups[2].id, b);
  // to_diff: parents before children, index counted per parent.
  Diff d = tree.to_diff();
  const auto& items = d.as_tree()->diff;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<TreeCreate>(items[1].action).index, 1u);
  EXPECT_EQ(std::get<TreeCreate>(items[2].action).index, 0u);
  EXPECT_EQ(std::get<TreeCreate>(items[2].action).parent, under_node(a));
}

TEST_F(SmallTree, ImportSkipsCyclicMovesAndReportsRevivalsAsCreates) {
  // The op comes from peer 2, as an import would bring it. A local move like this is an error, but
  // an import passes over it, leaving the diff empty and the node where it was.
  TreeDelta cyclic{
      {TreeDeltaItem{a, TreeDeltaItem::Action::Move, under_node(b), index_key({0x80}), op_at(9, 2)}}};
  Diff none = tree.apply_diff_and_convert(cyclic, DiffMode::Import);
  EXPECT_TRUE(none.as_tree()->diff.empty());
  EXPECT_EQ(tree.node(a)->parent, kStateRoot);

  TreeDelta del{
      {TreeDeltaItem{c, TreeDeltaItem::Action::Delete, TreeParentId::deleted(), std::nullopt, op_at(10, 2)}}};
  Diff gone = tree.apply_diff_and_convert(del, DiffMode::Import);
  ASSERT_EQ(gone.as_tree()->diff.size(), 1u);
  // The old index is the place before the delete, second after a.
  EXPECT_EQ(std::get<TreeDelete>(gone.as_tree()->diff[0].action).old_index, 1u);

  TreeDelta back{
      {TreeDeltaItem{c, TreeDeltaItem::Action::Move, under_node(a), index_key({0x90}), op_at(11, 2)}}};
  Diff revived = tree.apply_diff_and_convert(back, DiffMode::Import);
  ASSERT_EQ(revived.as_tree()->diff.size(), 1u);
  // The delta says Move, but c was not visible before it, so the diff reports a create. Its index
  // is 1, since b's key 0x80 sorts before 0x90.
  const auto* create = std::get_if<TreeCreate>(&revived.as_tree()->diff[0].action);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->index, 1u);

  // UnCreate takes the node out of the state altogether, as going back before its creation
  // requires. After a Delete the node would still be known, with the deleted parent.
  TreeDelta un{{TreeDeltaItem{b, TreeDeltaItem::Action::UnCreate, kStateRoot, std::nullopt, op_at(12, 2)}}};
  Diff uncreated = tree.apply_diff_and_convert(un, DiffMode::Checkout);
  ASSERT_EQ(uncreated.as_tree()->diff.size(), 1u);
  EXPECT_FALSE(tree.contains(b));
  EXPECT_EQ(tree.children(under_node(a))->ids(), std::vector<TreeID>{c});
}

// A peer's chain of nodes, each created under the one before, taken in as an import: whether each
// node's parent is deleted is found in parent steps linear in the depth, and deleting the top and
// bringing it back is seen by every node below it.
TEST(TreeDeepChain, ImportsAChainInLinearSteps) {
  constexpr Counter kDepth = 20000;
  TreeState tree{ContainerIdx(), 1};
  TreeDelta chain;
  TreeParentId parent = kStateRoot;
  for (Counter i = 0; i < kDepth; ++i) {
    // The items run from the top down, so each parent is in the state by the time its child
    // arrives.
    chain.diff.push_back(TreeDeltaItem{TreeID(1, i), TreeDeltaItem::Action::Create, parent, index_key({0x80}),
                                       op_at(static_cast<Lamport>(i))});
    parent = under_node(TreeID(1, i));
  }
  const TreeID top(1, 0);
  const TreeID deepest(1, kDepth - 1);
  EXPECT_EQ(tree.apply_diff_and_convert(chain, DiffMode::Import).as_tree()->diff.size(), size_t{kDepth});
  EXPECT_FALSE(tree.is_node_deleted(deepest));

  TreeDelta del{{TreeDeltaItem{top, TreeDeltaItem::Action::Delete, TreeParentId::deleted(), std::nullopt,
                               op_at(kDepth)}}};
  // One item covers the whole delete: the nodes below keep their parents and are not reported one
  // by one, though the deepest now counts as deleted.
  EXPECT_EQ(tree.apply_diff_and_convert(del, DiffMode::Import).as_tree()->diff.size(), 1u);
  EXPECT_TRUE(tree.is_node_deleted(deepest));
  EXPECT_FALSE(tree.get_child_index(ContainerID::new_normal(deepest.id(), ContainerType::Map)));

  TreeDelta back{
      {TreeDeltaItem{top, TreeDeltaItem::Action::Move, kStateRoot, index_key({0x80}), op_at(kDepth + 1)}}};
  Diff revived = tree.apply_diff_and_convert(back, DiffMode::Import);
  ASSERT_EQ(revived.as_tree()->diff.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<TreeCreate>(revived.as_tree()->diff[0].action));
  EXPECT_FALSE(tree.is_node_deleted(deepest));
  // Anything remembered from the time of the delete must not survive the return of the top node,
  // or the deepest one would still be taken for hidden.
  EXPECT_EQ(tree.get_child_index(ContainerID::new_normal(deepest.id(), ContainerType::Map)), deepest);
  // The count covers the import, the delete and the return together, at most 160000 steps. Walking
  // to the root for each node would need about 200 million for the import alone.
  EXPECT_LE(tree.parent_steps(), uint64_t{8} * kDepth);
}

// A peer can chain every node under the one before; reading and freeing such a tree must not
// need a call frame per level.
TEST(TreeDeepChain, ReadsAndFreesAChainDeeperThanTheCallStack) {
  constexpr Counter kDepth = 30000;
  TreeState tree{ContainerIdx(), 1};
  TreeParentId parent = kStateRoot;
  for (Counter i = 0; i < kDepth; ++i) {
    tree.push_node(TreeID(1, i), parent, op_at(static_cast<Lamport>(i)), index_key({0x80}));
    parent = under_node(TreeID(1, i));
  }

  std::vector<TreeNode> flat;
  tree.collect_nodes_under(kStateRoot, flat);
  ASSERT_EQ(flat.size(), static_cast<size_t>(kDepth));
  // In a chain each sibling group has one node, so the last entry listed is the deepest.
  EXPECT_EQ(flat.back().id, TreeID(1, kDepth - 1));
  EXPECT_EQ(flat.back().parent, under_node(TreeID(1, kDepth - 2)));

  {
    // Built inside its own block so that the nested nodes are freed at the closing brace, which
    // makes the release at full depth part of the test.
    const std::vector<TreeNodeWithChildren> nested = tree.get_all_hierarchy_nodes_under(kStateRoot);
    const TreeNodeWithChildren* n = &nested.at(0);
    // Starts at 1 because n already stands on the top node.
    Counter levels = 1;
    while (!n->children.empty()) {
      n = &n->children[0];
      ++levels;
    }
    EXPECT_EQ(levels, kDepth);
    EXPECT_EQ(n->id, TreeID(1, kDepth - 1));
  }

  const YerlValue value = tree.get_value();
  const YerlValue* node = &value.as_list()->items().at(0);
  Counter levels = 1;
  // The deepest node has a "children" entry too, with an empty list, and that is what ends the
  // loop.
  while (!node->as_map()->entries().at("children").as_list()->items().empty()) {
    node = &node->as_map()->entries().at("children").as_list()->items()[0];
    ++levels;
  }
  EXPECT_EQ(levels, kDepth);
  EXPECT_EQ(node->as_map()->entries().at("id"), YerlValue::string(to_string(TreeID(1, kDepth - 1))));

  // Equality and the readable form walk the whole depth of two separately built values.
  const YerlValue again = tree.get_value();
  EXPECT_TRUE(value == again);
  // The extra node hangs from the very bottom, so a comparison has to go down the whole chain
  // before it meets a difference.
  tree.push_node(TreeID(2, 0), under_node(TreeID(1, kDepth - 1)), op_at(kDepth), index_key({0x80}));
  EXPECT_FALSE(value == tree.get_value());
  const std::string text = debug_string(value);
  EXPECT_EQ(text.rfind("[{\"children\": [{\"children\": [", 0), 0u);
  // The text closes with the top node's fields, and its parent is null because it sits directly
  // under the root. The compared ending is 16 characters long.
  EXPECT_EQ(text.substr(text.size() - 16), "\"parent\": null}]");
}

}  // namespace tree_state_test
}  // namespace yerl
