/*
 * Checks that change blocks are written in the expected bytes, read back into the same changes,
 * and refused with the right error when malformed. Ops refer to containers, text and values
 * through an arena, so most tests encode from one arena and decode into a fresh one, then compare
 * what the references stand for. Reading takes two steps in a fixed order: the header is decoded
 * first, and its result is passed with the same bytes to the body decoder. Malformed input is
 * either spelled out in hex or made by altering a good block, and a seeded generator supplies
 * random valid blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/base/error.h"
#include "engine/change/block_codec.h"
#include "engine/change/block_values.h"
#include "engine/op/shared_arena.h"

namespace yerl {
namespace block_codec_test {

// Characters that are not hex digits are skipped, so byte strings may be spaced into groups. hi
// holds the first digit of a pair, or -1 when none is waiting; a last digit without a partner is
// dropped.
Bytes hex(std::string_view text) {
  Bytes out;
  int hi = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

ContainerID root(std::string_view name, ContainerType type) {
  return ContainerID::new_root(InternalString(name), type);
}

// Timestamp, message and ops keep their defaults. Callers add ops with explicit counters, which
// have to run on from the change's first counter.
Change change_at(PeerID peer, Counter counter, Lamport lamport, Frontiers deps = {}) {
  Change c;
  c.id = ID(peer, counter);
  c.lamport = lamport;
  c.deps = std::move(deps);
  return c;
}

// An empty vector comes back when the body does not decode, so callers assert the size before they
// index into the result.
std::vector<Change> round_trip(const std::vector<Change>& changes, const SharedArena& from,
                               const SharedArena& to) {
  const Bytes bytes = encode_change_block(changes, from);
  auto header = decode_block_header(bytes);
  EXPECT_TRUE(header.ok()) << header.error().to_string();
  auto decoded = decode_change_block(bytes, **header, to);
  EXPECT_TRUE(decoded.ok()) << decoded.error().to_string();
  return decoded.ok() ? *decoded : std::vector<Change>{};
}

// Changes decoded into `got_arena` say what `want` said in `want_arena`: ids, stamps and ops,
// inserted values compared through their arenas.
void expect_same_changes(const std::vector<Change>& want_changes, const SharedArena& want_arena,
                         const std::vector<Change>& got_changes, const SharedArena& got_arena) {
  // A failed ASSERT returns from this helper only, not from the test that called it. It stops here
  // because the loop below indexes both lists by the same position.
  ASSERT_EQ(got_changes.size(), want_changes.size());
  for (size_t i = 0; i < got_changes.size(); ++i) {
    SCOPED_TRACE(i);
    const Change& want = want_changes[i];
    const Change& got = got_changes[i];
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.lamport, want.lamport);
    EXPECT_EQ(got.deps, want.deps);
    EXPECT_EQ(got.timestamp, want.timestamp);
    // An empty message is written as none.
    const std::string no_msg;
    EXPECT_EQ(got.commit_msg ? *got.commit_msg : no_msg, want.commit_msg ? *want.commit_msg : no_msg);
    ASSERT_EQ(got.ops.size(), want.ops.size());
    for (size_t k = 0; k < got.ops.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got.ops[k].counter, want.ops[k].counter);
      // A container index has meaning only inside its own arena, so both are resolved to container
      // IDs before they are compared.
      EXPECT_EQ(got_arena.get_container_id(got.ops[k].container),
                want_arena.get_container_id(want.ops[k].container));
      const InnerContent& a = want.ops[k].content;
      const InnerContent& b = got.ops[k].content;
      // A list insert holds only a range into its arena's values, and the same values may sit at
      // different offsets in the two arenas. The values are therefore fetched and compared, and
      // the position separately. The other kinds of content are compared directly.
      if (a.is_list() && a.list().is<ListInsert>()) {
        ASSERT_TRUE(b.is_list() && b.list().is<ListInsert>());
        const SliceRange& ra = a.list().get<ListInsert>().slice;
        const SliceRange& rb = b.list().get<ListInsert>().slice;
        EXPECT_EQ(want_arena.get_values(ra.start, ra.end), got_arena.get_values(rb.start, rb.end));
        EXPECT_EQ(a.list().get<ListInsert>().pos, b.list().get<ListInsert>().pos);
      } else {
        EXPECT_EQ(a, b);
      }
    }
  }
}

// The one block whose bytes are fixed: peer 1 sets "a" of the root map "m" to 1.
TEST(BlockCodec, MapSetBlockIsTheSixtyKnownBytes) {
  SharedArena arena;
  const ContainerIdx m = arena.register_container(root("m", ContainerType::Map));
  Change c = change_at(1, 0, 0);
  c.push_op(Op(MapSet{InternalString("a"), YerlValue::i64(1)}, 0, m));

  // Five envelope bytes come first, then eight sections, each behind its length: header 16, change
  // meta 5, container IDs 6, keys 4, positions 0, ops 14, delete starts 0 and values 2. That is 5
  // + 8 + 47 = 60 bytes. Tests below overwrite single bytes of this same block by offset, so a
  // change of layout affects them too.
  const Bytes expected =
      hex("00 01 00 01 01"
          "10 01 0100000000000000 01 0100 0000 0000"
          "05 010000 0100"
          "06 01 04 01 00 00 02"
          "04 0161 016D"
          "00"
          "0E 01 04 020100 020100 02010B 020101"
          "00"
          "02 0301");
  ASSERT_EQ(expected.size(), 60u);
  EXPECT_EQ(encode_change_block(std::vector<Change>{c}, arena), expected);

  // Decoding starts from an empty arena, so the container in the result must have been registered
  // from the block's own bytes.
  SharedArena fresh;
  auto header = decode_block_header(expected);
  ASSERT_TRUE(header.ok()) << header.error().to_string();
  EXPECT_EQ((*header)->peer, 1u);
  // One change gives two counters, its start and the end of the block, but a single lamport.
  EXPECT_EQ((*header)->counters, (std::vector<Counter>{0, 1}));
  EXPECT_EQ((*header)->lamports, (std::vector<Lamport>{0}));
  auto changes = decode_change_block(expected, **header, fresh);
  ASSERT_TRUE(changes.ok()) << changes.error().to_string();
  ASSERT_EQ(changes->size(), 1u);
  const Change& got = changes->front();
  EXPECT_EQ(got.id, ID(1, 0));
  EXPECT_TRUE(got.deps.empty());
  EXPECT_EQ(got.commit_msg, nullptr);
  ASSERT_EQ(got.ops.size(), 1u);
  EXPECT_EQ(got.ops[0].content.map(), (MapSet{InternalString("a"), YerlValue::i64(1)}));
  EXPECT_EQ(fresh.get_container_id(got.ops[0].container), root("m", ContainerType::Map));
}

// With information-level logging on, each encoded block is described section by section; off, as
// by default, nothing is written.
TEST(BlockCodec, InformationLoggingDescribesEachEncodedBlock) {
  // The block is the sixty-byte one above, so the logged section sizes must match its length
  // bytes; they add up to 47, the rest being the envelope and the lengths themselves.
  SharedArena arena;
  const ContainerIdx m = arena.register_container(root("m", ContainerType::Map));
  Change c = change_at(1, 0, 0);
  c.push_op(Op(MapSet{InternalString("a"), YerlValue::i64(1)}, 0, m));
  // The logging switch outlives this test, so its state is saved here and put back at the end, to
  // keep other tests' output as it was.
  const bool was = info_logging();
  for (bool on : {false, true}) {
    set_info_logging(on);
    // Capture starts just before the encoder runs and ends just after, so the text compared is
    // what that one call wrote.
    testing::internal::CaptureStderr();
    (void)encode_change_block(std::vector<Change>{c}, arena);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged, on ? "info: Diagnosing EncodedBlock:\n"
                           "info:   header 16 bytes\n"
                           "info:   change_meta 5 bytes\n"
                           "info:   cids: 6 bytes\n"
                           "info:   keys: 4 bytes\n"
                           "info:   positions: 0 bytes\n"
                           "info:   ops: 14 bytes\n"
                           "info:   delete_id_starts: 0 bytes\n"
                           "info:   values: 2 bytes\n"
                         : "");
  }
  set_info_logging(was);
}

// Changes of every op kind, several changes and dependencies survive encoding and decoding.
TEST(BlockCodec, EveryOpKindRoundTrips) {
  // Counters have to run without gaps through all three changes: the first covers 10 to 22, the
  // second 23 to 36 and the third starts at 37. An op added or resized in the middle shifts each
  // counter after it, including the IDs that name a counter, such as the container at 22 and the
  // tree node at 30.
  SharedArena arena;
  const PeerID peer = 7;
  const ContainerIdx text = arena.register_container(root("t", ContainerType::Text));
  const ContainerIdx list = arena.register_container(root("l", ContainerType::List));
  const ContainerIdx mlist =
      arena.register_container(ContainerID::new_normal(ID(9, 4), ContainerType::MovableList));
  const ContainerIdx map = arena.register_container(root("m", ContainerType::Map));
  const ContainerIdx tree = arena.register_container(root("tr", ContainerType::Tree));
  const ContainerIdx counter = arena.register_container(root("c", ContainerType::Counter));
  const ContainerIdx future = arena.register_container(root("f", ContainerType::unknown(9)));

  std::vector<Change> changes;
  Change c0 = change_at(peer, 10, 100, Frontiers::from({ID(3, 5), ID(4, 0)}));
  c0.timestamp = 1700000000;
  c0.commit_msg = std::make_shared<const std::string>("first ✓");
  // Five characters but six bytes in UTF-8. The insert's length is counted in characters, so it
  // takes counters 10 to 14 and the next op starts at 15.
  const ArenaText hello = arena.alloc_str_with_slice("héllo");
  c0.push_op(Op(TextInsert{hello.slice, hello.unicode_start, 5, 0}, 10, text));
  // A negative length deletes backwards but still takes as many counters as its size: -2 covers 15
  // and 16, so the next op is at 17.
  c0.push_op(Op(ListDelete{DeleteSpanWithId{ID(peer, 10), DeleteSpan{4, -2}}}, 15, text));
  c0.push_op(Op(StyleStart{0, 3, InternalString("bold"), YerlValue::boolean(true), 0x84}, 17, text));
  c0.push_op(Op(StyleEnd{}, 18, text));
  YerlMap nested{{"x", YerlValue::list({YerlValue::f64(0.5), YerlValue::null()})},
                 {"emptystr", YerlValue::string("")}};
  // Four values make one insert of four atoms, counters 19 to 22. They cover a negative integer, a
  // nested map, binary data and a container reference, and the nested map holds an empty string
  // and a list with a null.
  const auto [vs, ve] =
      arena.alloc_values({YerlValue::i64(-65), YerlValue::map(nested), YerlValue::binary({1, 2}),
                          YerlValue::container(ContainerID::new_normal(ID(peer, 22), ContainerType::Map))});
  c0.push_op(Op(ListInsert{SliceRange{vs, ve}, 2}, 19, list));
  changes.push_back(c0);

  Change c1 = change_at(peer, 23, 104, Frontiers(ID(peer, 22)));
  c1.push_op(Op(ListMove{3, IdLp(9, 40), 1}, 23, mlist));
  c1.push_op(Op(ListSet{IdLp(8, 2), YerlValue::string("s")}, 24, mlist));
  c1.push_op(Op(ListDelete{DeleteSpanWithId{ID(8, 100), DeleteSpan{0, 3}}}, 25, mlist));
  // A map set without a value removes the key, which must stay distinct from setting it to null.
  c1.push_op(Op(MapSet{InternalString("gone"), std::nullopt}, 28, map));
  c1.push_op(Op(MapSet{InternalString("a very long key"), YerlValue::i64(INT64_MIN)}, 29, map));
  // A created node is named by the op's own ID, peer 7 at counter 30, and the move after it uses
  // that node as the new parent. The delete has neither parent nor position.
  c1.push_op(Op(TreeOp{TreeOp::Kind::Create, TreeID(peer, 30), std::nullopt, {0x80}}, 30, tree));
  c1.push_op(Op(TreeOp{TreeOp::Kind::Move, TreeID(2, 1), TreeID(peer, 30), {0x7F, 0x10}}, 31, tree));
  c1.push_op(Op(TreeOp{TreeOp::Kind::Delete, TreeID(2, 1), std::nullopt, {}}, 32, tree));
  c1.push_op(Op(CounterIncrement{3.0}, 33, counter));
  c1.push_op(Op(CounterIncrement{-0.5}, 34, counter));
  // An op on a container of unknown type keeps its number and its value as they are. One value
  // here is of an unknown kind with raw bytes, the other of a kind the engine knows, and both must
  // survive.
  c1.push_op(Op(UnknownOp{-3, OpValue{OpValue::Future{20, {9, 9}}}}, 35, future));
  c1.push_op(Op(UnknownOp{4, OpValue{OpValue::ListMove{1, 0, 2}}}, 36, future));
  changes.push_back(c1);

  Change c2 = change_at(peer, 37, 200, Frontiers::from({ID(peer, 36), ID(3, 9)}));
  c2.commit_msg = std::make_shared<const std::string>("");
  c2.push_op(Op(MapSet{InternalString("a"), YerlValue::list({})}, 37, map));
  changes.push_back(c2);

  SharedArena fresh;
  const std::vector<Change> decoded = round_trip(changes, arena, fresh);
  ASSERT_EQ(decoded.size(), 3u);
  expect_same_changes(changes, arena, decoded, fresh);
  EXPECT_EQ(decoded[2].commit_msg, nullptr) << "an empty message reads back as none";
  // The container inserted as the fourth value is the one its atom (counter 19 + 3) created, and
  // gets the list as parent.
  const auto child = fresh.id_to_idx(ContainerID::new_normal(ID(peer, 22), ContainerType::Map));
  ASSERT_TRUE(child.has_value());
  auto parent = fresh.get_parent(*child);
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(*parent, fresh.id_to_idx(root("l", ContainerType::List)));
}

// Whole increments are written as integers while small enough, the rest as eight-byte doubles. The
// cases sit on the limit: 134217728, which is 2^27, already takes the double form, and -134217727
// still fits the integer form. Infinity is neither a fraction nor small and goes as a double. For
// the unknown kind, 94 is 0x80 plus kind 20, and its payload is a length of 1 and the byte 07.
TEST(BlockCodec, ValueStreamFormsOfCountersAndFutureKinds) {
  struct Case {
    InnerContent content;
    ContainerType type;
    std::string kind_and_payload;  // value kind column byte, then the values section
  };
  const std::vector<Case> cases = {
      {CounterIncrement{3.0}, ContainerType::Counter, "03 03"},
      {CounterIncrement{0.5}, ContainerType::Counter, "04 3FE0000000000000"},
      {CounterIncrement{134217728.0}, ContainerType::Counter, "04 41A0000000000000"},
      {CounterIncrement{-134217727.0}, ContainerType::Counter, "03 81808040"},
      {CounterIncrement{std::numeric_limits<double>::infinity()}, ContainerType::Counter,
       "04 7FF0000000000000"},
      {UnknownOp{0, OpValue{OpValue::Future{20, {7}}}}, ContainerType::unknown(7), "94 0107"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind_and_payload);
    SharedArena arena;
    const ContainerIdx idx = arena.register_container(root("x", c.type));
    Change change = change_at(1, 0, 0);
    change.push_op(Op(c.content, 0, idx));
    const Bytes bytes = encode_change_block(std::vector<Change>{change}, arena);
    const Bytes want = hex(c.kind_and_payload);
    // The values section is the block's tail.
    const Bytes payload(want.begin() + 1, want.end());
    // The subtraction from the end below needs a block at least as long as the payload.
    ASSERT_GE(bytes.size(), payload.size() + 1);
    EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(payload.size()), bytes.end()), payload);
    SharedArena fresh;
    auto decoded = round_trip({change}, arena, fresh);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].ops[0].content, c.content);
  }
}

// The position 80 is used first and 7F second, yet the table is sorted by bytes, so 7F gets index
// 0 and 80 index 1. The ops must then refer to the sorted indexes, not to the order of use.
TEST(BlockCodec, TreePositionsAreIndexedInByteOrder) {
  SharedArena arena;
  const ContainerIdx tree = arena.register_container(root("tr", ContainerType::Tree));
  Change c = change_at(5, 0, 0);
  c.push_op(Op(TreeOp{TreeOp::Kind::Create, TreeID(5, 0), std::nullopt, {0x80}}, 0, tree));
  c.push_op(Op(TreeOp{TreeOp::Kind::Create, TreeID(5, 1), std::nullopt, {0x7F}}, 1, tree));
  const Bytes bytes = encode_change_block(std::vector<Change>{c}, arena);
  // Splits the block into its raw sections, so that single ones can be compared without decoding
  // the changes.
  auto block = EncodedBlock::decode(bytes);
  ASSERT_TRUE(block.ok());
  // Subject peer 0, counter 0, position 1, root-level; then counter 1 at position 0.
  EXPECT_EQ(Bytes(block->values.begin(), block->values.end()), hex("00 00 01 01 00 01 00 01"));
  // One record batch of two columns: prefix lengths [0, 0] and the rests [7F], [80].
  EXPECT_EQ(Bytes(block->positions.begin(), block->positions.end()), hex("01 02 02 0400 05 02 017F 0180"));
}

// A change that starts at counter 5 can depend on its own peer only at 4, so a flag is enough to
// rebuild that ID. The dependency on peer 42 has to be written out, which puts 42 in the peer
// table.
TEST(BlockCodec, DependenciesOnTheOwnPeerAreOnlyAFlag) {
  SharedArena arena;
  const ContainerIdx map = arena.register_container(root("m", ContainerType::Map));
  Change c = change_at(1, 5, 9, Frontiers::from({ID(1, 4), ID(42, 3)}));
  c.push_op(Op(MapSet{InternalString("k"), std::nullopt}, 5, map));
  const Bytes bytes = encode_change_block(std::vector<Change>{c}, arena);
  auto header = decode_block_header(bytes);
  ASSERT_TRUE(header.ok());
  // The other peer comes after every peer of the op pass.
  EXPECT_EQ((*header)->peers, (std::vector<PeerID>{1, 42}));
  EXPECT_EQ((*header)->deps[0], Frontiers::from({ID(1, 4), ID(42, 3)}));
  EXPECT_EQ((*header)->lamports, (std::vector<Lamport>{9}));
}

// A block whose last change got fewer ops than its length still decodes.
TEST(BlockCodec, ShortLastChangeStillDecodes) {
  SharedArena arena;
  const ContainerIdx map = arena.register_container(root("m", ContainerType::Map));
  Change c = change_at(1, 0, 0);
  c.push_op(Op(MapSet{InternalString("k"), std::nullopt}, 0, map));
  c.push_op(Op(MapSet{InternalString("j"), std::nullopt}, 1, map));
  Bytes bytes = encode_change_block(std::vector<Change>{c}, arena);
  auto block = EncodedBlock::decode(bytes);
  ASSERT_TRUE(block.ok());
  // Claim three atoms instead of two: counter span and lamport span are bytes 1 and 3.
  bytes[1] = 3;
  bytes[3] = 3;
  auto header = decode_block_header(bytes);
  ASSERT_TRUE(header.ok()) << header.error().to_string();
  auto changes = decode_change_block(bytes, **header, arena);
  ASSERT_TRUE(changes.ok()) << changes.error().to_string();
  // The length comes from the ops that were read, two, and not from the three atoms the envelope
  // claims.
  EXPECT_EQ((*changes)[0].atom_len(), 2u);
}

// Blocks that read into changes the engine could not write back as they were read.
TEST(BlockCodec, BlocksThatCouldNotBeWrittenBackAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const std::string corruption = YerlError(YerlError::DecodeDataCorruptionError{}).to_string();
  const std::vector<Case> cases = {
      {"ops stop short of a change before the last",
       "001B0313023F060707003100090000000000000000005508000000000000000200000000000000FFFFFFFF0102000000"
       "FFFF03000000000C00170301000105010A000106000F0180C49FD50C01BD800303006D73670400016101000031770602"
       "0400040D0508020007040003020108000100000000000400010204000402000704000302010800010000000000000000",
       corruption},
      {"the last change's lamport before the first's",
       "00130313023F060700001A00090000000060C00003966508000000000000000200000000000000FFFFFFFFFFFFFF5B03"
       "0A0100000000000001010301000105010A00013A000F0180C49FD50C01BD800303006D73671A05040102000604000401"
       "080401030008040105000A040100000C1504626F6C64017804676F6E6501740274720163016D0C01020204000602027F"
       "1001803501040C08000104000301070303BF7F0801010701043FE0000000000000090002012802020501730E01010301"
       "0000000E03010000000000",
       "Decode error: (Decode block error: invalid lamport)"},
  };
  // Either step may refuse the block. When the header does, there is nothing to pass to the body
  // decoder and the case ends there; otherwise the body has to give the error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = hex(c.bytes);
    SharedArena arena;
    auto header = decode_block_header(bytes);
    if (!header.ok()) {
      EXPECT_EQ(header.error().to_string(), c.error);
      continue;
    }
    auto changes = decode_change_block(bytes, **header, arena);
    ASSERT_FALSE(changes.ok());
    EXPECT_EQ(changes.error().to_string(), c.error);
  }
}

// Runs both steps and gives the error of the first that fails. If the block decodes after all, the
// test is marked as failed and a placeholder error is returned, since there is none to take from
// the result.
YerlError decode_error_of(const Bytes& bytes) {
  SharedArena arena;
  auto header = decode_block_header(bytes);
  if (!header.ok()) return header.error();
  auto changes = decode_change_block(bytes, **header, arena);
  EXPECT_FALSE(changes.ok());
  return changes.ok() ? YerlError(YerlError::Unknown{"decoded"}) : changes.error();
}

// Envelope and header failures, each with its fixed text.
TEST(BlockCodec, MalformedHeadersGiveTheirErrors) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // Envelope integers, then header, meta, cids, keys, positions, ops, deletes, values sections.
  const std::string rest = " 00 00 00 00 00 00 00";
  // Several cases rest on number limits. 2^61 peers of 8 bytes each need 2^64 bytes, more than a
  // 64-bit size can hold. Two change lengths of 2,000,000,000 each fit a signed 32-bit counter,
  // but their sum does not. A self dependency at the smallest counter, -2^31, has no counter
  // before it. A lamport start of 2^32 - 1 with a span of 2 runs past 32 bits.
  const std::vector<Case> cases = {
      {"no input", "", "Decode error: (Decode block error Hit the end of buffer, expected more data)"},
      {"bad varint", "FFFFFFFF1F",
       "Decode error: (Decode block error Found a varint that didn't terminate. Is the usize too big for "
       "this platform?)"},
      {"no changes", "00 01 00 01 00 00" + rest, "Decode error: (Decode block error: empty change block)"},
      {"no peers", "00 01 00 01 01 01 00" + rest, "Decode error: (Decode block error: invalid peer table)"},
      {"peer count 2^61", "00 01 00 01 01 09 8080808080808080 20" + rest,
       "Decode error: (Decode block error: peer length overflow)"},
      {"short peer table", "00 01 00 01 01 10 02 01000000000000000200000000000000" + rest,
       "Decode error: (Decode block error: invalid peer table)"},
      {"change lengths overflow", "00 01 00 01 03 13 01 0100000000000000 80A8D6B907 80A8D6B907" + rest,
       "Decode error: (Decode block error: counter length overflow)"},
      {"self dependency at the smallest counter",
       "8080808008 01 00 01 01 11 01 0100000000000000 0001 0100 0000 0000" + rest,
       "Decode error: (Decode block error: invalid self dependency)"},
      {"dependency peer out of the table",
       "00 01 00 01 01 13 01 0100000000000000 01 0101 0101 010200 0000" + rest,
       "Decode error: (Decode block error: invalid peer index)"},
      {"dependency on the block's own peer other than the change before",
       "00 01 00 01 01 13 01 0100000000000000 01 0101 0100 010200 0000" + rest,
       "Decode error: (Decode block error: invalid deps)"},
      {"lamport overflow", "00 01 FFFFFFFF0F 02 01 10 01 0100000000000000 01 0100 0000 0000" + rest,
       "Decode error: (Decode block error: invalid lamport)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = decode_block_header(hex(c.bytes));
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error().to_string(), c.text);
  }
}

// The block has one key and one container, so the altered indexes point past the end of their
// tables. Each case starts from a new copy of the good block, so that one altered byte is the sole
// cause of its error.
TEST(BlockCodec, MalformedOpRowsAreDataCorruption) {
  SharedArena arena;
  const ContainerIdx map = arena.register_container(root("m", ContainerType::Map));
  Change c = change_at(1, 0, 0);
  c.push_op(Op(MapSet{InternalString("a"), YerlValue::i64(1)}, 0, map));
  const Bytes good = encode_change_block(std::vector<Change>{c}, arena);
  const std::string corruption = YerlError(YerlError::DecodeDataCorruptionError{}).to_string();

  // The op columns sit at fixed places in the 60-byte block: cid_index at 46, op_param at 49 and
  // value_kind at 52.
  Bytes bad_key = good;
  // The offsets hold only for this exact layout, so the test stops here if the block has another
  // length.
  ASSERT_EQ(good.size(), 60u);
  bad_key[49] = 0x04;
  EXPECT_EQ(decode_error_of(bad_key).to_string(), corruption);

  Bytes bad_cid = good;
  bad_cid[46] = 0x02;
  EXPECT_EQ(decode_error_of(bad_cid).to_string(), corruption);

  // A value kind 0x85 (kind 5, a string) is not a map op.
  Bytes string_kind = good;
  string_kind[52] = 0x85;
  EXPECT_EQ(decode_error_of(string_kind).to_string(), corruption);
}

// A commit message that is not UTF-8 is corruption, and the reader says so on its error stream.
TEST(BlockCodec, MessageThatIsNotUtf8IsCorruptionAndLogged) {
  SharedArena arena;
  const ContainerIdx map = arena.register_container(root("m", ContainerType::Map));
  Change c = change_at(1, 0, 0);
  // The byte FF cannot occur anywhere in UTF-8. The writer stores the message as it stands, which
  // leaves the refusal to the reader.
  c.commit_msg = std::make_shared<const std::string>("ok \xFF");
  c.push_op(Op(MapSet{InternalString("a"), YerlValue::i64(1)}, 0, map));
  const Bytes bytes = encode_change_block(std::vector<Change>{c}, arena);
  // Capture starts after encoding, so the text searched below comes from reading alone.
  testing::internal::CaptureStderr();
  const YerlError error = decode_error_of(bytes);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error.to_string(), YerlError(YerlError::DecodeDataCorruptionError{}).to_string());
  EXPECT_NE(logged.find("Invalid UTF8 String"), std::string::npos) << logged;
}

// Truncations and random bytes never crash the reader.
TEST(BlockCodec, TruncatedAndRandomInputGiveErrors) {
  SharedArena arena;
  const ContainerIdx text = arena.register_container(root("t", ContainerType::Text));
  const ContainerIdx list = arena.register_container(root("l", ContainerType::List));
  Change c = change_at(3, 0, 0);
  const ArenaText t = arena.alloc_str_with_slice("abc");
  c.push_op(Op(TextInsert{t.slice, t.unicode_start, 3, 0}, 0, text));
  c.push_op(Op(ListDelete{DeleteSpanWithId{ID(3, 0), DeleteSpan{0, 1}}}, 3, list));
  const Bytes good = encode_change_block(std::vector<Change>{c}, arena);

  // Cuts go from no bytes at all to one byte short of the full block, so each section is broken
  // off at each of its places.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    SharedArena fresh;
    auto header = decode_block_header(part);
    if (header.ok()) (void)decode_change_block(part, **header, fresh);
  }
  std::mt19937_64 rng(42);
  for (int i = 0; i < 3000; ++i) {
    Bytes input = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    // One to four single-bit flips keep most of the block intact, so that input often gets past
    // the envelope and into the later sections. Flips may hit the same bit twice and cancel out,
    // leaving the good block.
    for (int f = 0; f < flips; ++f) input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    SharedArena fresh;
    auto header = decode_block_header(input);
    if (header.ok()) (void)decode_change_block(input, **header, fresh);
  }
}

// Random blocks of every op kind: decoding gives the changes back, and encoding what was decoded
// gives the same bytes. Map values hold at most one key here, since a map's entries are written in
// its own storage order, which a decoded copy need not share.
class RandomBlocks {
 public:
  // The containers cover the forms an ID can take: root, made by an op, mergeable under a parent,
  // and of unknown type. One has the largest peer and a negative counter, to try the ends of the
  // number ranges. All are registered once, before any op is made, and the ops pick among their
  // indexes.
  explicit RandomBlocks(uint64_t seed) : rng_(seed) {
    const ContainerID board = root("board", ContainerType::Map);
    texts_ = {arena_.register_container(root("t", ContainerType::Text)),
              arena_.register_container(ContainerID::new_normal(ID(12, 3), ContainerType::Text))};
    lists_ = {arena_.register_container(root("l", ContainerType::List)),
              arena_.register_container(ContainerID::new_mergeable(board, "tasks", ContainerType::List))};
    mlist_ = arena_.register_container(ContainerID::new_normal(ID(9, 4), ContainerType::MovableList));
    maps_ = {arena_.register_container(board),
             arena_.register_container(ContainerID::new_normal(ID(UINT64_MAX, -7), ContainerType::Map))};
    tree_ = arena_.register_container(root("tr", ContainerType::Tree));
    counter_ = arena_.register_container(root("c", ContainerType::Counter));
    future_ = arena_.register_container(root("f", ContainerType::unknown(9)));
  }

  const SharedArena& arena() const { return arena_; }

  // Builds one to four changes by a single peer, as a block holds. Counters run on from one change
  // to the next without a gap, while lamports may skip ahead.
  std::vector<Change> changes() {
    const PeerID peer = pick<PeerID>({0, 1, 77, UINT64_MAX, rng_()});
    Counter counter = static_cast<Counter>(below(1000));
    Lamport lamport = static_cast<Lamport>(below(100000));
    std::vector<Change> out;
    const size_t n = 1 + below(4);
    for (size_t i = 0; i < n; ++i) {
      Change c;
      c.id = ID(peer, counter);
      c.lamport = lamport;
      std::vector<ID> deps;
      // On the block's own peer a change may depend only on the op right before it, since the
      // header decoder refuses any other. The first change gets no such dependency here.
      if (i > 0 && below(2)) deps.push_back(ID(peer, counter - 1));
      for (size_t d = below(3); d > 0; --d)
        deps.push_back(ID(1000 + below(3), static_cast<Counter>(below(50))));
      c.deps = Frontiers::from(deps);
      // Shifting by 24 to 63 bits gives timestamps of many sizes and of either sign, from about 40
      // bits down to 0 or -1.
      c.timestamp = static_cast<int64_t>(rng_()) >> (24 + below(40));
      if (below(3) == 0) c.commit_msg = std::make_shared<const std::string>(text(1 + below(6)));
      Counter at = counter;
      for (size_t k = 1 + below(6); k > 0; --k) {
        Op op = random_op(peer, at);
        // The length has to be read before the op is moved into the change, and the next op starts
        // where this one ends.
        at = saturating_add(at, op.atom_len());
        c.push_op(std::move(op));
      }
      // The lamport moves past the atoms of this change plus a gap of 0 to 4. It must not fall
      // back, since a last change whose lamport lies before the first's is refused on reading.
      lamport += static_cast<Lamport>(at - counter) + static_cast<Lamport>(below(5));
      counter = at;
      out.push_back(std::move(c));
    }
    return out;
  }

 private:
  size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }
  // The list is built in full before one element is chosen, so a random number listed in it is
  // drawn even when another element wins.
  template <class T>
  T pick(std::initializer_list<T> xs) {
    return *(xs.begin() + below(xs.size()));
  }

  // The count is in characters, which here take one to four bytes each in UTF-8, so lengths in
  // characters and in bytes often differ.
  std::string text(size_t chars) {
    static const char* const kChars[] = {"a", "Z", " ", "é", "ß", "✓", "😀", ">", "\\"};
    std::string out;
    for (size_t i = 0; i < chars; ++i) out += kChars[below(std::size(kChars))];
    return out;
  }

  // Lists and maps are the last two of eight choices and are left out at depth 0, which ends the
  // nesting. From depth 2, values sit at most two containers deep.
  YerlValue value(int depth) {
    switch (below(depth > 0 ? 8 : 6)) {
      case 0:
        return YerlValue::null();
      case 1:
        return YerlValue::boolean(below(2) == 0);
      case 2:
        // 63 and -64 are the largest and smallest numbers that fit one byte of signed LEB128, and
        // the last two are the ends of the 64-bit range.
        return YerlValue::i64(pick<int64_t>({0, -1, 63, -64, 1 << 20, INT64_MIN, INT64_MAX}));
      case 3:
        // As plain doubles -0.0 and 0.0 compare equal, so comparing the re-encoded bytes is the
        // stricter check on the sign.
        return YerlValue::f64(pick({0.5, -0.0, 1e300, 3.0}));
      case 4:
        return YerlValue::string(text(below(5)));
      case 5:
        return YerlValue::binary(std::vector<uint8_t>(below(4), static_cast<uint8_t>(below(256))));
      case 6: {
        YerlList items;
        for (size_t i = below(3); i > 0; --i) items.push_back(value(depth - 1));
        return YerlValue::list(std::move(items));
      }
      default: {
        YerlMap entries;
        if (below(2)) entries.emplace(text(below(9)), value(depth - 1));
        return YerlValue::map(std::move(entries));
      }
    }
  }

  // Lengths are 1 to 4 in either direction. The position is at least 4, so that a backward
  // deletion of 4 does not run below the start.
  DeleteSpanWithId deletion() {
    const int64_t len = static_cast<int64_t>(1 + below(4)) * (below(2) ? 1 : -1);
    return DeleteSpanWithId{ID(pick<PeerID>({5, 6}), static_cast<Counter>(below(100))),
                            DeleteSpan{static_cast<int64_t>(4 + below(20)), len}};
  }

  // Each op gets the counter passed in and a container of a type that suits it. None has zero
  // atoms, as the decoder drops such ops and the comparison with the input would fail.
  Op random_op(PeerID peer, Counter at) {
    switch (below(11)) {
      case 0: {
        const std::string s = text(1 + below(5));
        const ArenaText t = arena_.alloc_str_with_slice(s);
        // The length is the difference of character offsets in the arena, not the byte length of
        // the string.
        return Op(TextInsert{t.slice, t.unicode_start, t.unicode_end - t.unicode_start,
                             static_cast<uint32_t>(below(30))},
                  at, texts_[below(2)]);
      }
      case 1: {
        // Deletions apply to text, lists and movable lists alike, so all three types are drawn.
        const ContainerIdx seq = pick({texts_[0], texts_[1], lists_[0], lists_[1], mlist_});
        return Op(ListDelete{deletion()}, at, seq);
      }
      case 2:
        // The start is 0 to 4 and the end 5 to 9, so the range is not empty. The flags byte always
        // has its top bit set, with the low three bits random.
        return Op(StyleStart{static_cast<uint32_t>(below(5)), static_cast<uint32_t>(5 + below(5)),
                             InternalString(pick({"b", "link", "a long style key"})), value(1),
                             static_cast<uint8_t>(0x80 | below(8))},
                  at, texts_[below(2)]);
      case 3:
        return Op(StyleEnd{}, at, texts_[below(2)]);
      case 4: {
        std::vector<YerlValue> values;
        // At least one value, for the same reason that the text insert has at least one character.
        for (size_t i = 1 + below(4); i > 0; --i) values.push_back(value(2));
        const auto [start, end] = arena_.alloc_values(values);
        return Op(ListInsert{SliceRange{start, end}, static_cast<uint32_t>(below(30))}, at,
                  pick({lists_[0], lists_[1], mlist_}));
      }
      case 5:
        return Op(ListMove{static_cast<uint32_t>(below(9)),
                           IdLp(pick<PeerID>({5, peer}), static_cast<Lamport>(below(99))),
                           static_cast<uint32_t>(below(9))},
                  at, mlist_);
      case 6:
        return Op(ListSet{IdLp(pick<PeerID>({6, peer}), static_cast<Lamport>(below(99))), value(2)}, at,
                  mlist_);
      case 7: {
        std::optional<YerlValue> v;
        // One time in four the value is left out, which makes the op a removal of the key.
        if (below(4)) v = value(2);
        return Op(MapSet{InternalString(text(below(9))), std::move(v)}, at, maps_[below(2)]);
      }
      case 8: {
        // Three fixed positions mean that ops in a block often share one, so the sorted position
        // table has to serve repeated use.
        const std::vector<uint8_t> position =
            pick<std::vector<uint8_t>>({{0x80}, {0x7F, 0x10}, {0x81, 0x01}});
        const std::optional<TreeID> parent =
            pick<std::optional<TreeID>>({std::nullopt, TreeID(peer, 1), TreeID(3, 9)});
        switch (below(3)) {
          case 0:
            // A created node takes the ID of the op itself, peer and counter. Moves and deletes
            // instead name nodes of peer 4.
            return Op(TreeOp{TreeOp::Kind::Create, TreeID(peer, at), parent, position}, at, tree_);
          case 1:
            return Op(TreeOp{TreeOp::Kind::Move, TreeID(4, static_cast<Counter>(below(9))), parent, position},
                      at, tree_);
          default:
            return Op(
                TreeOp{TreeOp::Kind::Delete, TreeID(4, static_cast<Counter>(below(9))), std::nullopt, {}}, at,
                tree_);
        }
      }
      case 9:
        // Whole, fractional and 2^27 increments between them reach both the integer and the double
        // form.
        return Op(CounterIncrement{pick({3.0, -0.5, 134217728.0, -2.0, 1e-9})}, at, counter_);
      default:
        // Numbers from -4 to 4 are paired with values of both unknown and known kinds.
        return Op(UnknownOp{static_cast<int32_t>(below(9)) - 4,
                            pick<OpValue>({OpValue{OpValue::Future{20, {9, 9}}}, OpValue{OpValue::I64{-5}},
                                           OpValue{OpValue::Str{"x"}}, OpValue{OpValue::Null{}}})},
                  at, future_);
    }
  }

  std::mt19937_64 rng_;
  // The indexes and ranges in the generated changes point into this arena, so it must still be
  // alive when they are encoded or compared.
  SharedArena arena_;
  std::vector<ContainerIdx> texts_, lists_, maps_;
  ContainerIdx mlist_, tree_, counter_, future_;
};

TEST(BlockCodec, RandomBlocksRoundTripAndReencodeToTheSameBytes) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    // The seed alone sets the block, so the number shown with a failure is enough to build it
    // again.
    SCOPED_TRACE(seed);
    RandomBlocks gen(seed);
    const std::vector<Change> changes = gen.changes();
    const Bytes bytes = encode_change_block(changes, gen.arena());
    SharedArena fresh;
    auto header = decode_block_header(bytes);
    ASSERT_TRUE(header.ok()) << header.error().to_string();
    auto decoded = decode_change_block(bytes, **header, fresh);
    ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
    expect_same_changes(changes, gen.arena(), *decoded, fresh);
    // Equal bytes also show that the tables of peers, keys, containers and positions come out in
    // the same order from a fresh arena, which comparing the changes would not reveal.
    EXPECT_EQ(encode_change_block(*decoded, fresh), bytes);
    // Stops at the first seed that fails, so that one fault does not fill the output with hundreds
    // of reports.
    if (testing::Test::HasFailure()) return;
    // Every cut of a real block is an error or a shorter valid block, never a crash.
    if (seed % 10 == 0) {
      for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        SharedArena scratch;
        auto h = decode_block_header(part);
        if (h.ok()) (void)decode_change_block(part, **h, scratch);
      }
    }
  }
}

// Ops of no atoms, which no handler makes but a peer may send, are left out: kept, they would end
// a change that could not be written back (the encoder counts a change's atoms), or be read as the
// next change's.
TEST(BlockCodec, OpsOfNoAtomsAreLeftOut) {
  // The empty op is put after a real op of the last change, after one of the first change, or as
  // the whole of the first change.
  enum class Where { EndOfLast, EndOfFirst, AloneInFirst };
  for (Where where : {Where::EndOfLast, Where::EndOfFirst, Where::AloneInFirst}) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(testing::Message() << "where " << int(where) << " kind " << kind);
      SharedArena arena;
      const ContainerIdx map = arena.register_container(root("m", ContainerType::Map));
      const ContainerIdx text = arena.register_container(root("t", ContainerType::Text));
      const ContainerIdx list = arena.register_container(root("l", ContainerType::List));
      // Makes one of three ops that take no counters: an empty text insert, an empty list insert,
      // or a deletion of length 0.
      auto nothing = [&](Counter at) {
        if (kind == 0) {
          const ArenaText empty = arena.alloc_str_with_slice("");
          return Op(TextInsert{empty.slice, empty.unicode_start, 0, 0}, at, text);
        }
        if (kind == 1) {
          const auto [vs, ve] = arena.alloc_values({});
          return Op(ListInsert{SliceRange{vs, ve}, 0}, at, list);
        }
        return Op(ListDelete{DeleteSpanWithId{ID(1, 0), DeleteSpan{0, 0}}}, at, text);
      };
      Change a = change_at(1, 0, 0);
      if (where != Where::AloneInFirst) a.push_op(Op(MapSet{InternalString("k"), std::nullopt}, 0, map));
      // This is 1 when the first change holds the map set and 0 when it is to hold just the empty
      // op. In that last case both changes start at counter 0 with the same ID.
      const Counter next = a.ctr_end();
      if (where != Where::EndOfLast) a.ops.push_back(nothing(next));
      Change b = change_at(1, next, next);
      b.push_op(Op(MapSet{InternalString("j"), std::nullopt}, next, map));
      if (where == Where::EndOfLast) b.ops.push_back(nothing(b.ctr_end()));
      const Bytes bytes = encode_change_block(std::vector<Change>{a, b}, arena);

      SharedArena fresh;
      auto header = decode_block_header(bytes);
      ASSERT_TRUE(header.ok()) << header.error().to_string();
      auto decoded = decode_change_block(bytes, **header, fresh);
      ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
      ASSERT_EQ(decoded->size(), 2u);
      // A change that loses its sole op is kept with none, so there are still two changes.
      EXPECT_EQ((*decoded)[0].ops.size(), where == Where::AloneInFirst ? 0u : 1u);
      EXPECT_EQ((*decoded)[1].ops.size(), 1u);
      EXPECT_EQ((*decoded)[1].id, ID(1, next));

      // What was decoded must itself be writable, even with a change that has no ops, and reading
      // it again must give the same changes.
      const Bytes again = encode_change_block(*decoded, fresh);
      auto header2 = decode_block_header(again);
      ASSERT_TRUE(header2.ok()) << header2.error().to_string();
      SharedArena third;
      auto decoded2 = decode_change_block(again, **header2, third);
      ASSERT_TRUE(decoded2.ok()) << decoded2.error().to_string();
      expect_same_changes(*decoded, fresh, *decoded2, third);
    }
  }
}

}  // namespace block_codec_test
}  // namespace yerl
