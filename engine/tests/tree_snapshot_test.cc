/*
 * Checks that a tree state survives being written as a snapshot and read back, and that malformed
 * snapshots are refused with an exact error text. Well-formed input comes from building a
 * TreeState and encoding it. Malformed input is put together column by column, which lets a test
 * describe rows with bad indexes, cycles or duplicates. The hand-written columns have to keep the
 * order in which the decoder reads them, so a change to the format has to be carried into these
 * helpers too.
 */
#include "engine/tree/tree_snapshot.h"

#include <gtest/gtest.h>

#include "engine/change/block_codec.h"
#include "engine/codec/column_io.h"
#include "engine/codec/state_fields.h"

namespace yerl {
namespace tree_snapshot_test {

FractionalIndex key(std::vector<uint8_t> b) { return FractionalIndex::from_vec(std::move(b)); }
// The lamport is the counter plus 10, so that a decoder mixing up the two would be noticed: op(3,
// 2) has counter 3 and lamport 13.
IdFull op(Counter c, PeerID peer = 1) { return IdFull(peer, c, static_cast<Lamport>(c + 10)); }
const TreeParentId kSnapshotRoot{TreeParentId::Kind::Root, {}};
TreeParentId under(TreeID id) { return TreeParentId::of_node(id); }

Bytes encode(const TreeState& t) {
  Bytes out;
  encode_tree_snapshot(t, out);
  return out;
}

TEST(TreeSnapshot, RoundTripKeepsHierarchyOrderAndDeletedNodes) {
  TreeState tree(ContainerIdx{}, 1);
  const TreeID a(1, 0), b(2, 0), c(1, 1), d(2, 1);
  ASSERT_TRUE(tree.mov(a, kSnapshotRoot, op(0), key({0x80}), true));
  ASSERT_TRUE(tree.mov(b, kSnapshotRoot, op(1, 2), key({0x80}), true));  // same position, ordered by id
  ASSERT_TRUE(tree.mov(c, under(b), op(2), key({0x40}), true));
  ASSERT_TRUE(tree.mov(d, under(c), op(3, 2), key({0x80, 0x10}), true));
  // A delete is a move to the Deleted parent, with no position. The node stays in the state and
  // has to be written out too.
  ASSERT_TRUE(tree.mov(a, TreeParentId{TreeParentId::Kind::Deleted, {}}, op(4), std::nullopt, true));
  const Bytes bytes = encode(tree);
  auto back = decode_tree_snapshot(ContainerIdx{}, 1, bytes);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  // The value leaves out deleted nodes, so a needs a check of its own. Encoding the decoded state
  // again and comparing bytes covers whatever else the snapshot stores.
  EXPECT_EQ(back->get_value(), tree.get_value());
  EXPECT_TRUE(back->is_node_deleted(a));
  EXPECT_EQ(back->node(d)->last_move_op.lamport, 13u);
  EXPECT_EQ(encode(*back), bytes);

  auto empty = decode_tree_snapshot(ContainerIdx{}, 1, encode(TreeState(ContainerIdx{}, 1)));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->is_state_empty());
}

// One node of a hand-made snapshot. In parent, 0 is the root and 2 + i is the node in row i;
// position is an index into the separate list of positions, so rows can share one.
struct Row {
  uint64_t parent;
  uint64_t position;
  Counter move_counter;
};
// Nodes (1, i) with the given rows and positions.
Bytes tree_part(const std::vector<Row>& rows, const std::vector<Bytes>& positions) {
  Bytes out;
  encode_peer_table({1}, out);
  // The peer table has a single entry, so index 0 names peer 1 in each row.
  std::vector<uint64_t> zeros(rows.size(), 0), parent, pos;
  std::vector<int32_t> counters, moves, offsets(rows.size(), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    counters.push_back(static_cast<int32_t>(i));
    parent.push_back(rows[i].parent);
    pos.push_back(rows[i].position);
    moves.push_back(rows[i].move_counter);
  }
  put_uvarint(out, 4);
  put_uvarint(out, 2);
  DeltaRleColumn::serialize(out, zeros);
  DeltaRleColumn::serialize(out, counters);
  put_uvarint(out, 5);
  DeltaRleColumn::serialize(out, parent);
  DeltaRleColumn::serialize(out, zeros);
  DeltaRleColumn::serialize(out, moves);
  DeltaRleColumn::serialize(out, offsets);
  PlainColumn::serialize(out, pos);
  put_column(out, encode_positions(positions));
  // The last column is left empty.
  put_column(out, ByteSpan());
  return out;
}

// A peer's chain of nodes each under the one before is read back with each node's walk to the root
// checked once: at this depth a walk to the root per node would take many minutes.
TEST(TreeSnapshot, ADeepChainDecodesAndAChainEndingInACycleIsRefused) {
  constexpr Counter kDepth = 100000;
  TreeState tree(ContainerIdx{}, 1);
  TreeParentId parent = kSnapshotRoot;
  for (Counter i = 0; i < kDepth; ++i) {
    tree.push_node(TreeID(1, i), parent, op(i), key({0x80}));
    parent = under(TreeID(1, i));
  }
  auto back = decode_tree_snapshot(ContainerIdx{}, 1, encode(tree));
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(back->nodes().size(), size_t{kDepth});
  EXPECT_EQ(back->node(TreeID(1, kDepth - 1))->parent, under(TreeID(1, kDepth - 2)));
  EXPECT_FALSE(back->is_node_deleted(TreeID(1, kDepth - 1)));

  // A chain under the root beside two nodes under each other with a chain hanging from them.
  constexpr uint64_t kNode = 2;  // a parent column's first node index
  constexpr Counter kHalf = 1000;
  std::vector<Row> rows;
  // Row 0 needs the special case, since the formula would give it 1 instead of the root's 0. Row 5
  // gets 2 + 5 - 1 = 6, which is node 4.
  for (Counter i = 0; i < kHalf; ++i) rows.push_back({i ? kNode + i - 1 : 0, 0, i});
  // Node 1000 gets parent index 1003, node 1001, and that one gets 1002, node 1000, so the two
  // point at each other.
  rows.push_back({kNode + kHalf + 1, 0, kHalf});
  rows.push_back({kNode + kHalf, 0, kHalf + 1});
  // The first of these, node 1002, hangs from node 1001. A walk up from here ends in the pair and
  // never reaches the root, though no node of this tail is part of the cycle itself.
  for (Counter i = kHalf + 2; i < 2 * kHalf; ++i) rows.push_back({kNode + i - 1, 0, i});
  auto cyclic = decode_tree_snapshot(ContainerIdx{}, 1, tree_part(rows, {{0x80}}));
  ASSERT_FALSE(cyclic.ok());
  EXPECT_EQ(cyclic.error().to_string(),
            "Decode error: (Decode tree state failed: invalid node: Movable Tree Error: `Cycle move` occurs "
            "when moving tree nodes.)");
}

TEST(TreeSnapshot, DecodingChecksRows) {
  const std::vector<Bytes> positions = {{0x40}, {0x80}};
  // Siblings listed in descending order are sorted.
  auto sorted =
      decode_tree_snapshot(ContainerIdx{}, 1, tree_part({{0, 1, 0}, {0, 0, 1}, {2, 0, 2}}, positions));
  ASSERT_TRUE(sorted.ok()) << sorted.error().to_string();
  EXPECT_EQ(sorted->children(kSnapshotRoot)->size(), 2u);
  // Parent index 2 means the node in row 0, whatever its place among the siblings: node 0 has
  // position 0x80 and sorts after node 1 with 0x40.
  EXPECT_EQ(sorted->node(TreeID(1, 2))->parent, under(TreeID(1, 0)));

  struct Case {
    const char* name;
    std::vector<Row> rows;
    const char* text;
  };
  // The indexes are the first ones out of range: two rows allow parents up to 3, and two positions
  // allow 0 and 1. The duplicate pair agrees in parent, position and last move, so nothing is left
  // to order it by. In the cycle, row 0 names node 1 and row 1 names node 0.
  const Case cases[] = {
      {"parent index", {{0, 0, 0}, {4, 0, 1}}, "parent index out of range"},
      {"position index", {{0, 2, 0}}, "fractional index out of range"},
      {"duplicate sibling", {{0, 0, 5}, {0, 0, 5}}, "duplicate sibling position"},
      {"cycle",
       {{3, 0, 0}, {2, 0, 1}},
       "invalid node: Movable Tree Error: `Cycle move` occurs when moving tree nodes."},
      {"negative move counter", {{0, 0, -1}}, "negative counter"},
  };
  for (const Case& c : cases) {
    auto r = decode_tree_snapshot(ContainerIdx{}, 1, tree_part(c.rows, positions));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().to_string(), std::string("Decode error: (Decode tree state failed: ") + c.text + ")")
        << c.name;
  }
}

// A nodes column that does not decode is named on standard error as any record's column is, and
// the error is the record's metadata error with the codec's text.
TEST(TreeSnapshot, UnreadableColumnIsReported) {
  // The same layout as tree_part gives for one row, written out here because the parent column has
  // to hold raw bytes that serialize would not produce.
  Bytes part;
  encode_peer_table({1}, part);
  put_uvarint(part, 4);
  put_uvarint(part, 2);
  DeltaRleColumn::serialize(part, std::vector<uint64_t>{0});
  DeltaRleColumn::serialize(part, std::vector<int32_t>{0});
  put_uvarint(part, 5);
  put_column(part, Bytes{0x00});  // the parent column: a run header of 0
  DeltaRleColumn::serialize(part, std::vector<uint64_t>{0});
  DeltaRleColumn::serialize(part, std::vector<int32_t>{0});
  DeltaRleColumn::serialize(part, std::vector<int32_t>{0});
  PlainColumn::serialize(part, std::vector<uint64_t>{0});
  put_column(part, encode_positions({Bytes{0x80}}));
  put_column(part, ByteSpan());
  testing::internal::CaptureStderr();
  auto r = decode_tree_snapshot(ContainerIdx{}, 1, part);
  // Reading the captured text also ends the capture. It comes before the first ASSERT so that an
  // early return cannot leave standard error redirected.
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(logged, "Column Deserialize Error: `Invalid count` during rle decoding\n");
  EXPECT_NE(r.error().to_string().find("Decode tree state failed: invalid metadata: "), std::string::npos);
  EXPECT_NE(r.error().to_string().find("`Invalid count` during rle decoding"), std::string::npos);
}

}  // namespace tree_snapshot_test
}  // namespace yerl
