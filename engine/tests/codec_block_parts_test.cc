// Block envelope, container table, state decoders' shared readers, position arena, column
// readers and writers, and the fixed decode error texts.
#include <gtest/gtest.h>

#include "engine/base/error.h"
#include "engine/codec/block_parts.h"
#include "engine/codec/column_io.h"
#include "engine/codec/state_fields.h"

namespace yerl {
namespace codec_block_parts_test {

// Enough rows for any column these tests write.
constexpr size_t kAnyRows = size_t{1} << 20;

using Raw = Bytes;

// Takes ints so that byte literals need no cast at the call; each is cut to its low 8 bits.
Raw hex(std::initializer_list<int> bytes) {
  Raw out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(EncodedBlockTest, EnvelopeLayout) {
  // Thirteen zero bytes are a complete envelope: each is a one-byte varint, either a number or the
  // length of an empty section.
  const Raw zeros(13, 0x00);
  auto empty = EncodedBlock::decode(zeros);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->n_changes, 0u);
  EXPECT_TRUE(empty->values.empty());

  const Raw header = {1, 2, 3}, values = {9};
  EncodedBlock block;
  block.counter_start = 5;
  // 300 is above 127, so this length takes two varint bytes and the fields after it are not at
  // fixed offsets.
  block.counter_len = 300;
  block.lamport_start = 7;
  block.lamport_len = 1;
  block.n_changes = 2;
  block.header = header;
  block.values = values;
  Raw bytes;
  block.encode(bytes);
  bytes.push_back(0xEE);  // trailing bytes are ignored
  auto back = EncodedBlock::decode(bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->counter_len, 300u);
  EXPECT_EQ(Raw(back->header.begin(), back->header.end()), header);
  EXPECT_EQ(Raw(back->values.begin(), back->values.end()), values);

  Raw past_end = zeros;
  past_end.back() = 0x01;  // the last section claims one byte more than there is
  auto r = EncodedBlock::decode(past_end);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SerialError::UnexpectedEnd);
  Raw bad_counter = zeros;
  bad_counter.insert(bad_counter.begin(), {0xFF, 0xFF, 0xFF, 0xFF});
  // The start is now FF FF FF FF 10. The fifth byte adds 0x10 << 28 = 2^32, one bit more than a
  // 32-bit counter can hold, so the varint is refused before any section is read.
  bad_counter[4] = 0x10;
  EXPECT_EQ(EncodedBlock::decode(bad_counter).error(), SerialError::BadVarint);
}

TEST(ContainerTableTest, RowsAndIds) {
  // In a root row the last field is an index into the names; otherwise it is the counter, and the
  // third field is an index into the peers. So {false, 2, 1, -5} is a Text created by peer 20 at
  // counter -5. Kind 9 has no type of its own and is carried as unknown(9) instead of failing.
  const std::vector<EncodedContainer> rows = {{true, 0, 0, 0}, {false, 2, 1, -5}, {false, 9, 0, 3}};
  Raw bytes;
  encode_container_table(rows, bytes);
  auto back = decode_container_table(bytes);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->size(), 3u);
  const std::vector<PeerID> peers = {10, 20};
  const std::vector<InternalString> names = {"board"};
  EXPECT_EQ(*(*back)[0].to_container_id(peers, names), ContainerID::new_root("board", ContainerType::Map));
  EXPECT_EQ(*(*back)[1].to_container_id(peers, names),
            ContainerID::new_normal(ID(20, -5), ContainerType::Text));
  EXPECT_EQ(*(*back)[2].to_container_id(peers, names),
            ContainerID::new_normal(ID(10, 3), ContainerType::unknown(9)));

  // Name index 1 is one past the single name. The peer index 2 further down is likewise one past
  // the two peers.
  const EncodedContainer past_names{true, 0, 0, 1};
  auto r = past_names.to_container_id(peers, names);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(),
            "Decode error: The data is either corrupted or originates from an older version that is "
            "incompatible due "
            "to a breaking change.");
  EXPECT_FALSE((EncodedContainer{false, 0, 2, 0}.to_container_id(peers, names).ok()));

  // One row that declares three fields where four are expected.
  const Raw three_fields = hex({0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
  auto short_row = decode_container_table(three_fields);
  ASSERT_FALSE(short_row.ok());
  EXPECT_TRUE(short_row.error().to_string().starts_with("Decode error: (Failed to decode Columnar: "));
  // The field count is right here, but 2 is neither false nor true.
  const Raw bad_bool = hex({0x01, 0x04, 0x02, 0x00, 0x00, 0x00});
  EXPECT_FALSE(decode_container_table(bad_bool).ok());
}

TEST(StatePiecesTest, PeerTable) {
  struct Case {
    Raw bytes;
    std::string error;  // empty: decodes
    size_t peers = 0;
    // Checked so that the reader stops directly after the table, where the caller goes on reading:
    // 1 length byte and 2 * 8 peer bytes make 17.
    size_t consumed = 0;
  };
  Raw two_full = hex({0x02});
  two_full.insert(two_full.end(), 16, 0x01);
  Raw two_short = hex({0x02});
  two_short.insert(two_short.end(), 15, 0x01);
  // Nine 0xFF bytes fill 63 bits and the tenth byte adds bit 63, so this is a valid varint for
  // 2^64 - 1, and it is the count times 8 that overflows. With 0x02 as the tenth byte the value
  // needs bit 64, so the varint itself is invalid.
  Raw tenth_one(9, 0xFF);
  tenth_one.push_back(0x01);
  Raw tenth_two(9, 0xFF);
  tenth_two.push_back(0x02);
  const Case cases[] = {
      {hex({0x00}), "", 0, 1},
      {two_full, "", 2, 17},
      {two_short, "Decode error: (Decode list state failed: truncated peer table)"},
      {tenth_one, "Decode error: (Decode list state failed: peer table byte length overflow)"},
      {tenth_two, "Decode error: (Decode list state failed: invalid peer table length)"},
      {Raw(), "Decode error: (Decode list state failed: invalid peer table length)"},
  };
  for (const auto& c : cases) {
    ByteReader in(c.bytes);
    auto r = decode_peer_table(in, "Decode list state failed");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r->size(), c.peers);
      EXPECT_EQ(in.position(), c.consumed);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().to_string(), c.error);
    }
  }
  // The eight bytes of the second peer all differ, so a writer and reader that disagree on byte
  // order cannot pass.
  const std::vector<PeerID> peers = {1, 0x0102030405060708ull};
  Raw bytes;
  encode_peer_table(peers, bytes);
  ByteReader in(bytes);
  EXPECT_EQ(*decode_peer_table(in, "x"), peers);
}

TEST(StatePiecesTest, LamportFromCounterAndMapInteger) {
  EXPECT_EQ(*lamport_from_counter(0, 0, "c"), 0);
  // The counter is checked by itself first: -1 + 5 = 4 would be an acceptable lamport, yet this
  // fails.
  EXPECT_EQ(lamport_from_counter(-1, 5, "c").error().to_string(), "Decode error: (c: negative counter)");
  EXPECT_EQ(lamport_from_counter(INT32_MAX, 1, "c").error().to_string(),
            "Decode error: (c: lamport overflow)");
  // The second argument may be negative, but the sum may not: 5 - 6 = -1.
  EXPECT_EQ(lamport_from_counter(5, -6, "c").error().to_string(), "Decode error: (c: negative lamport)");
  // The continuation bit is set but no byte follows.
  const Raw bad = hex({0x80});
  ByteReader in(bad);
  EXPECT_EQ(decode_map_integer(in).error().to_string(),
            "Decode error: (Decode map state failed: invalid integer)");
}

TEST(StatePiecesTest, PositionArena) {
  const Raw ab = {'a', 'b'}, c = {'c'}, x = {'x'};
  // Each entry gives how many bytes it shares with the position before it, then the rest. {1, c}
  // keeps "a" of "ab" and makes "ac"; {2, x} keeps all of "ac" and makes "acx".
  auto positions = decode_position_arena({{0, ab}, {1, c}, {2, x}});
  ASSERT_TRUE(positions.ok());
  EXPECT_EQ(*positions, (std::vector<Raw>{{'a', 'b'}, {'a', 'c'}, {'a', 'c', 'x'}}));
  EXPECT_TRUE(decode_position_arena({})->empty());
  EXPECT_EQ(decode_position_arena({{1, ab}}).error().to_string(),
            "Decode error: (Decode position arena failed: first common prefix is nonzero)");
  // The position before is "c", one byte long, so two shared bytes cannot be taken from it.
  EXPECT_EQ(decode_position_arena({{0, c}, {2, x}}).error().to_string(),
            "Decode error: (Decode position arena failed: common prefix out of range)");
}

// A peer count whose bytes do not fit in 64 bits fails before anything is read: 2^61 peers.
TEST(StatePiecesTest, PeerTableByteLengthOverflow) {
  // 2^61 peers of 8 bytes are 2^64 bytes, which wraps to 0 in 64 bits. Unchecked, the table would
  // seem to need no bytes and pass the test for truncation.
  const Raw bytes = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20};
  ByteReader in(bytes);
  EXPECT_EQ(decode_peer_table(in, "ctx").error().to_string(),
            "Decode error: (ctx: peer table byte length overflow)");
}

TEST(ColumnIoTest, WritersLayout) {
  Raw out;
  DeltaRleColumn::serialize(out, std::vector<uint64_t>{});
  EXPECT_EQ(out, hex({0x00}));
  out.clear();
  BoolRleColumn::serialize(out, {});
  EXPECT_EQ(out, hex({0x00}));
  out.clear();
  PlainColumn::serialize(out, {});
  // Unlike the run-length columns, an empty plain column has a body: one byte, holding the count
  // 0.
  EXPECT_EQ(out, hex({0x01, 0x00}));
  out.clear();
  ColumnPairTable::serialize(out, {});
  EXPECT_EQ(out, hex({0x02, 0x00, 0x00}));
  out.clear();
  DeltaRleColumn::serialize(out, std::vector<uint32_t>{5, 6, 7});
  // The deltas are 5, 1, 1. After the body length 4 come one literal (count -1, written 0x01) with
  // value 5 (0x0A), then a run of two (0x04) with value 1 (0x02); counts and deltas are zigzag
  // encoded.
  EXPECT_EQ(out, hex({0x04, 0x01, 0x0A, 0x04, 0x02}));
}

TEST(ColumnIoTest, ReadersAndTheirErrors) {
  Raw table;
  ColumnPairTable::serialize(table, {{7, 1}, {9, 2}});
  ByteReader in(table);
  auto cols = read_two_column_table(in);
  ASSERT_TRUE(cols.ok());
  ByteSpan first = cols->first;
  EXPECT_EQ(*decode_delta_rle<uint64_t>(first, kAnyRows), (std::vector<uint64_t>{7, 9}));

  const Raw one_column = hex({0x01, 0x00});
  ByteReader one(one_column);
  EXPECT_FALSE(read_two_column_table(one).ok());
  // More than two columns is accepted, fewer is not.
  const Raw three_columns = hex({0x03, 0x01, 0x02, 0x00, 0x00});
  ByteReader three(three_columns);
  EXPECT_TRUE(read_two_column_table(three).ok());

  // A first delta of -1 in an unsigned column fails with the conversion text and the stderr line.
  Raw column;
  // The raw delta is encoded directly, since a column of unsigned values cannot begin with a
  // negative one.
  put_column(column, encode_rle(std::vector<i128>{-1}));
  ByteReader bad(column);
  testing::internal::CaptureStderr();
  auto r = read_delta_rle_u64_column(bad, kAnyRows);
  // The captured text is taken before the result is asserted, so an early return cannot leave
  // stderr captured for later tests.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Column Deserialize Error: `-1 cannot be safely converted from i128` during rle decoding\n");
  ASSERT_FALSE(r.ok());

  Raw strings;
  put_byte_string(strings, std::string_view("1234567"));
  put_byte_string(strings, std::string_view("12345678"));
  ByteReader s(strings);
  // Seven bytes still fit inline and eight do not; the third read finds no input left and must
  // fail.
  EXPECT_TRUE(read_string_element(s)->is_inline());
  EXPECT_FALSE(read_string_element(s)->is_inline());
  EXPECT_FALSE(read_string_element(s).ok());

  Raw plain;
  PlainColumn::serialize(plain, {1, 300});
  ByteReader p(plain);
  EXPECT_EQ(*read_plain_u64_column(p), (std::vector<uint64_t>{1, 300}));
  // Rows stop at the shortest column: lengths 3, 3 and 2 give two rows, and the surplus values are
  // dropped.
  EXPECT_EQ(
      assemble_rows(std::vector<int>{1, 2, 3}, std::vector<int>{4, 5, 6}, std::vector<int>{7, 8}).size(), 2u);
}

}  // namespace codec_block_parts_test
}  // namespace yerl
