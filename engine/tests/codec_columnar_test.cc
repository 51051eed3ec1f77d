// The columnar codec: byte layouts of every strategy, decoder limits and errors, framing, and
// random round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "engine/base/error.h"
#include "engine/codec/columnar.h"

namespace yerl {
namespace codec_columnar_test {

// Enough rows for any column these tests write.
constexpr size_t kAnyRowCount = size_t{1} << 20;

using Raw = Bytes;

// Takes ints so that one list can mix hex literals and characters, as in {0x01, 'a'}. Each keeps
// its low eight bits.
Raw hex_bytes(std::initializer_list<int> bytes) {
  Raw out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(VarintTest, LimitsOfEachWidth) {
  struct Case {
    Raw bytes;
    int width;  // 32, 64 or 128
    bool ok;
    SerialError error;
  };
  // Each byte carries seven bits, so the last byte allowed has a limit of its own. Four bytes hold
  // 28 bits and leave four for a uint32_t (at most 0x0F); nine hold 63 and leave one for 64 bits
  // (at most 0x01); eighteen hold 126 and leave two for 128 bits (at most 0x03). Each limit is
  // tried at its largest value and one above it. Input that stops while the continuation bit is
  // set is UnexpectedEnd, not BadVarint.
  const Case cases[] = {
      {hex_bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), 32, true, {}},
      {hex_bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x10}), 32, false, SerialError::BadVarint},
      {hex_bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), 64, true, {}},
      {hex_bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), 64, false,
       SerialError::BadVarint},
      {hex_bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), 64, false,
       SerialError::BadVarint},
      {hex_bytes({0x80, 0x80}), 64, false, SerialError::UnexpectedEnd},
      {hex_bytes({}), 64, false, SerialError::UnexpectedEnd},
      {Raw(18, 0xFF), 128, false, SerialError::UnexpectedEnd},
      {[] {
         Raw b(18, 0xFF);
         b.push_back(0x03);
         return b;
       }(),
       128,
       true,
       {}},
      {[] {
         Raw b(18, 0xFF);
         b.push_back(0x04);
         return b;
       }(),
       128, false, SerialError::BadVarint},
  };
  for (const auto& c : cases) {
    ByteReader r(c.bytes);
    bool ok;
    // Stays at its default after a successful read; it is compared only in rows that expect a
    // failure.
    SerialError e{};
    if (c.width == 32) {
      auto v = r.uvarint32();
      ok = v.ok();
      if (!ok) e = v.error();
    } else if (c.width == 64) {
      auto v = r.uvarint();
      ok = v.ok();
      if (!ok) e = v.error();
    } else {
      auto v = r.uvarint128();
      ok = v.ok();
      if (!ok) e = v.error();
    }
    EXPECT_EQ(ok, c.ok) << c.width << " bytes " << c.bytes.size();
    if (!c.ok) {
      EXPECT_EQ(e, c.error);
      EXPECT_EQ(r.position(), 0u) << "a failed read leaves the position";
    }
  }
}

TEST(VarintTest, ZigzagRoundTrips) {
  const int64_t values[] = {0, -1, 1, -2, 2, INT64_MIN, INT64_MAX};
  // Paired with the values by index. Zigzag sends v >= 0 to 2v and v < 0 to -2v - 1, so small
  // magnitudes of either sign stay small: -2 gives 3, and INT64_MIN gives UINT64_MAX.
  const uint64_t zig[] = {0, 1, 2, 3, 4, UINT64_MAX, UINT64_MAX - 1};
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(zigzag64(values[i]), zig[i]);
    EXPECT_EQ(unzigzag64(zig[i]), values[i]);
  }
  EXPECT_EQ(unzigzag32(zigzag32(INT32_MIN)), INT32_MIN);
  const i128 big = -(static_cast<i128>(1) << 120);
  // Compared inside EXPECT_TRUE, so gtest is not asked to print a 128-bit integer.
  EXPECT_TRUE(unzigzag128(zigzag128(big)) == big);
}

TEST(BoolRleTest, Layouts) {
  struct Case {
    std::vector<bool> values;
    Raw bytes;
  };
  // A column is a list of run lengths that alternate in value and start with false. One that
  // begins with true therefore opens with an empty run: {true, true, false} is zero falses, two
  // trues, one false. An empty column has no bytes at all.
  const Case cases[] = {
      {{true, true, false}, hex_bytes({0x00, 0x02, 0x01})},
      {{}, hex_bytes({})},
      {{false}, hex_bytes({0x01})},
      {{false, false}, hex_bytes({0x02})},
      {{false, true, true, true, false, false}, hex_bytes({0x01, 0x03, 0x02})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_bool_rle(c.values), c.bytes);
    auto back = decode_bool_rle(c.bytes, kAnyRowCount);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.values);
  }
}

TEST(BoolRleTest, DecoderLimitsAndTakeN) {
  // Zero-length runs flip the value.
  auto flipped = decode_bool_rle(hex_bytes({0x00, 0x00, 0x01}), kAnyRowCount);
  ASSERT_TRUE(flipped.ok());
  // The two empty runs turn false to true and back again, so the run of one holds false.
  EXPECT_EQ(*flipped, std::vector<bool>{false});

  Raw too_large;
  // One more than the longest run accepted. It is also above kAnyRowCount, and the text expected
  // below shows that the run limit is the one reported.
  put_uvarint(too_large, 1'000'000'001);
  auto r = decode_bool_rle(too_large, kAnyRowCount);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "`decode Rle count is too large : 1000000001` during rle decoding");

  const Raw two_runs = hex_bytes({0x01, 0x02});
  BoolRleDecoder dec(two_runs);
  // The bytes mean one false and two trues, so this stops inside the second run. The remainder is
  // empty because both run lengths have been read; the unused true is not handed back.
  auto taken = dec.take_n_finalize(2);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken->first, (std::vector<bool>{false, true}));
  EXPECT_EQ(taken->second.size(), 0u);

  const Raw one_run = hex_bytes({0x01});
  BoolRleDecoder short_dec(one_run);
  auto few = short_dec.take_n_finalize(3);
  ASSERT_FALSE(few.ok());
  // This text has no space before the bracket, while decode_n and the delta-of-delta take_n write
  // "n (3)". The texts are matched exactly, so the two forms must stay distinct.
  EXPECT_EQ(few.error().to_string(), "`The elements of decoder is less than n(3)` during rle decoding");

  // A run length cut inside its varint is an error of the column, read whole or value by value.
  auto broken = decode_bool_rle(hex_bytes({0x01, 0x80}), kAnyRowCount);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind(), ColumnarError::Kind::SerializeError);
  const Raw cut = hex_bytes({0x01, 0x80});
  BoolRleDecoder stepped(cut);
  // The complete first run is still delivered. Only the next call reaches 0x80, whose continuation
  // bit promises a byte that is not there.
  EXPECT_EQ(*stepped.try_next(), std::optional<bool>(false));
  auto at_cut = stepped.try_next();
  ASSERT_FALSE(at_cut.ok());
  EXPECT_EQ(at_cut.error().to_string(), "serialize error: unexpected end of input");
  BoolRleDecoder taking(cut);
  auto taken_cut = taking.take_n_finalize(2);
  ASSERT_FALSE(taken_cut.ok());
  EXPECT_EQ(taken_cut.error().to_string(), "serialize error: unexpected end of input");
}

TEST(RleTest, Layouts) {
  struct Case {
    std::vector<uint64_t> values;
    Raw bytes;
  };
  // A group starts with a zigzag count. A positive count is a run and is followed by its value
  // once; a negative one is a literal of that many separate values. Three fives are count 3 (0x06)
  // and 0x05, while {1, 2, 3} is count -3 (0x05) and its three values. A value without an equal
  // neighbour is a literal of one (0x01), so {1, 2, 2} needs two groups. Values are varints: 300
  // takes the bytes 0xAC 0x02.
  const Case cases[] = {
      {{5, 5, 5}, hex_bytes({0x06, 0x05})},
      {{1, 2, 3}, hex_bytes({0x05, 0x01, 0x02, 0x03})},
      {{7}, hex_bytes({0x01, 0x07})},
      {{1, 2, 2}, hex_bytes({0x01, 0x01, 0x04, 0x02})},
      {{5, 5, 5, 7, 8, 8}, hex_bytes({0x06, 0x05, 0x01, 0x07, 0x04, 0x08})},
      {{9, 9, 9}, hex_bytes({0x06, 0x09})},
      {{9}, hex_bytes({0x01, 0x09})},
      {{}, hex_bytes({})},
      {{300, 300}, hex_bytes({0x04, 0xAC, 0x02})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_rle(c.values), c.bytes);
    auto back = decode_rle<uint64_t>(c.bytes, kAnyRowCount);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.values);
  }
  // Byte columns write raw bytes; strings write byte strings.
  EXPECT_EQ(encode_rle(std::vector<uint8_t>{0xFF, 0xFF}), hex_bytes({0x04, 0xFF}));
  // Count -2 (0x03) opens a literal, and each string has its length in front of its bytes.
  EXPECT_EQ(encode_rle(std::vector<std::string>{"a", "b"}), hex_bytes({0x03, 0x01, 'a', 0x01, 'b'}));
  // Signed values are zigzagged like the count, so -1 is the single byte 0x01 after the run header
  // 0x04.
  EXPECT_EQ(encode_rle(std::vector<int32_t>{-1, -1}), hex_bytes({0x04, 0x01}));
}

TEST(RleTest, DecoderErrors) {
  struct Case {
    Raw bytes;
    std::string error;  // empty: decodes
    // Read only when the error text is empty, so the failing rows leave it at zero.
    size_t count = 0;
  };
  Raw at_limit, over_limit;
  put_svarint(at_limit, 1'000'000'000);
  at_limit.push_back(7);
  put_svarint(over_limit, 1'000'000'001);
  over_limit.push_back(7);
  // A count of zero is neither a run nor a literal and is refused. 0x04 0x07 reads as two sevens
  // and 0x03 0x05 0x09 as the literal 5, 9; the last two rows stop short of the values that their
  // counts announce.
  const Case cases[] = {
      {hex_bytes({0x00}), "`Invalid count` during rle decoding"},
      {hex_bytes({0x04, 0x07}), "", 2},
      {hex_bytes({0x03, 0x05, 0x09}), "", 2},
      {over_limit, "`decode Rle count is too large : 1000000001` during rle decoding"},
      {hex_bytes({0x05, 0x01}), "serialize error: unexpected end of input"},  // ends inside a literal
      {hex_bytes({0x04}), "serialize error: unexpected end of input"},        // run without its value
  };
  for (const auto& c : cases) {
    auto r = decode_rle<uint8_t>(c.bytes, kAnyRowCount);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().to_string();
      EXPECT_EQ(r->size(), c.count);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().to_string(), c.error);
    }
  }
  // The limit itself is accepted (read lazily; no billion values are materialised).
  RleDecoder<uint8_t> dec(at_limit);
  auto first = dec.try_next();
  ASSERT_TRUE(first.ok());
  // The first star opens the result, the second the optional that is empty at the end of a column.
  EXPECT_EQ(**first, 7);
}

TEST(RleTest, DecodeNTakesExactlyN) {
  Raw column = encode_rle(std::vector<uint64_t>{4, 4, 6});
  column.push_back(0xAA);  // the rest after the values is handed back... once n values are read
  RleDecoder<uint64_t> dec(column);
  // The column is a run of two fours (0x04 0x04), a literal holding 6 (0x01 0x06) and the stray
  // byte. The run alone supplies both values, so nothing behind it is needed.
  auto first_two = dec.decode_n(2);
  ASSERT_TRUE(first_two.ok());
  EXPECT_EQ(first_two->first, (std::vector<uint64_t>{4, 4}));

  const Raw two = encode_rle(std::vector<uint64_t>{1, 2});
  RleDecoder<uint64_t> few(two);
  auto r = few.decode_n(3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "`The elements of decoder is less than n (3)` during rle decoding");

  const Raw literal_then_rest = hex_bytes({0x03, 0x05, 0x09, 0xEE});
  RleDecoder<uint8_t> bytes(literal_then_rest);
  auto both = bytes.decode_n(2);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->first, (std::vector<uint8_t>{5, 9}));
  // 0xEE has its continuation bit set and nothing after it, so it would fail as a group header. It
  // comes back as the remainder because decode_n needs no further header once it has its n values.
  EXPECT_EQ(both->second.size(), 1u);
}

TEST(DeltaRleTest, LayoutsAndConversion) {
  // The first value is stored as its distance from zero, so 10, 11, 12, 13 become the deltas 10,
  // 1, 1, 1. Those are written as an RLE column of signed values: a literal of one (0x01) with 10
  // (0x14), then a run of three (0x06) with 1 (0x02).
  EXPECT_EQ(encode_delta_rle(std::vector<uint64_t>{10, 11, 12, 13}), hex_bytes({0x01, 0x14, 0x06, 0x02}));
  EXPECT_EQ(encode_delta_rle(std::vector<uint32_t>{5, 6, 7}), hex_bytes({0x01, 0x0A, 0x04, 0x02}));

  // Deltas written by hand, so the decoder is tested apart from its encoder: 5, then steps of 0, 0
  // and -2, give 5, 5, 5, 3.
  auto i32 = decode_delta_rle<int32_t>(encode_rle(std::vector<i128>{5, 0, 0, -2}), kAnyRowCount);
  ASSERT_TRUE(i32.ok());
  EXPECT_EQ(*i32, (std::vector<int32_t>{5, 5, 5, 3}));

  // The range check applies to the running sum in the target type, not to the delta. A first delta
  // of -1 is valid in the column but leaves a sum that uint64_t cannot hold.
  auto negative = decode_delta_rle<uint64_t>(encode_rle(std::vector<i128>{-1}), kAnyRowCount);
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error().to_string(), "`-1 cannot be safely converted from i128` during rle decoding");

  auto at_max = decode_delta_rle<int32_t>(encode_rle(std::vector<i128>{INT32_MAX}), kAnyRowCount);
  ASSERT_TRUE(at_max.ok());
  // The sum passes INT32_MAX by one at the second value. The step of 1 is itself small, so the
  // failure can come only from checking the total.
  auto past_max = decode_delta_rle<int32_t>(encode_rle(std::vector<i128>{INT32_MAX, 1}), kAnyRowCount);
  ASSERT_FALSE(past_max.ok());
  EXPECT_EQ(past_max.error().to_string(),
            "`2147483648 cannot be safely converted from i128` during rle decoding");

  // A header cut inside its varint fails the delta column, as it fails a plain RLE column.
  Raw trailing = encode_delta_rle(std::vector<uint64_t>{1, 2});
  trailing.push_back(0x80);
  auto cut = decode_delta_rle<uint64_t>(trailing, kAnyRowCount);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().to_string(), "serialize error: unexpected end of input");
  // Written from uint64_t and read as int32_t: the bytes do not record the element type, so any
  // type that holds the values can read them. Both values come out before the cut header is
  // reached.
  DeltaRleDecoder<int32_t> stepped(trailing);
  EXPECT_EQ(*stepped.try_next(), std::optional<int32_t>(1));
  EXPECT_EQ(*stepped.try_next(), std::optional<int32_t>(2));
  EXPECT_FALSE(stepped.try_next().ok());

  // Extreme values widen and come back exactly.
  const std::vector<int64_t> extremes = {INT64_MIN, INT64_MAX, INT64_MIN, 0};
  // The step from INT64_MIN to INT64_MAX is 2^64 - 1, which does not fit in an int64_t, so the
  // deltas have to be carried in a wider type.
  auto back = decode_delta_rle<int64_t>(encode_delta_rle(extremes), kAnyRowCount);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, extremes);
}

TEST(DeltaOfDeltaTest, Layouts) {
  // The layout is an option tag, the head as a zigzag varint, a byte that counts the bits used in
  // the last byte, and then the bit stream. A single value has no deltas, so 42 gives 0x01, 0x54
  // and a bit count of 0.
  auto single = encode_delta_of_delta({42});
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(*single, hex_bytes({0x01, 0x54, 0x00}));

  // Without a head the tag is 0, but the bit-count byte is still written.
  auto empty = encode_delta_of_delta({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, hex_bytes({0x00, 0x00}));

  // Head 100, then 10 + 64 (dod 1) and 0 (dod 0): ten bits in two bytes.
  auto three = encode_delta_of_delta({100, 101, 102});
  ASSERT_TRUE(three.ok());
  // The bits 10 1000000 0 fill 0xA0 and two bits of the next byte, which is what the 0x02 in front
  // of them counts.
  EXPECT_EQ(*three, hex_bytes({0x01, 0xC8, 0x01, 0x02, 0xA0, 0x00}));

  // Then 10 + 70 for dod 7: 19 bits.
  auto four = encode_delta_of_delta({100, 101, 102, 110});
  ASSERT_TRUE(four.ok());
  // The bits 10100000 00101000 110 end three bits into the last byte, hence 0x03 and 0xC0.
  EXPECT_EQ(*four, hex_bytes({0x01, 0xC8, 0x01, 0x03, 0xA0, 0x28, 0xC0}));
}

TEST(DeltaOfDeltaTest, EveryPrefixWidthRoundTrips) {
  std::vector<int64_t> values = {0};
  // Both ends of each biased range, then a value that needs the full 64 bits, then a return to a
  // short code. Moving a boundary by one in the writer or the reader alone breaks the round trip.
  const int64_t dods[] = {0, 1, -63, 64, -255, 256, -2047, 2048, -1048575, 1048576, 5'000'000'000, -7};
  int64_t delta = 0;
  for (int64_t dod : dods) {
    // Sums twice, from change of step to step to value: 0, 1, -63 make the steps 0, 1, -62 and the
    // values 0, 0, 1, -61.
    delta += dod;
    values.push_back(values.back() + delta);
  }
  auto bytes = encode_delta_of_delta(values);
  ASSERT_TRUE(bytes.ok());
  auto dec = DeltaOfDeltaDecoder::open(*bytes);
  ASSERT_TRUE(dec.ok());
  auto back = dec->take_n(values.size());
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, values);
  // The codes above take 214 bits and leave two zero bits of padding. A zero bit is also the code
  // for an unchanged step, so only the bit-count byte keeps the decoder from reading one value too
  // many.
  auto more = DeltaOfDeltaDecoder::open(*bytes)->take_n(values.size() + 1);
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().to_string(), "`The elements of decoder is less than n (" +
                                          std::to_string(values.size() + 1) + ")` during rle decoding");
}

// The column written one bit at a time, as plainly as the format reads: the writer and the reader
// move several bits per step, and must give and take exactly these bytes.
Raw bit_by_bit_delta_of_delta(const std::vector<int64_t>& values) {
  Raw out;
  if (values.empty()) return hex_bytes({0x00, 0x00});
  out.push_back(1);
  put_svarint(out, values[0]);
  std::vector<bool> bits;
  auto put = [&](uint64_t v, unsigned n) {
    // Highest bit first. The condition tests i before lowering it, so the body sees n - 1 down to
    // 0 and the unsigned index does not wrap inside it.
    for (unsigned i = n; i-- > 0;) bits.push_back((v >> i) & 1);
  };
  int64_t prev_delta = 0;
  for (size_t i = 1; i < values.size(); ++i) {
    // The step before the first one counts as zero, so the first dod is the first step itself.
    // This is plain signed arithmetic: callers must keep the steps and their changes within 64
    // bits.
    const int64_t delta = values[i] - values[i - 1], dod = delta - prev_delta;
    prev_delta = delta;
    if (dod == 0) {
      put(0, 1);
    } else if (dod >= -63 && dod <= 64) {
      // The bias moves the range to start at zero: -63 to 64 becomes 0 to 127, exactly seven bits,
      // and 1 is stored as 64. The wider codes do the same with 255, 2047 and 1048575, which is
      // why each upper bound is one larger in magnitude than the lower.
      put(0b10, 2), put(static_cast<uint64_t>(dod + 63), 7);
    } else if (dod >= -255 && dod <= 256) {
      put(0b110, 3), put(static_cast<uint64_t>(dod + 255), 9);
    } else if (dod >= -2047 && dod <= 2048) {
      put(0b1110, 4), put(static_cast<uint64_t>(dod + 2047), 12);
    } else if (dod >= -1048575 && dod <= 1048576) {
      put(0b11110, 5), put(static_cast<uint64_t>(dod + 1048575), 21);
    } else {
      // The last prefix needs no closing zero, since no longer one exists. The value follows as 64
      // bits of two's complement, without a bias.
      put(0b11111, 5), put(static_cast<uint64_t>(dod), 64);
    }
  }
  // Gives 1 to 8, so a full last byte counts as 8 (16 bits give 8, 19 give 3). Zero is left to
  // mean that there are no bits at all.
  out.push_back(bits.empty() ? 0 : static_cast<uint8_t>((bits.size() - 1) % 8 + 1));
  for (size_t i = 0; i < bits.size(); ++i) {
    if (i % 8 == 0) out.push_back(0);
    if (bits[i]) out.back() |= static_cast<uint8_t>(0x80u >> (i % 8));
  }
  return out;
}

TEST(DeltaOfDeltaTest, RandomColumnsMatchABitByBitWriter) {
  std::mt19937_64 rng(20270101);
  // Deltas of deltas spread over every prefix width, runs of equal steps among them.
  const int64_t spans[] = {0, 1, 64, 256, 2048, 1048576, int64_t{1} << 40};
  for (int round = 0; round < 300; ++round) {
    std::vector<int64_t> values;
    // The head lies between -2^43 and 2^43 - 1. With at most 39 rows and changes of step up to
    // 2^40, values stay far inside 64 bits, so the encoder must succeed and the plain writer
    // cannot overflow.
    int64_t value = static_cast<int64_t>(rng() >> 20) - (int64_t{1} << 43), delta = 0;
    const size_t n = rng() % 40;
    for (size_t i = 0; i < n; ++i) {
      const int64_t span = spans[rng() % std::size(spans)];
      // Draws evenly from -span to span; a span of 0 keeps the step and so gives a dod of 0. The
      // spans are the upper ends of the code ranges, and their negatives fall just outside: 64
      // takes the nine-bit code, -64 the next longer one.
      if (span > 0) delta += static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * span + 1)) - span;
      value += delta;
      values.push_back(value);
    }
    auto bytes = encode_delta_of_delta(values);
    ASSERT_TRUE(bytes.ok());
    ASSERT_EQ(*bytes, bit_by_bit_delta_of_delta(values)) << "round " << round;
    auto back = DeltaOfDeltaDecoder::open(*bytes)->take_n(values.size());
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, values) << "round " << round;
  }
}

// The plain way to accept only written columns: read n values, write them again and compare.
std::optional<CanonicalDeltaOfDelta> reencoded_delta_of_delta(ByteSpan column, size_t n) {
  auto dec = DeltaOfDeltaDecoder::open(column);
  if (!dec.ok()) return std::nullopt;
  auto values = dec->take_n(n);
  if (!values.ok()) return std::nullopt;
  auto written = encode_delta_of_delta(*values);
  // Only the front of the column has to match, because bytes of another column may follow. The
  // size is tested first: std::equal reads as many bytes from the column as were written, and a
  // shorter column would be overrun.
  if (!written.ok() || written->size() > column.size() ||
      !std::equal(written->begin(), written->end(), column.begin()))
    return std::nullopt;
  // Reports the length of the written form, not of the input, so a caller can tell where the next
  // column starts.
  return CanonicalDeltaOfDelta{std::move(values).value(), written->size()};
}

TEST(DeltaOfDeltaTest, CanonicalReadAcceptsWhatRewritingAccepts) {
  std::mt19937_64 rng(20270102);
  const int64_t spans[] = {0, 1, 64, 256, 2048, 1048576, int64_t{1} << 40, INT64_MAX / 2};
  size_t accepted = 0, refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<int64_t> values;
    int64_t value = static_cast<int64_t>(rng() >> 20) - (int64_t{1} << 43), delta = 0;
    const size_t count = rng() % 24;
    for (size_t i = 0; i < count; ++i) {
      const int64_t span = spans[rng() % std::size(spans)];
      if (span > 0) delta += static_cast<int64_t>(rng() % static_cast<uint64_t>(span)) - span / 2;
      // Added as unsigned because this sum may leave the int64_t range, where signed addition is
      // undefined. Columns whose steps the encoder then refuses are skipped below.
      value = static_cast<int64_t>(static_cast<uint64_t>(value) + static_cast<uint64_t>(delta));
      values.push_back(value);
    }
    auto written = encode_delta_of_delta(values);
    if (!written.ok()) continue;  // a step beyond 64 bits
    Raw column = *written;
    // Damage of the kinds a hostile block carries: flipped bits (a longer code, padding, the
    // valid-bits byte, the head), a cut end, bytes of the next column behind it.
    switch (rng() % 5) {
      case 0:
        break;
      case 1:
        // Even an empty column is written as two bytes, so the modulo here and in the other cases
        // does not divide by zero.
        column[rng() % column.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 2:
        column.resize(rng() % column.size());
        break;
      case 3:
        column[rng() % column.size()] = static_cast<uint8_t>(rng());
        break;
      default:
        // Counts down to zero inclusive, so it adds one to four bytes. The column in front stays
        // intact and must still be accepted when n is right.
        for (int extra = static_cast<int>(rng() % 4); extra >= 0; --extra)
          column.push_back(static_cast<uint8_t>(rng()));
    }
    // Asked for the values written, one more or one fewer.
    const size_t n = static_cast<size_t>(
        std::max<int64_t>(0, static_cast<int64_t>(count) + static_cast<int64_t>(rng() % 3) - 1));
    // The slow path decides what is right. The direct reader has to agree on whether to accept,
    // and then on the values and on the length.
    auto expected = reencoded_delta_of_delta(column, n);
    auto got = take_canonical_delta_of_delta(column, n);
    ASSERT_EQ(got.ok(), expected.has_value()) << "round " << round << ", " << n << " of " << count;
    if (!expected) {
      ++refused;
      continue;
    }
    ++accepted;
    EXPECT_EQ(got->values, expected->values) << "round " << round;
    EXPECT_EQ(got->bytes, expected->bytes) << "round " << round;
  }
  // Both outcomes came up often enough to compare.
  EXPECT_GT(accepted, 500u);
  EXPECT_GT(refused, 500u);
}

// A longer code for a value than needed, and set padding bits, read plainly but are not written
// form.
TEST(DeltaOfDeltaTest, CanonicalReadRefusesLongerCodesAndPadding) {
  // Head 100, then dod 0 as 10 + 63 (nine bits) instead of one zero bit.
  const Raw long_zero = hex_bytes({0x01, 0xC8, 0x01, 0x01, 0x9F, 0x80});
  // The bits 10 0111111 pack into 0x9F 0x80, with one bit used in the last byte. The plain reader
  // yields 100, 100 from them, while the encoder would have written a single zero bit.
  ASSERT_TRUE(DeltaOfDeltaDecoder::open(long_zero)->take_n(2).ok());
  EXPECT_FALSE(take_canonical_delta_of_delta(long_zero, 2).ok());
  // {100, 101, 102} with a padding bit set behind its ten bits.
  const Raw padded = hex_bytes({0x01, 0xC8, 0x01, 0x02, 0xA0, 0x01});
  ASSERT_TRUE(DeltaOfDeltaDecoder::open(padded)->take_n(3).ok());
  EXPECT_FALSE(take_canonical_delta_of_delta(padded, 3).ok());
  const Raw clean = hex_bytes({0x01, 0xC8, 0x01, 0x02, 0xA0, 0x00, 0xFF});
  auto read = take_canonical_delta_of_delta(clean, 3);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->values, (std::vector<int64_t>{100, 101, 102}));
  // The 0xFF at the end lies outside the column, so six of the seven bytes are counted.
  EXPECT_EQ(read->bytes, 6u);
}

TEST(DeltaOfDeltaTest, OverflowAndBadInput) {
  DeltaOfDeltaEncoder enc;
  ASSERT_TRUE(enc.append(INT64_MIN).ok());
  auto r = enc.append(INT64_MAX);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "`delta overflow 64 bits` during rle encoding");

  DeltaOfDeltaEncoder enc2;
  ASSERT_TRUE(enc2.append(0).ok());
  ASSERT_TRUE(enc2.append(INT64_MAX).ok());
  // The step of -2 fits by itself, so the first overflow check passes. Its change, -2 - INT64_MAX,
  // is -2^63 - 1, one below INT64_MIN, and only the second check catches it.
  auto r2 = enc2.append(INT64_MAX - 2);  // delta -2 after a delta of INT64_MAX
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().to_string(), "`delta of delta overflow 64 bits` during rle encoding");

  const Raw head_only = hex_bytes({0x01, 0x02}), bad_tag = hex_bytes({0x02});
  auto missing_bits_byte = DeltaOfDeltaDecoder::open(head_only);
  ASSERT_FALSE(missing_bits_byte.ok());
  EXPECT_EQ(missing_bits_byte.error().to_string(), "`Invalid DeltaOfDelta input` during rle decoding");
  EXPECT_FALSE(DeltaOfDeltaDecoder::open(bad_tag).ok());  // bad option tag
}

TEST(ColumnarErrorTest, TextsAndEngineConversion) {
  struct Case {
    ColumnarError error;
    std::string text;
    std::string engine_text;
  };
  // Columnar decoding, both RLE kinds and overflow become decode errors of the engine; the other
  // kinds, columnar encoding among them, become unknown errors. The engine text wraps the columnar
  // text unchanged.
  const Case cases[] = {
      {ColumnarError::serialize(SerialError::UnexpectedEnd), "serialize error: unexpected end of input",
       "Unknown Error (serialize error: unexpected end of input)"},
      {ColumnarError::columnar_encode("e"), "`e` during columnar encoding",
       "Unknown Error (`e` during columnar encoding)"},
      {ColumnarError::columnar_decode("d"), "`d` during columnar decoding",
       "Decode error: (Failed to decode Columnar: `d` during columnar decoding)"},
      {ColumnarError::rle_encode("x"), "`x` during rle encoding",
       "Decode error: (Failed to decode Columnar: `x` during rle encoding)"},
      {ColumnarError::rle_decode("y"), "`y` during rle decoding",
       "Decode error: (Failed to decode Columnar: `y` during rle decoding)"},
      {ColumnarError::invalid_strategy(7), "invalid strategy code `7`",
       "Unknown Error (invalid strategy code `7`)"},
      {ColumnarError::io("disk"), "io error: disk", "Unknown Error (io error: disk)"},
      {ColumnarError::overflow(), "overflow error",
       "Decode error: (Failed to decode Columnar: overflow error)"},
      {ColumnarError::unknown(), "unknown data store error", "Unknown Error (unknown data store error)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(to_yerl_error(c.error).to_string(), c.engine_text);
  }
}

TEST(FramingTest, StructsBatchesAndRows) {
  Raw out;
  put_uvarint(out, 1);  // one field
  put_uvarint(out, 2);  // a batch of two columns
  put_column(out, encode_delta_rle(std::vector<uint64_t>{1, 2, 3}));
  put_column(out, encode_bool_rle({true, false}));
  ByteReader in(out);
  // The header and the batch come from the same reader, so the order of calls must follow the
  // order of writing. Read first, the batch would take the field count 1 for its number of
  // columns.
  ASSERT_TRUE(read_struct_header(in, 1).ok());
  auto cols = read_batch_columns(in, 2);
  ASSERT_TRUE(cols.ok());
  auto a = decode_delta_rle<uint64_t>((*cols)[0], kAnyRowCount);
  auto b = decode_bool_rle((*cols)[1], kAnyRowCount);
  ASSERT_TRUE(a.ok() && b.ok());
  auto rows = assemble_rows(*a, *b);
  // The columns hold three and two values. Rows are made only while both have one, so the 3 is
  // dropped.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], std::make_tuple(uint64_t{2}, false));

  // A batch of three columns read as two, followed by a second batch: the extra column is passed
  // over, so the second batch reads as written.
  Raw wider;
  put_uvarint(wider, 3);
  put_column(wider, encode_delta_rle(std::vector<uint64_t>{4, 5}));
  put_column(wider, encode_bool_rle({true, true}));
  put_column(wider, encode_delta_rle(std::vector<uint64_t>{99}));
  put_uvarint(wider, 1);
  put_column(wider, encode_delta_rle(std::vector<uint64_t>{7}));
  ByteReader wide(wider);
  auto first = read_batch_columns(wide, 2);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->size(), 2u);
  auto second = read_batch_columns(wide, 1);
  ASSERT_TRUE(second.ok());
  auto seven = decode_delta_rle<uint64_t>((*second)[0], kAnyRowCount);
  ASSERT_TRUE(seven.ok());
  EXPECT_EQ(*seven, std::vector<uint64_t>{7});
  EXPECT_EQ(wide.remaining(), 0u);

  // In turn: no fields where one is required, a batch of one empty column where two are wanted,
  // and a column that announces five bytes with one behind it.
  const Raw zero = hex_bytes({0x00}), one_col = hex_bytes({0x01, 0x00}),
            short_col = hex_bytes({0x01, 0x05, 0x00});
  ByteReader no_fields(zero);
  EXPECT_FALSE(read_struct_header(no_fields, 1).ok());
  ByteReader one_column(one_col);
  EXPECT_FALSE(read_batch_columns(one_column, 2).ok());
  ByteReader past_end(short_col);
  auto bad = read_batch_columns(past_end, 1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().serial_error(), SerialError::UnexpectedEnd);

  // The function prints its text as well as returning it, so the capture has to start before the
  // call. The closing newline belongs to the stored text too.
  testing::internal::CaptureStderr();
  const ColumnarError wrapped = column_deserialize_error(ColumnarError::rle_decode("Invalid count"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Column Deserialize Error: `Invalid count` during rle decoding\n");
  EXPECT_EQ(wrapped.text(), "Column Deserialize Error: `Invalid count` during rle decoding\n");
}

TEST(ColumnRoundTripTest, RandomColumns) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    const size_t n = rng() % 300;
    std::vector<uint64_t> u;
    std::vector<int32_t> s;
    std::vector<int64_t> t;
    std::vector<bool> flags;
    std::vector<std::string> texts;
    int64_t time = static_cast<int64_t>(rng() % 1'000'000'000);
    for (size_t i = 0; i < n; ++i) {
      // Runs of repeats, small steps and occasional jumps, so every group kind appears.
      const uint64_t r = rng();
      // A quarter of the draws repeat the previous value, a quarter are full 64-bit numbers that
      // take long varints, and the rest are single digits.
      u.push_back(r % 4 == 0 ? (u.empty() ? 0 : u.back()) : (r % 4 == 1 ? r : r % 10));
      s.push_back(static_cast<int32_t>(r % 3 == 0 ? -static_cast<int64_t>(r % 1000) : r % 7));
      time += static_cast<int64_t>(r % 5 == 0 ? r % 100000 : r % 3);
      // The jump replaces one entry without moving the clock, so the next entry usually steps back
      // and gives two large changes in a row. Shifting by 24 keeps it below 2^40, well within what
      // the encoder accepts.
      t.push_back(r % 50 == 0 ? static_cast<int64_t>(r >> 24) : time);
      flags.push_back(r % 3 == 0);
      // Even draws give zero to eight letters, so empty strings occur as values.
      texts.push_back(r % 2 ? "k" : std::string(r % 9, 'x'));
    }
    EXPECT_EQ(*decode_rle<uint64_t>(encode_rle(u), kAnyRowCount), u);
    EXPECT_EQ(*decode_rle<std::string>(encode_rle(texts), kAnyRowCount), texts);
    EXPECT_EQ(*decode_delta_rle<uint64_t>(encode_delta_rle(u), kAnyRowCount), u);
    EXPECT_EQ(*decode_delta_rle<int32_t>(encode_delta_rle(s), kAnyRowCount), s);
    EXPECT_EQ(*decode_bool_rle(encode_bool_rle(flags), kAnyRowCount), flags);
    EXPECT_EQ(*decode_plain<uint64_t>(encode_plain(u)), u);
    auto dod = encode_delta_of_delta(t);
    ASSERT_TRUE(dod.ok());
    EXPECT_EQ(*DeltaOfDeltaDecoder::open(*dod)->take_n(t.size()), t);
  }
}

}  // namespace codec_columnar_test
}  // namespace yerl
