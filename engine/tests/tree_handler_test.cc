// The tree handler: creates with chosen and jittered keys, re-spreads of equal keys, moves,
// refused cycles, deletes, re-creation, and attaching detached and attached trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/tree_handler.h"

namespace yerl {
namespace tree_handler_test {

const TreeParentId kRoot = TreeParentId::root();

// Members are built in declaration order, and that order matters: the tree's initialiser uses doc,
// and the callback held by sub appends to events, so events has to exist before sub. Destruction
// runs in reverse and drops sub first. The callback captures this, so a Fixture has to stay where
// it was built.
struct Fixture {
  YerlDoc doc;
  TreeHandler tree{BasicHandler::new_attached(ContainerID::new_root("t", ContainerType::Tree), doc)};
  std::vector<TreeDiffItem> events;
  Subscription sub = doc.subscribe_root([this](const DiffEvent& e) {
    for (const ContainerDiff* d : e.events) {
      // Metadata maps report through the same root subscription; as_tree() is null for those
      // diffs, which leaves just the tree items, in the order they arrived.
      if (const TreeDiff* t = d->diff.as_tree()) events.insert(events.end(), t->diff.begin(), t->diff.end());
    }
  });
  Fixture() { doc.start_auto_commit(); }

  TreeID create(const TreeParentId& parent, size_t index) {
    auto id = tree.create(parent, index);
    EXPECT_TRUE(id) << id.error().to_string();
    return *id;
  }
  // The key as hex text, two uppercase digits per byte, as "817F80" for the bytes 81 7F 80.
  // Comparing such strings gives the same order as comparing the bytes, because 0-9 sort before
  // A-F and each byte has the same width, so the tests can use EXPECT_LT on them.
  std::string key(TreeID id) const { return tree.get_position_by_tree_id(id)->to_string(); }
};

TEST(TreeHandlerTest, KeysOfNewNodes) {
  Fixture f;
  const TreeID a = f.create(kRoot, 0);
  EXPECT_EQ(f.key(a), "80");
  const TreeID b = f.create(kRoot, 1);
  const TreeID c = f.create(kRoot, 0);
  // The roots are c, a, b at this point, so index 1 is the gap after c.
  const TreeID d = f.create(kRoot, 1);  // between c and a
  EXPECT_EQ(*f.tree.children(kRoot), (std::vector<TreeID>{c, d, a, b}));
  EXPECT_LT(f.key(c), f.key(d));
  EXPECT_LT(f.key(d), f.key(a));
  EXPECT_LT(f.key(a), f.key(b));
  EXPECT_EQ(a, TreeID(f.doc.peer_id(), 0));  // a node is named after the op that created it

  // With positions required and switched off nothing is recorded.
  auto refused = f.doc.with_txn(
      [&](Transaction& txn) { return f.tree.create_with_txn(txn, kRoot, 0, WhenPositionsDisabled::Fail); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Movable Tree Error: Fractional index is not enabled, you should enable it first by "
            "`YerlTree::set_enable_fractional_index`");
  // Four creates made one op each, and none needed a re-spread, so the refused fifth left no
  // trace.
  EXPECT_EQ(f.doc.get_pending_txn_len(), 4u);
}

// Two separate documents run the same three creates and have to end with equal keys. The jitter
// therefore has to restart with each fresh state; a random source shared by the two rounds would
// make the second one differ.
TEST(TreeHandlerTest, JitteredKeysAreTheSameOnEveryFreshState) {
  std::vector<std::string> keys[2];
  for (auto& out : keys) {
    Fixture f;
    f.tree.set_fractional_index(true, 3);
    const TreeID first = f.create(kRoot, 0);
    out.push_back(f.key(first));
    out.push_back(f.key(f.create(kRoot, 1)));
    // Created third but placed second: index 1 now lies between the two earlier nodes. The sibling
    // order is therefore keys 0, 2, 1, which is the order compared at the end.
    out.push_back(f.key(f.create(kRoot, 1)));
    EXPECT_EQ(*f.tree.get_index_by_tree_id(first), 0u);
  }
  EXPECT_EQ(keys[0], keys[1]);
  ASSERT_EQ(keys[0][0].size(), 8u);  // the terminator and three random bytes
  EXPECT_EQ(keys[0][0].substr(0, 2), "80");
  EXPECT_LT(keys[0][0], keys[0][2]);
  EXPECT_LT(keys[0][2], keys[0][1]);
}

TEST(TreeHandlerTest, EqualNeighboursAreSpreadApart) {
  Fixture f;
  TreeID a, b;
  ASSERT_TRUE(f.doc.with_txn([&](Transaction& txn) -> vova::Result<void, YerlError> {
    // Positions are switched off here, so UseDefault gives both nodes the same default key instead
    // of one computed from the index. That is how the pair of equal neighbours comes about.
    VOVA_TRY(first, f.tree.create_with_txn(txn, kRoot, 0, WhenPositionsDisabled::UseDefault));
    VOVA_TRY(second, f.tree.create_with_txn(txn, kRoot, 1, WhenPositionsDisabled::UseDefault));
    a = first;
    b = second;
    return {};
  }));
  EXPECT_EQ(f.key(a), "80");
  EXPECT_EQ(f.key(b), "80");
  const uint32_t before = f.doc.get_pending_txn_len();
  // No key lies strictly between 80 and 80, so to place a node at index 1 the handler also has to
  // give b a larger key. a keeps its own.
  const TreeID n = f.create(kRoot, 1);
  EXPECT_EQ(f.doc.get_pending_txn_len(), before + 2);  // the create and B's move
  // 80 sorts before 817F80 on the first byte, and 817F80 before 8180 on the second, 7F against 80,
  // so a, n, b is the resulting order.
  EXPECT_EQ(f.key(n), "817F80");
  EXPECT_EQ(f.key(b), "8180");
  EXPECT_EQ(*f.tree.children(kRoot), (std::vector<TreeID>{a, n, b}));
  f.doc.commit();
  ASSERT_EQ(f.events.size(), 4u);
  const TreeMove* move = std::get_if<TreeMove>(&f.events[3].action);
  ASSERT_TRUE(move);
  EXPECT_EQ(f.events[3].target, b);
  // The move is reported after n's create has already pushed b from 1 to 2. b then changes its key
  // but not its place, so both indexes are 2.
  EXPECT_EQ(move->index, 2u);
  EXPECT_EQ(move->old_index, 2u);
}

TEST(TreeHandlerTest, MovesAndRefusedCycles) {
  Fixture f;
  const TreeID a = f.create(kRoot, 0);
  const TreeID b = f.create(kRoot, 1);
  const TreeID c = f.create(kRoot, 2);
  const TreeID child = f.create(TreeParentId::of_node(a), 0);
  // The commit delivers the create events, so it has to come before the clear; otherwise they
  // would turn up among the moves counted below.
  f.doc.commit();
  f.events.clear();

  // Within the parent to a later slot: the node leaves its old slot first.
  const FractionalIndex key_b = *f.tree.get_position_by_tree_id(b);
  const FractionalIndex key_c = *f.tree.get_position_by_tree_id(c);
  const FractionalIndex after_b = *FractionalIndex::make(&key_b, &key_c);
  // Two answers are nested here: the outer result holds an error or a value, and the bool inside
  // tells whether the node moved. A repeat of the same move succeeds with false and adds no event.
  ASSERT_TRUE(*f.tree.move_for_apply_diff(kRoot, after_b, a));
  EXPECT_EQ(*f.tree.children(kRoot), (std::vector<TreeID>{b, a, c}));
  EXPECT_FALSE(*f.tree.move_for_apply_diff(kRoot, after_b, a));  // already there
  f.doc.commit();
  ASSERT_EQ(f.events.size(), 1u);
  const TreeMove& move = std::get<TreeMove>(f.events[0].action);
  EXPECT_EQ(move.old_index, 0u);
  // The new index is counted with a already taken out: among b, c the slot between them is 1, not
  // 2.
  EXPECT_EQ(move.index, 1u);

  // A node under its own descendant is refused, and nothing is recorded.
  auto cycle = f.tree.move_for_apply_diff(TreeParentId::of_node(child), FractionalIndex(), a);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().to_string(), "Movable Tree Error: `Cycle move` occurs when moving tree nodes.");
  auto self = f.tree.move_for_apply_diff(TreeParentId::of_node(a), FractionalIndex(), a);
  ASSERT_FALSE(self);
  // The last commit emptied the transaction, so zero shows that neither refused move added an op.
  EXPECT_EQ(f.doc.get_pending_txn_len(), 0u);
  EXPECT_EQ(*f.tree.get_parent_of(child), TreeParentId::of_node(a));
}

TEST(TreeHandlerTest, DeletesAndRecreation) {
  Fixture f;
  const TreeID a = f.create(kRoot, 0);
  const TreeID child = f.create(TreeParentId::of_node(a), 0);
  const TreeID kept = f.create(TreeParentId::of_node(a), 1);
  const TreeID other = f.create(kRoot, 1);
  ASSERT_TRUE(f.tree.get_meta(child)->insert("name", YerlValue::string("c")));
  ASSERT_TRUE(f.tree.del(a));
  EXPECT_EQ(*f.tree.get_parent_of(a), TreeParentId::deleted());
  // child still has a as its parent; the deleted state is found by following its parents upwards.
  EXPECT_TRUE(*f.tree.lies_under_deleted(child));
  EXPECT_FALSE(*f.tree.lies_under_deleted(other));
  auto again = f.tree.del(a);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().to_string().find("is deleted or does not exist"), std::string::npos);
  // A descendant of a deleted node still has an index and is deleted with an op of its own.
  const uint32_t before = f.doc.get_pending_txn_len();
  ASSERT_TRUE(f.tree.del(child));
  EXPECT_EQ(f.doc.get_pending_txn_len(), before + 1);
  // Nothing moves under a deleted node.
  EXPECT_FALSE(*f.tree.move_for_apply_diff(TreeParentId::of_node(a), FractionalIndex(), other));
  EXPECT_EQ(f.doc.get_pending_txn_len(), before + 1);

  ASSERT_TRUE(*f.tree.recreate_for_apply_diff(kRoot, FractionalIndex(), a));
  EXPECT_EQ(*f.tree.get_parent_of(a), kRoot);
  EXPECT_EQ(*f.tree.get_parent_of(kept), TreeParentId::of_node(a));  // with the subtree it kept
  EXPECT_FALSE(*f.tree.lies_under_deleted(kept));
  // child was deleted by an op of its own, so bringing a back does not bring it back. kept was
  // hidden just through a and returns with it.
  EXPECT_TRUE(*f.tree.lies_under_deleted(child));
  EXPECT_FALSE(*f.tree.recreate_for_apply_diff(kRoot, FractionalIndex(), a));  // same parent
  auto missing = f.tree.get_meta(TreeID(9, 9));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string().rfind("Movable Tree Error: TreeID ", 0), 0u);
  EXPECT_NE(missing.error().to_string().find("doesn't exist"), std::string::npos);
  f.doc.commit();
  auto value = f.tree.get_value();
  ASSERT_TRUE(value);
  // The outer list holds the roots, here a and other; kept is nested inside a's entry.
  EXPECT_EQ(value->as_list()->size(), 2u);
}

TEST(TreeHandlerTest, AttachingADetachedTreeCopiesNodesBreadthFirst) {
  TreeHandler detached = TreeHandler::new_detached();
  const TreeID r1 = *detached.create(kRoot, 0);
  const TreeID r2 = *detached.create(kRoot, 1);
  const TreeID r1c = *detached.create(TreeParentId::of_node(r1), 0);
  const TreeID r2c = *detached.create(TreeParentId::of_node(r2), 0);
  // Created and deleted again before attaching, so the copy must leave it out: further down, the
  // second root has a single child.
  const TreeID gone = *detached.create(TreeParentId::of_node(r2), 1);
  ASSERT_TRUE(detached.del(gone));
  // Writing std::pair in the first entry fixes the element type of the list; the bare braces after
  // it convert to that type.
  for (auto [node, name] : {std::pair{r1, "r1"}, {r2, "r2"}, {r1c, "r1c"}, {r2c, "r2c"}}) {
    ASSERT_TRUE(detached.get_meta(node)->insert("name", YerlValue::string(name)));
  }
  EXPECT_EQ(r1, TreeID(kPeerIdMax, 0));
  // r1 has one child, so 0 and 1 are the indexes it would accept.
  auto bad = detached.create(TreeParentId::of_node(r1), 5);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(),
            "Movable Tree Error: The index(5) should be <= the length of children (1)");

  Fixture f;
  MapHandler root = MapHandler::root(f.doc, "m");
  auto attached = root.insert_container("tree", detached.to_handler());
  ASSERT_TRUE(attached) << attached.error().to_string();
  f.doc.commit();
  auto tree = TreeHandler::from_handler(*attached);
  ASSERT_TRUE(tree && tree->is_attached());
  // Op 0 placed the tree; then each node's create is followed by its metadata's key.
  const PeerID peer = f.doc.peer_id();
  const std::vector<TreeID> roots = *tree->children(kRoot);
  // Both roots are made before any child.
  ASSERT_EQ(roots, (std::vector<TreeID>{TreeID(peer, 1), TreeID(peer, 3)}));
  EXPECT_EQ(*tree->children(TreeParentId::of_node(roots[0])), (std::vector<TreeID>{TreeID(peer, 5)}));
  EXPECT_EQ(*tree->children(TreeParentId::of_node(roots[1])), (std::vector<TreeID>{TreeID(peer, 7)}));
  EXPECT_EQ(*tree->get_meta(TreeID(peer, 7))->get("name"),
            std::optional<YerlValue>(YerlValue::string("r2c")));
  // The detached handler keeps a link to the container it became, so its holder can get from the
  // old handler to the attached tree.
  ASSERT_TRUE(detached.to_handler().detached()->attached());
  EXPECT_EQ(detached.to_handler().detached()->attached()->id, tree->id());

  // An attached tree placed again is copied with new ids and copied metadata.
  auto copy = root.insert_container("copy", *attached);
  ASSERT_TRUE(copy);
  auto copied = TreeHandler::from_handler(*copy);
  const std::vector<TreeID> copied_roots = *copied->children(kRoot);
  ASSERT_EQ(copied_roots.size(), 2u);
  EXPECT_NE(copied_roots[0], roots[0]);
  EXPECT_EQ(*copied->get_meta(copied_roots[1])->get("name"),
            std::optional<YerlValue>(YerlValue::string("r2")));
  EXPECT_EQ(copied->children(TreeParentId::of_node(copied_roots[1]))->size(), 1u);
}

TEST(TreeHandlerTest, NodeIdsFollowTheirMetadataRemaps) {
  const TreeID node(5, 9);
  EXPECT_EQ(follow_tree_remap(node, {}), node);
  auto meta = [](PeerID p, Counter c) { return ContainerID::new_normal(ID(p, c), ContainerType::Map); };
  // A node's metadata map carries the node's own peer and counter, so a remap of maps is also a
  // remap of nodes. Here (5,9) goes to (6,1) and on to (7,2); the third pair is unrelated, and
  // (3,3) has no entry and stays as it is.
  ContainerRemap chain{{meta(5, 9), meta(6, 1)}, {meta(6, 1), meta(7, 2)}, {meta(1, 1), meta(2, 2)}};
  EXPECT_EQ(follow_tree_remap(node, chain), TreeID(7, 2));
  EXPECT_EQ(follow_tree_remap(TreeID(3, 3), chain), TreeID(3, 3));
  // Each id leads to the other, so following entries until none is left would never finish. The
  // result is not compared; what matters is that the call returns.
  ContainerRemap loop{{meta(5, 9), meta(6, 1)}, {meta(6, 1), meta(5, 9)}};
  (void)follow_tree_remap(node, loop);  // ends
}

// A copy of a tree a peer chained deep, as attaching it elsewhere makes, keeps every level.
TEST(TreeHandlerTest, CopiesATreeDeeperThanTheCallStack) {
  constexpr size_t kDepth = 20000;
  Fixture f;
  TreeParentId parent = kRoot;
  for (size_t i = 0; i < kDepth; ++i) parent = TreeParentId::of_node(f.create(parent, 0));
  // parent now names the deepest node. Its metadata is read again from the bottom of the copy,
  // which shows that the last level was copied with its contents.
  ASSERT_TRUE(f.tree.get_meta(parent.node)->insert("last", YerlValue::boolean(true)));
  auto copy = MapHandler::root(f.doc, "m").insert_container("copy", f.tree.to_handler());
  ASSERT_TRUE(copy) << copy.error().to_string();
  f.doc.commit();
  const TreeHandler copied = *TreeHandler::from_handler(*copy);
  size_t levels = 0;
  TreeParentId at = kRoot;
  // levels goes up after each completed step down, so it counts the nodes on the path; the loop
  // ends at the node with no children.
  for (;; ++levels) {
    auto below = copied.children(at);
    if (!below || below->empty()) break;
    ASSERT_EQ(below->size(), 1u);
    at = TreeParentId::of_node(below->front());
  }
  EXPECT_EQ(levels, kDepth);
  EXPECT_EQ(*copied.get_meta(at.node)->get("last"), YerlValue::boolean(true));
}

}  // namespace tree_handler_test
}  // namespace yerl
