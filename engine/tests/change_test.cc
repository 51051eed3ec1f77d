/*
 * These tests check changes, commit options, the iterators over a span of ops, and blocks in both
 * their built and encoded forms. Most build a change by hand with small helpers, wrap it in a
 * block with from_changes, then compare what the block or iterator answers with numbers worked out
 * from counters and lamports. Ranges are half open throughout, so a change of 6 atoms at counter
 * 10 ends at 16. Blocks read from bytes start out unparsed: the header answers range questions,
 * and ensure_parsed must succeed before the changes are looked at.
 */
#include <gtest/gtest.h>

#include "engine/base/error.h"
#include "engine/change/change.h"
#include "engine/change/change_iter.h"
#include "engine/change/changes_block.h"
#include "engine/change/commit_options.h"
#include "engine/op/shared_arena.h"

namespace yerl {
namespace change_test {

const ContainerIdx kList = ContainerIdx::from_index_and_type(0, ContainerType::List);

// The value range starts at 0 whatever the counter, and no arena is involved, so these ops suit
// tests that look at counters and lengths and not at the values.
Op list_op(Counter counter, uint32_t len) {
  // Separate positions keep consecutive inserts from merging.
  return Op(ListInsert{SliceRange{0, len}, static_cast<uint32_t>(counter * 100)}, counter, kList);
}

// Peer 2, counters 10..15 (an insert of 1, then of 5 text characters), lamport 100.
Change sample(const SharedArena& arena) {
  Change c;
  c.id = ID(2, 10);
  c.lamport = 100;
  c.deps = Frontiers::from({ID(1, 3), ID(4, 4)});
  c.timestamp = 99;
  c.commit_msg = std::make_shared<const std::string>("m");
  c.push_op(list_op(10, 1));
  const ArenaText t = arena.alloc_str_with_slice("abcde");
  // The counter has to follow on from the one-atom insert at 10. Five characters then carry the
  // change up to 16, which gives it 6 atoms.
  c.push_op(Op(TextInsert{t.slice, t.unicode_start, 5, 0}, 11,
               ContainerIdx::from_index_and_type(1, ContainerType::Text)));
  return c;
}

TEST(Change, PushOpAnswersWhetherItJoinedTheLastOp) {
  const ContainerIdx other = ContainerIdx::from_index_and_type(1, ContainerType::List);
  Change c;
  EXPECT_FALSE(c.push_op(Op(ListInsert{SliceRange{0, 2}, 0}, 0, kList)));
  // Continues the last op: counter, position and values follow on.
  EXPECT_TRUE(c.push_op(Op(ListInsert{SliceRange{2, 3}, 2}, 2, kList)));
  // One past the end too, but another container.
  EXPECT_FALSE(c.push_op(Op(ListInsert{SliceRange{3, 4}, 3}, 3, other)));
  ASSERT_EQ(c.ops.size(), 2u);
  // The second insert was folded into the first, 2 + 1 atoms; the third began a new op.
  EXPECT_EQ(c.ops[0].atom_len(), 3u);
}

TEST(Change, SliceKeepsWholeChangesAndCutsTheRest) {
  SharedArena arena;
  const Change c = sample(arena);
  ASSERT_EQ(c.atom_len(), 6u);
  EXPECT_EQ(c.slice(0, 6), c);

  // Slice bounds are offsets from the first counter of the change, not counters. Offsets 3..5 of a
  // change at counter 10 and lamport 100 give counters 13..15 and lamport 103.
  const Change cut = c.slice(3, 5);
  EXPECT_EQ(cut.id, ID(2, 13));
  EXPECT_EQ(cut.lamport, 103u);
  // A piece that starts after offset 0 depends on the atom just before it, 13 - 1 = 12 of the same
  // peer, in place of the deps of the whole change.
  EXPECT_EQ(cut.deps, Frontiers(ID(2, 12)));
  EXPECT_EQ(cut.timestamp, 99);
  EXPECT_EQ(cut.commit_msg, c.commit_msg) << "the message is shared";
  ASSERT_EQ(cut.ops.size(), 1u);
  EXPECT_EQ(cut.ops[0].counter, 13);
  const auto& text = cut.ops[0].content.list().get<TextInsert>();
  // The text op starts at 11, so counter 13 is its offset 2: two characters from there in "abcde"
  // are "cd".
  EXPECT_EQ(std::string(text.slice.bytes()), "cd");
  EXPECT_EQ(cut.atom_len(), 2u);
}

TEST(Change, SliceFindsItsStartAmongManyOps) {
  Change c;
  c.id = ID(1, 0);
  for (Counter i = 0; i < 20; ++i) c.push_op(list_op(i * 2, 2));
  ASSERT_EQ(c.ops.size(), 20u);
  // Op 6 covers 12..14 and is cut to 13..14, while ops 7 (14..16) and 8 (16..18) stay whole, hence
  // three ops.
  const Change cut = c.slice(13, 18);
  ASSERT_EQ(cut.ops.size(), 3u);
  EXPECT_EQ(cut.ops[0].counter, 13);
  EXPECT_EQ(cut.ops[0].atom_len(), 1u);
  EXPECT_EQ(cut.ops[2].counter, 16);
  EXPECT_EQ(cut.ops[2].atom_len(), 2u);
}

TEST(Change, MetaSummarisesTheChange) {
  SharedArena arena;
  const Change c = sample(arena);
  const ChangeMeta meta = ChangeMeta::from_change(c);
  EXPECT_EQ(meta.id, c.id);
  EXPECT_EQ(meta.lamport, 100u);
  EXPECT_EQ(meta.timestamp, 99);
  EXPECT_EQ(meta.deps, c.deps);
  EXPECT_EQ(meta.message, c.commit_msg);
  EXPECT_EQ(meta.len, 6u);
  // A change without ops must summarise to length 0, with no last op to take an end from.
  EXPECT_EQ(ChangeMeta::from_change(Change{}).len, 0u);
}

TEST(CommitOptions, SettersReplaceEarlierValues) {
  CommitOptions options;
  options.set_commit_msg("first").set_commit_msg("second");
  EXPECT_EQ(*options.commit_msg, "second");
  options.set_origin("short");
  EXPECT_TRUE(options.origin->is_inline());
  CommitOptions other;
  other.set_origin("a background origin");
  options.set_origin("a background origin");
  EXPECT_FALSE(options.origin->is_inline());
  // The two origins were built separately and are too long to be held inline, yet they must still
  // compare equal.
  EXPECT_EQ(*options.origin, *other.origin);
}

TEST(ChangeOpsInSpan, YieldsOnlyOpsInsideTheSpanCutToIt) {
  SharedArena arena;
  auto block = std::make_shared<const ChangesBlock>(ChangesBlock::from_changes({sample(arena)}));
  // Counters 12..15 cut the text insert (11..16) at both ends and skip the first op (10..11).
  ChangeOpsInSpan ops(block, 0, 12, 15);
  auto op = ops.next();
  ASSERT_TRUE(op.has_value());
  // The op itself is not cut: it keeps counter 11, and start and end are offsets into it, 12 - 11
  // = 1 and 15 - 11 = 4. The lamport 101 belongs to the start of the op as well, so id_full adds
  // the offset to both, giving counter 12 and lamport 102.
  EXPECT_EQ(op->op.counter, 11);
  EXPECT_EQ(op->start, 1u);
  EXPECT_EQ(op->end, 4u);
  EXPECT_EQ(op->lamport, 101u);
  EXPECT_EQ(op->peer, 2u);
  EXPECT_EQ(op->id_full(), IdFull(2, 12, 102));
  EXPECT_FALSE(ops.next().has_value());
}

TEST(ChangeOpsInSpan, AnOpLongerThan32BitsStops) {
  Change c;
  c.id = ID(1, 0);
  c.push_op(Op(ListDelete{DeleteSpanWithId{ID(1, 0), DeleteSpan{0, 3000000000}}}, 0, ContainerIdx()));
  auto block = std::make_shared<const ChangesBlock>(ChangesBlock::from_changes({c}));
  ChangeOpsInSpan ops(block, 0, 0, 1);
  // The length 3000000000 becomes 3000000000 - 2^32 = -1294967296 as a signed 32-bit number, so
  // the upper bound of the clamp falls below its lower bound 0 and the process must die with this
  // message.
  EXPECT_DEATH(ops.next(), "min > max. min = 0, max = -1294967296");
}

TEST(ChangeOpsInSpan, FlattenWalksEveryChangeThenTheTrailingOne) {
  std::vector<Change> changes;
  for (Counter start : {0, 2, 4}) {
    Change c;
    c.id = ID(1, start);
    c.lamport = static_cast<Lamport>(start);
    c.push_op(list_op(start, 2));
    changes.push_back(c);
  }
  auto block = std::make_shared<const ChangesBlock>(ChangesBlock::from_changes(changes));
  // Entries name a half-open range of change indexes in a block: the list covers changes 0 and 1,
  // the trailing entry change 2.
  ChangeSource source({{block, 0, 2}}, ChangeSource::Entry{block, 2, 3});
  ChangeOpsInSpanFlatten all(std::move(source), 1, 5);
  std::vector<std::pair<Counter, uint32_t>> seen;
  while (auto op = all.next()) seen.emplace_back(op->op.counter, op->end - op->start);
  // The span 1..5 leaves one atom of the op at 0, all of the op at 2 and one atom of the op at 4.
  // The counters are those of the uncut ops, so the first is 0 although the span starts at 1.
  EXPECT_EQ(seen, (std::vector<std::pair<Counter, uint32_t>>{{0, 1}, {2, 2}, {4, 1}}));
}

TEST(ChangesBlock, FromBytesReadsRangesFromTheHeader) {
  SharedArena arena;
  const ContainerIdx list =
      arena.register_container(ContainerID::new_root(InternalString("l"), ContainerType::List));
  std::vector<Change> changes;
  for (Counter start : {0, 5}) {
    Change c;
    c.id = ID(3, start);
    c.lamport = static_cast<Lamport>(start + 20);
    if (start > 0) c.deps = Frontiers(ID(3, start - 1));
    // Encoding needs real values and a registered container, since to_bytes gets both from the
    // arena.
    const auto [vs, ve] = arena.alloc_values(std::vector<YerlValue>(5, YerlValue::i64(start)));
    c.push_op(Op(ListInsert{SliceRange{vs, ve}, 0}, start, list));
    changes.push_back(c);
  }
  ChangesBlock parsed = ChangesBlock::from_changes(changes);
  auto bytes = parsed.to_bytes(arena);
  EXPECT_TRUE(parsed.has_bytes());

  auto block = ChangesBlock::from_bytes(bytes);
  ASSERT_TRUE(block.ok()) << block.error().to_string();
  EXPECT_EQ(block->peer(), 3u);
  EXPECT_EQ(block->counter_range(), std::make_pair(0, 10));
  EXPECT_EQ(block->lamport_range(), std::make_pair(20u, 30u));
  EXPECT_EQ(block->size(), bytes->size());
  // Peer, ranges and size were answered without parsing the changes, and the container table below
  // is also available before that.
  EXPECT_FALSE(block->is_parsed());
  auto containers = block->containers();
  ASSERT_TRUE(containers.ok());
  EXPECT_EQ((*containers)->size(), 1u);

  // An arena with nothing in it shows that the bytes alone are enough to rebuild the changes.
  SharedArena fresh;
  ASSERT_TRUE(block->ensure_parsed(fresh).ok());
  ASSERT_EQ(block->changes().size(), 2u);
  struct Case {
    Counter counter;
    bool found;
    size_t index;
  };
  // The changes cover 0..5 and 5..10. For a counter outside them the index is where it would
  // belong: 2, past the end, for 10, and 0 for -1.
  for (const Case& c : {Case{7, true, 1}, Case{10, false, 2}, Case{0, true, 0}, Case{-1, false, 0}}) {
    const auto at = block->find_change_by_counter(c.counter);
    EXPECT_EQ(at.found, c.found) << c.counter;
    EXPECT_EQ(at.index, c.index) << c.counter;
  }
  // The changes start at lamports 20 and 25, and the answer is the last one that starts at or
  // below the given lamport. So 24 gives change 0, 19 gives none, and 1000 still gives change 1
  // although that ends at 30.
  EXPECT_EQ(block->get_change_by_lamport_lte(19), std::nullopt);
  EXPECT_EQ(block->get_change_by_lamport_lte(24), 0u);
  EXPECT_EQ(block->get_change_by_lamport_lte(25), 1u);
  EXPECT_EQ(block->get_change_by_lamport_lte(1000), 1u);
}

TEST(ChangesBlock, FindsEveryCounterAmongChangesOfUnevenLengths) {
  // Lengths far from even, so that a guess by proportion lands off the right change, and one
  // long change swallowing most counters.
  for (const std::vector<uint32_t>& lengths :
       {std::vector<uint32_t>{1, 1, 1, 200, 1, 1, 1}, std::vector<uint32_t>{300, 1, 2, 1, 1, 1, 40, 1},
        std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::vector<uint32_t>{5, 5, 5}}) {
    std::vector<Change> changes;
    // Starting at 7 keeps counters and offsets apart, so mixing them up shows.
    Counter at = 7;
    for (uint32_t len : lengths) {
      Change c;
      c.id = ID(1, at);
      c.lamport = static_cast<Lamport>(at);
      c.push_op(list_op(at, len));
      changes.push_back(c);
      at += static_cast<Counter>(len);
    }
    const ChangesBlock block = ChangesBlock::from_changes(changes);
    // The range runs from two counters before the first change to two past the end, so misses on
    // both sides are covered.
    for (Counter counter = 5; counter <= at + 2; ++counter) {
      // A plain scan gives the expected index: the first change that ends after the counter. That
      // is 0 before the first change and the number of changes past the last one.
      size_t want = 0;
      while (want < changes.size() && changes[want].ctr_end() <= counter) ++want;
      const bool inside = want < changes.size() && changes[want].id.counter <= counter;
      const auto got = block.find_change_by_counter(counter);
      EXPECT_EQ(got.found, inside) << counter;
      EXPECT_EQ(got.index, want) << counter;
    }
  }
}

TEST(ChangesBlock, BadBytesLeaveNoBlock) {
  // A valid envelope whose header claims a lamport end past 32 bits.
  auto bytes =
      std::make_shared<const Bytes>(Bytes{0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 0x01, 0x00});
  auto block = ChangesBlock::from_bytes(bytes);
  ASSERT_FALSE(block.ok());
  EXPECT_TRUE(block.error().is<YerlError::DecodeError>());
}

// The 60-byte block of a single map set, with its container row turned into a normal container
// whose peer index is past the one-entry peer table.
Bytes block_with_bad_container_row() {
  SharedArena arena;
  const ContainerIdx m =
      arena.register_container(ContainerID::new_root(InternalString("m"), ContainerType::Map));
  Change c;
  c.id = ID(1, 0);
  c.push_op(Op(MapSet{InternalString("a"), YerlValue::i64(1)}, 0, m));
  Bytes bytes = encode_change_block(std::vector<Change>{c}, arena);
  // These offsets hold for exactly this block. Changing the container name, the key or the op
  // above can move the row, and the edits would then hit other bytes.
  bytes[31] = 0;  // not a root
  bytes[33] = 1;  // peer index 1
  return bytes;
}

TEST(ChangesBlock, PartsAreDecodedOnceAndFailuresAreNotKept) {
  auto block = ChangesBlock::from_bytes(std::make_shared<const Bytes>(block_with_bad_container_row()));
  ASSERT_TRUE(block.ok());
  auto first = block->header();
  auto second = block->header();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second) << "one shared header";

  // The second attempt must decode again and fail the same way, because the cell is filled on
  // success and not on failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto containers = block->containers();
    ASSERT_FALSE(containers.ok());
    EXPECT_TRUE(containers.error().is<YerlError::DecodeDataCorruptionError>());
    EXPECT_EQ((*first)->containers.get(), nullptr) << "a failed decoding leaves the cell empty";
  }
  // The keys decode separately from the containers, so the bad row does not affect them.
  auto keys = block->keys();
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ((*keys)->size(), 2u);

  SharedArena arena;
  // Full parsing needs the container table, so it meets the same bad row.
  auto parsed = block->ensure_parsed(arena);
  ASSERT_FALSE(parsed.ok());
  EXPECT_FALSE(block->is_parsed()) << "the block stays as it was";
}

}  // namespace change_test
}  // namespace yerl
