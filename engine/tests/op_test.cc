/*
 * Exercises single ops and delete spans: joining neighbours, cutting out a part, estimating stored
 * size and finding the containers an op creates. The tests build ops by hand, with an arena behind
 * them where text or values must be stored, then compare the resulting payloads field by field.
 * Deletions are compared in a signed form, where the sign of the length gives the direction and
 * the target id is the lowest one in either direction. Ranges are half open throughout, so
 * slice(1, 3) holds the atoms at offsets 1 and 2.
 */
#include <gtest/gtest.h>

#include "engine/op/op.h"
#include "engine/op/shared_arena.h"

namespace yerl {
namespace op_test {

const ContainerIdx kText = ContainerIdx::from_index_and_type(0, ContainerType::Text);

// The target peer is fixed at 1, so a span on another peer has to be written out by hand. With a
// negative `len`, `pos` is where the run began and `target` is still the lowest id: del(5, -3, 10)
// covers targets 10, 11 and 12.
DeleteSpanWithId del(int64_t pos, int64_t len, Counter target) {
  return {ID(1, target), DeleteSpan{pos, len}};
}

// Pushes ops as a change does: merging each into the last when it continues it.
std::vector<Op> push_all(const std::vector<Op>& ops) {
  std::vector<Op> out;
  for (const Op& op : ops) {
    // An op is compared with the last output only, so two ops that would join stay apart if
    // another op lies between them. merge runs only after is_mergable has agreed.
    if (!out.empty() && out.back().is_mergable(op)) {
      out.back().merge(op);
    } else {
      out.push_back(op);
    }
  }
  return out;
}

TEST(Op, TypedCharactersJoinIntoOneInsert) {
  SharedArena arena;
  std::vector<Op> ops;
  for (int i = 0; i < 3; ++i) {
    const ArenaText t = arena.alloc_str_with_slice("x");
    // Position, counter and arena start each advance by one per character, so each insert begins
    // where the one before it ended.
    ops.emplace_back(TextInsert{t.slice, t.unicode_start, 1, static_cast<uint32_t>(i)}, i, kText);
  }
  const ArenaText far = arena.alloc_str_with_slice("y");
  // The counter still follows on, but position 10 does not continue the run, which ends at 3. The
  // position keeps this insert apart.
  ops.emplace_back(TextInsert{far.slice, far.unicode_start, 1, 10}, 3, kText);
  const std::vector<Op> merged = push_all(ops);
  ASSERT_EQ(merged.size(), 2u);
  const auto& insert = merged[0].content.list().get<TextInsert>();
  EXPECT_EQ(insert.unicode_len, 3u);
  EXPECT_EQ(insert.slice.len(), 3u);
}

TEST(Op, DeletionRunsJoinAndSlice) {
  // Backspaces at 5, 4, 3 over targets 12, 11, 10.
  std::vector<Op> back =
      push_all({Op(ListDelete{del(5, 1, 12)}, 0, kText), Op(ListDelete{del(4, 1, 11)}, 1, kText),
                Op(ListDelete{del(3, 1, 10)}, 2, kText)});
  ASSERT_EQ(back.size(), 1u);
  // The joined run keeps the first position, 5, and takes the last target, 10, because each
  // backspace moves one step down in both.
  EXPECT_EQ(back[0].content.list().get<ListDelete>().span, del(5, -3, 10));
  // Atom 1 of a backward run lies one position and one target below the first: 5 - 1 = 4 and 12 -
  // 1 = 11. The length stays negative even for a single atom.
  EXPECT_EQ(back[0].slice(1, 2).content.list().get<ListDelete>().span, del(4, -1, 11));
  EXPECT_EQ(back[0].slice(1, 2).counter, 1);

  // Forward deletes at 5 over targets 20, 21, 22.
  std::vector<Op> forward =
      push_all({Op(ListDelete{del(5, 1, 20)}, 0, kText), Op(ListDelete{del(5, 1, 21)}, 1, kText),
                Op(ListDelete{del(5, 1, 22)}, 2, kText)});
  ASSERT_EQ(forward.size(), 1u);
  EXPECT_EQ(forward[0].content.list().get<ListDelete>().span, del(5, 3, 20));
  // In a forward run the position stays at 5, since the text after a deletion moves up to it. Only
  // the target advances, from 20 to 21.
  EXPECT_EQ(forward[0].slice(1, 3).content.list().get<ListDelete>().span, del(5, 2, 21));
}

TEST(Op, DeleteSpanMergeRules) {
  struct Case {
    DeleteSpanWithId a, b;
    bool merges;
    DeleteSpanWithId merged;
  };
  // A forward run needs the same position and a target that follows its last one; a backward run
  // needs the position it has reached and targets just below its own. For del(6, -3, 7) + del(3,
  // 1, 6), 6 - 3 = 3 and 6 + 1 = 7, so both ends meet. A span of length 1 has no fixed direction
  // and takes that of its partner. The refusals are opposite directions, a target gap (9 after 7)
  // and another peer.
  const std::vector<Case> cases = {
      {del(3, 1, 7), del(3, 1, 8), true, del(3, 2, 7)},
      {del(3, 1, 7), del(2, 1, 6), true, del(3, -2, 6)},
      {del(3, 1, 7), del(3, 4, 8), true, del(3, 5, 7)},
      {del(3, 1, 7), del(2, -2, 5), true, del(3, -3, 5)},
      {del(3, 4, 7), del(3, 1, 11), true, del(3, 5, 7)},
      {del(6, -3, 7), del(3, 1, 6), true, del(6, -4, 6)},
      {del(3, 4, 7), del(3, 2, 11), true, del(3, 6, 7)},
      {del(9, -3, 7), del(6, -2, 5), true, del(9, -5, 5)},
      {del(3, 4, 7), del(3, -2, 11), false, {}},
      {del(3, 1, 7), del(3, 1, 9), false, {}},
      {del(3, 1, 7), DeleteSpanWithId{ID(2, 8), DeleteSpan{3, 1}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.span.pos << "," << c.a.span.signed_len << " + " << c.b.span.pos
                                    << "," << c.b.span.signed_len);
    EXPECT_EQ(c.a.can_merge(c.b), c.merges);
    if (!c.merges) continue;
    // merge changes its left side in place, so it works on a copy of the constant case.
    DeleteSpanWithId m = c.a;
    m.merge(c.b);
    EXPECT_EQ(m, c.merged);
  }
}

TEST(Op, InsertSlicing) {
  // Range and position shift by the same offset: slice(3, 5) takes 4 + 3 = 7 to 4 + 5 = 9 and
  // moves position 2 to 5.
  const Op known(ListInsert{SliceRange{4, 14}, 2}, 100, kText);
  EXPECT_EQ(known.slice(3, 5).content.list().get<ListInsert>(), (ListInsert{SliceRange{7, 9}, 5}));
  const Op unknown(ListInsert{SliceRange{SliceRange::kUnknownStart, SliceRange::kUnknownStart + 10}, 0}, 0,
                   kText);
  // The cut op is kept in a variable because `cut` refers to its content. The start of an unknown
  // range is a marker, so slicing leaves it unchanged and shortens only the length, to 5 - 3 = 2.
  const Op sliced = unknown.slice(3, 5);
  const auto& cut = sliced.content.list().get<ListInsert>();
  EXPECT_EQ(cut.slice.start, SliceRange::kUnknownStart);
  EXPECT_EQ(cut.slice.atom_len(), 2u);
  // Unknown ranges merge by length alone.
  Op a = unknown;
  // The counter and position, both 10, continue the ten atoms of `unknown`, while the range starts
  // at the same marker again instead of at the end of the first range.
  const Op b(ListInsert{SliceRange{SliceRange::kUnknownStart, SliceRange::kUnknownStart + 4}, 10}, 10, kText);
  ASSERT_TRUE(a.is_mergable(b));
  a.merge(b);
  EXPECT_EQ(a.atom_len(), 14u);
}

TEST(Op, TextSlicingCutsAtCharacterBoundaries) {
  SharedArena arena;
  const ArenaText t = arena.alloc_str_with_slice("aé");  // one byte, then two
  const Op op(TextInsert{t.slice, t.unicode_start, 2, 7}, 0, kText);
  // Offsets count characters, not bytes: character 1 is the two bytes from byte 1 on. The unicode
  // start goes from 0 to 1 and the position from 7 to 8.
  const Op tail_op = op.slice(1, 2);
  const auto& tail = tail_op.content.list().get<TextInsert>();
  EXPECT_EQ(std::string(tail.slice.bytes()), "é");
  EXPECT_EQ(tail.unicode_start, 1u);
  EXPECT_EQ(tail.pos, 8u);
  const Op head_op = op.slice(0, 1);
  const auto& head = head_op.content.list().get<TextInsert>();
  EXPECT_EQ(std::string(head.slice.bytes()), "a");
}

TEST(Op, OnlyListInsertsTextInsertsAndDeletionsMerge) {
  const ContainerIdx map = ContainerIdx::from_index_and_type(1, ContainerType::Map);
  // Key, container and consecutive counters all match here, so it is the kind of op that prevents
  // the merge.
  const Op a(MapSet{InternalString("k"), YerlValue::i64(1)}, 0, map);
  const Op b(MapSet{InternalString("k"), YerlValue::i64(2)}, 1, map);
  EXPECT_FALSE(a.is_mergable(b));
  const Op s(StyleEnd{}, 0, kText);
  const Op t(StyleEnd{}, 1, kText);
  EXPECT_FALSE(s.is_mergable(t));
  // Inserts that continue each other but lie in different containers stay apart.
  const Op i(ListInsert{SliceRange{0, 2}, 0}, 0, kText);
  const Op j(ListInsert{SliceRange{2, 3}, 2}, 2, map);
  EXPECT_FALSE(i.is_mergable(j));
}

TEST(Op, RichOpStampsItsFirstAtomInside) {
  // The op starts at counter 10 and lamport 40, and the last two values select its atoms 2 to 5.
  // Both numbers shift by 2, giving 12 and 42, and 5 - 2 = 3 atoms remain.
  const RichOp rich{Op(ListInsert{SliceRange{0, 5}, 0}, 10, kText), 3, 40, 0, 2, 5};
  EXPECT_EQ(rich.id_full(), IdFull(3, 12, 42));
  EXPECT_EQ(rich.sliced_op().counter, 12);
  EXPECT_EQ(rich.sliced_op().atom_len(), 3u);
}

TEST(Op, StorageSizeEstimates) {
  const ContainerIdx list = ContainerIdx::from_index_and_type(1, ContainerType::List);
  const ContainerIdx movable = ContainerIdx::from_index_and_type(2, ContainerType::MovableList);
  const ContainerIdx map = ContainerIdx::from_index_and_type(3, ContainerType::Map);
  const ContainerIdx tree = ContainerIdx::from_index_and_type(4, ContainerType::Tree);
  // The container decides the estimate for a ListInsert: six elements count 4 each in a list or
  // movable list, but 1 each in text. Text is counted in characters, so "héllo!" gives 6 although
  // it takes 7 bytes in UTF-8.
  const struct {
    Op op;
    uint64_t size;
  } cases[] = {
      {Op(ListInsert{SliceRange{0, 6}, 0}, 0, list), 24},
      {Op(ListInsert{SliceRange{0, 6}, 0}, 0, movable), 24},
      {Op(ListInsert{SliceRange{0, 6}, 0}, 0, kText), 6},
      {Op(TextInsert{BytesSlice::from_bytes("héllo!"), 0, 6, 0}, 0, kText), 6},
      {Op(ListDelete{del(0, 3, 0)}, 0, list), 8},
      {Op(ListMove{0, IdLp(1, 1), 2}, 0, movable), 8},
      {Op(ListSet{IdLp(1, 1), YerlValue::i64(1)}, 0, movable), 7},
      {Op(StyleStart{0, 1, "bold", YerlValue::boolean(true), 0x80}, 0, kText), 10},
      {Op(StyleEnd{}, 0, kText), 1},
      {Op(MapSet{"k", std::nullopt}, 0, map), 3},
      {Op(TreeOp{}, 0, tree), 8},
      {Op(CounterIncrement{1}, 0, ContainerIdx::from_index_and_type(5, ContainerType::Counter)), 4},
      {Op(UnknownOp{}, 0, ContainerIdx::from_index_and_type(6, ContainerType::unknown(9))), 6},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op.estimate_storage_size(), c.size);
}

TEST(Op, CreatedChildrenAreTheContainersAnOpBrings) {
  SharedArena arena;
  const ContainerIdx list = ContainerIdx::from_index_and_type(1, ContainerType::List);
  const ContainerIdx map = ContainerIdx::from_index_and_type(2, ContainerType::Map);
  const ContainerIdx tree = ContainerIdx::from_index_and_type(3, ContainerType::Tree);
  const ContainerID child = ContainerID::new_normal(ID(4, 1), ContainerType::Text);
  // The insert stores only this range, so visiting its children has to read the values back from
  // the same arena. Of the three values, the container in the middle is the one reported.
  const auto [start, end] =
      arena.alloc_values({YerlValue::i64(1), YerlValue::container(child), YerlValue::i64(3)});
  // Creating a tree node brings a map whose id reuses the peer and counter of the node, here 5 and
  // 9.
  TreeOp create{TreeOp::Kind::Create, TreeID(5, 9), std::nullopt, {0x80}};
  // The copy differs in its kind alone, which shows that moving an existing node reports no new
  // map.
  TreeOp move = create;
  move.kind = TreeOp::Kind::Move;
  const struct {
    Op op;
    std::vector<ContainerID> children;
  } cases[] = {
      {Op(ListInsert{SliceRange{start, end}, 0}, 0, list), {child}},
      {Op(MapSet{"k", YerlValue::container(child)}, 0, map), {child}},
      {Op(MapSet{"k", std::nullopt}, 0, map), {}},
      {Op(create, 0, tree), {ContainerID::new_normal(ID(5, 9), ContainerType::Map)}},
      {Op(move, 0, tree), {}},
      {Op(StyleEnd{}, 0, kText), {}},
  };
  for (const auto& c : cases) {
    std::vector<ContainerID> seen;
    c.op.content.visit_created_children(arena, [&](const ContainerID& id) { seen.push_back(id); });
    EXPECT_EQ(seen, c.children);
  }
}

}  // namespace op_test
}  // namespace yerl
