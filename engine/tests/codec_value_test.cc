// Both value forms: byte tables, malformed input, depth limits and random round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

#include "engine/base/error.h"
#include "engine/codec/value_codec.h"

namespace yerl {
namespace codec_value_test {

using Raw = Bytes;

// Taking ints lets the rows mix hex bytes, plain zeros and character literals such as 'k' without
// casts; each one is narrowed to its low eight bits.
Raw hex(std::initializer_list<int> bytes) {
  Raw out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Encoder and decoder are held separately against the same fixed bytes, so a change that alters
// both in step still fails here, where a round trip would pass.
TEST(StateValueFormTest, ByteTable) {
  struct Case {
    YerlValue value;
    Raw bytes;
  };
  // Integers are zigzagged and then written seven bits at a time, low bits first, so 0, -1 and 1
  // become 0, 1 and 2. INT64_MIN becomes 2^64 - 1: nine bytes of 0xFF carry 63 one bits and the
  // final 0x01 carries the last.
  Raw min_i64 = {0x03};
  min_i64.insert(min_i64.end(), 9, 0xFF);
  min_i64.push_back(0x01);
  // An f64 is stored low byte first, so 1.0 ends in F0 3F. In a container, 0x01 marks a normal id,
  // followed by peer 1, the zigzagged counter 2 as 0x04 and the kind; 0x00 marks a root, followed
  // by the name's length, the name and the kind. The unknown kind 9 has to survive unchanged.
  const Case cases[] = {
      {YerlValue::null(), hex({0x00})},
      {YerlValue::boolean(true), hex({0x01, 0x01})},
      {YerlValue::boolean(false), hex({0x01, 0x00})},
      {YerlValue::f64(1.0), hex({0x02, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {YerlValue::i64(0), hex({0x03, 0x00})},
      {YerlValue::i64(-1), hex({0x03, 0x01})},
      {YerlValue::i64(1), hex({0x03, 0x02})},
      {YerlValue::i64(INT64_MIN), min_i64},
      {YerlValue::string("abc"), hex({0x04, 0x03, 0x61, 0x62, 0x63})},
      {YerlValue::string(""), hex({0x04, 0x00})},
      {YerlValue::list({}), hex({0x05, 0x00})},
      {YerlValue::map({}), hex({0x06, 0x00})},
      {YerlValue::binary({}), hex({0x08, 0x00})},
      {YerlValue::container(ContainerID::new_normal(ID(1, 2), ContainerType::Map)),
       hex({0x07, 0x01, 0x01, 0x04, 0x01})},
      {YerlValue::container(ContainerID::new_root("a", ContainerType::Text)),
       hex({0x07, 0x00, 0x01, 0x61, 0x00})},
      {YerlValue::container(ContainerID::new_root("a", ContainerType::unknown(9))),
       hex({0x07, 0x00, 0x01, 0x61, 0x09})},
  };
  for (const auto& c : cases) {
    Raw out;
    encode_value(c.value, out);
    EXPECT_EQ(out, c.bytes) << debug_string(c.value);
    ByteReader in(c.bytes);
    auto back = decode_value(in);
    ASSERT_TRUE(back.ok()) << debug_string(c.value);
    EXPECT_EQ(*back, c.value);
    // An equal value alone would not show bytes left unread.
    EXPECT_TRUE(in.at_end());
  }
}

TEST(StateValueFormTest, MalformedInput) {
  struct Case {
    Raw bytes;
    ValueDecodeError error;
  };
  // Declares 2^40 items and holds none. The decoder has to run into the end of the input; making
  // room for the declared count first would ask for far more memory than a seven-byte input
  // justifies.
  Raw huge_list = {0x05};
  put_uvarint(huge_list, uint64_t(1) << 40);
  // The loop runs kMaxValueDepth + 1 times, each pass opening a list with one item, and the
  // closing 0x00 is the null in the innermost list. The bytes are well formed, so depth is the one
  // reason to refuse them.
  Raw deep;
  for (size_t i = 0; i <= kMaxValueDepth; ++i) deep.insert(deep.end(), {0x05, 0x01});
  deep.push_back(0x00);
  // C3 opens a two-byte UTF-8 sequence that 28 cannot continue. The row starting with four FF
  // bytes shows that the tag is itself a varint: its fifth byte 0x10 sets bit 32, one more than 32
  // bits can hold, so it fails as a number before it is looked up as a tag. The row with 'k' has a
  // key but no value.
  const Case cases[] = {
      {hex({0x09}), ValueDecodeError::UnknownVariant},
      {hex({0x07, 0x02}), ValueDecodeError::UnknownVariant},
      {hex({0x07, 0x01, 0x01, 0x00, 0x85}), ValueDecodeError::UnknownVariant},  // kind beyond 7 bits
      {hex({0x01, 0x02}), ValueDecodeError::BadBool},
      {hex({0x04, 0x02, 0xC3, 0x28}), ValueDecodeError::BadUtf8},
      {hex({0x02, 0x00, 0x00}), ValueDecodeError::UnexpectedEnd},
      {huge_list, ValueDecodeError::UnexpectedEnd},
      {hex({0xFF, 0xFF, 0xFF, 0xFF, 0x10}), ValueDecodeError::BadVarint},
      {hex({0x06, 0x01, 0x01, 'k'}), ValueDecodeError::UnexpectedEnd},
      {deep, ValueDecodeError::TooDeep},
  };
  for (const auto& c : cases) {
    ByteReader in(c.bytes);
    auto r = decode_value(in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error) << to_string(r.error());
  }
}

// The two entries both have the key k, with 0x02 and 0x04 as the zigzagged 1 and 2. A repeated key
// is no error: the map ends up with one entry, holding 2.
TEST(StateValueFormTest, RepeatedMapKeyKeepsTheLaterValue) {
  const Raw bytes = hex({0x06, 0x02, 0x01, 'k', 0x03, 0x02, 0x01, 'k', 0x03, 0x04});
  ByteReader in(bytes);
  auto v = decode_value(in);
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->as_map()->size(), 1u);
  EXPECT_EQ(v->as_map()->entries().at("k"), YerlValue::i64(2));
}

TEST(ChangeBlockValueFormTest, ByteTable) {
  struct Case {
    YerlValue value;
    Raw bytes;
  };
  // Here a bool is folded into its tag, an f64 is stored high byte first, and integers are signed
  // LEB128 without zigzag. Bit 0x40 of the last byte is the sign, so 64 needs a second byte: 0x40
  // alone would read as -64, hence C0 00. In the same way -65 takes BF 7F. A container stores its
  // kind and nothing of its id.
  const Case cases[] = {
      {YerlValue::boolean(true), hex({0x01})},
      {YerlValue::boolean(false), hex({0x02})},
      {YerlValue::i64(-1), hex({0x03, 0x7F})},
      {YerlValue::i64(64), hex({0x03, 0xC0, 0x00})},
      {YerlValue::i64(-65), hex({0x03, 0xBF, 0x7F})},
      {YerlValue::i64(128), hex({0x03, 0x80, 0x01})},
      {YerlValue::f64(1.0), hex({0x04, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
      {YerlValue::f64(1.5), hex({0x04, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0})},
      {YerlValue::list({}), hex({0x07, 0x00})},
      {YerlValue::string(""), hex({0x05, 0x00})},
      {YerlValue::binary({9}), hex({0x06, 0x01, 0x09})},
      {YerlValue::container(ContainerID::new_normal(ID(5, 10), ContainerType::Text)), hex({0x09, 0x02})},
  };
  for (const auto& c : cases) {
    Raw out;
    KeyRegister keys;
    // The writer returns the number of bytes it appended, which callers can use without measuring
    // the buffer.
    EXPECT_EQ(ValueWriter::write_value_type_and_content(out, c.value, keys), c.bytes.size());
    EXPECT_EQ(out, c.bytes) << debug_string(c.value);
    ByteReader in(c.bytes);
    // Peer 5 and counter 10 have to match the container row, because its id is rebuilt from these
    // arguments and the bytes hold just the kind. No row has a map with entries, so the key table
    // can be empty.
    auto back = decode_op_value(in, {}, 5, 10);
    ASSERT_TRUE(back.ok()) << debug_string(c.value);
    EXPECT_EQ(*back, c.value);
  }
}

// A map entry stores the index of its key instead of the text. Both writes share one register, so
// title gets index 0 the first time and is found again the second time; the bytes repeat exactly
// and the register still holds one key.
TEST(ChangeBlockValueFormTest, KeysGoThroughTheRegister) {
  KeyRegister keys;
  Raw out;
  YerlMap m;
  m.emplace("title", YerlValue::i64(1));
  ValueWriter::write_value_type_and_content(out, YerlValue::map(m), keys);
  ValueWriter::write_value_type_and_content(out, YerlValue::map(m), keys);
  EXPECT_EQ(out, hex({0x08, 0x01, 0x00, 0x03, 0x01, 0x08, 0x01, 0x00, 0x03, 0x01}));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.items()[0], "title");

  // A fresh register hands out indices in order of first use, and registering a again returns its
  // old 0 instead of taking a third slot.
  KeyRegister reg;
  EXPECT_EQ(reg.register_value("a"), 0u);
  EXPECT_EQ(reg.register_value("b"), 1u);
  EXPECT_EQ(reg.register_value("a"), 0u);
  EXPECT_EQ(reg.items(), (std::vector<InternalString>{"a", "b"}));
}

// Small sets are looked up one by one and larger ones through an index built when they grow: the
// indices must not change as a set crosses from one to the other.
TEST(ChangeBlockValueFormTest, RegisterIndicesFollowFirstUseAtEverySize) {
  std::mt19937_64 rng(20270103);
  for (int round = 0; round < 300; ++round) {
    PeerRegister peers;
    KeyRegister keys;
    // The plain model to compare with: each item maps to the index it got at its first use.
    std::map<uint64_t, size_t> first_use;
    // Up to 40 distinct items and 0 to 119 uses make the sets end at many sizes, with plenty of
    // repeats; a round with no uses checks the empty registers.
    const uint64_t distinct = 1 + rng() % 40;
    const size_t uses = rng() % 120;
    for (size_t i = 0; i < uses; ++i) {
      const uint64_t item = rng() % distinct;
      // The size is read before the insertion, so a new item gets the next free index, while a
      // known one keeps its entry. Uses of 7, 3, 7 expect 0, 1, 0.
      const size_t expected = first_use.try_emplace(item, first_use.size()).first->second;
      ASSERT_EQ(peers.register_value(item), expected) << "round " << round << ", use " << i;
      ASSERT_EQ(keys.register_value(InternalString("k" + std::to_string(item))), expected)
          << "round " << round << ", use " << i;
    }
    ASSERT_EQ(peers.size(), first_use.size());
    // The stored order must be the inverse of the returned indices, since a reader finds an item
    // by its position.
    for (const auto& [item, index] : first_use) {
      EXPECT_EQ(peers.items()[index], item);
      EXPECT_EQ(keys.items()[index], "k" + std::to_string(item));
    }
  }
}

TEST(ChangeBlockValueFormTest, ContainerValuesAreNamedAfterTheOp) {
  // A top-level list of three container values at counter 10 names counters 10, 11 and 12.
  const Raw list = hex({0x07, 0x03, 0x09, 0x00, 0x09, 0x01, 0x09, 0x02});
  ByteReader in(list);
  auto v = decode_op_value(in, {}, 7, 10);
  ASSERT_TRUE(v.ok());
  // This refers into the decoded value, so v has to stay alive while the items are checked.
  const auto& items = v->as_list()->items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(*items[0].as_container(), ContainerID::new_normal(ID(7, 10), ContainerType::Map));
  EXPECT_EQ(*items[1].as_container(), ContainerID::new_normal(ID(7, 11), ContainerType::List));
  EXPECT_EQ(*items[2].as_container(), ContainerID::new_normal(ID(7, 12), ContainerType::Text));

  // Both values of a map are named with the op's own counter.
  const std::vector<InternalString> keys = {"a", "b"};
  // Two entries, each a key index, the container tag and a kind: index 0 picks a with kind Map,
  // index 1 picks b with kind Text.
  const Raw map = hex({0x08, 0x02, 0x00, 0x09, 0x00, 0x01, 0x09, 0x02});
  ByteReader map_in(map);
  auto m = decode_op_value(map_in, keys, 7, 10);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->as_map()->entries().at("a"),
            YerlValue::container(ContainerID::new_normal(ID(7, 10), ContainerType::Map)));
  EXPECT_EQ(m->as_map()->entries().at("b"),
            YerlValue::container(ContainerID::new_normal(ID(7, 10), ContainerType::Text)));
}

// In this form the different failures all surface as one error type, so the rows need not name
// which check refused them.
TEST(ChangeBlockValueFormTest, MalformedInputIsDataCorruption) {
  Raw over_limit = {0x07};
  put_uvarint(over_limit, (uint64_t(1) << 28) + 1);
  Raw deep;
  for (size_t i = 0; i <= kMaxValueDepth; ++i) deep.insert(deep.end(), {0x07, 0x01});
  deep.push_back(0x00);
  // The first row lacks even a tag. In the long integer, nine FF bytes give 63 one bits and the
  // final 0x01 adds bit 63 with the sign bit 0x40 clear, so it reads as +2^64 - 1, which no int64
  // holds. The list declaring two items has just one.
  const Raw cases[] = {
      {},
      hex({0x0A}),
      hex({0x05, 0x02, 0xC3, 0x28}),
      over_limit,
      hex({0x08, 0x01, 0x01, 0x00}),  // key index equal to the table's length
      hex({0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
      hex({0x07, 0x02, 0x00}),
      hex({0x09, 0x85}),  // a container kind no id's stored form can hold
      deep,
  };
  const std::vector<InternalString> keys = {"a"};
  for (const auto& bytes : cases) {
    ByteReader in(bytes);
    auto r = decode_op_value(in, keys, 1, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<YerlError::DecodeDataCorruptionError>());
  }
  // The accepted counterpart to the refused lists: a count of zero followed by the end of the
  // input is complete.
  Raw empty_list = {0x07};
  put_uvarint(empty_list, 0);
  ByteReader in(empty_list);
  EXPECT_EQ(*decode_op_value(in, keys, 1, 0), YerlValue::list({}));
}

// With with_nan set, about a fifth of the doubles are NaN. Comparing such a value after a round
// trip needs a YerlValue equality that matches NaN with NaN, which plain double comparison does
// not.
YerlValue random_value(std::mt19937_64& rng, int depth, bool with_nan) {
  // Below depth 3 just the first six kinds are drawn, none of which recurses, so nesting ends at
  // depth 4 at the latest.
  const int kind = static_cast<int>(rng() % (depth > 3 ? 6 : 9));
  switch (kind) {
    case 0:
      return YerlValue::null();
    case 1:
      return YerlValue::boolean(rng() % 2);
    case 2:
      return YerlValue::f64(with_nan && rng() % 5 == 0 ? std::nan("") : static_cast<double>(rng()) / 7.0);
    case 3:
      return YerlValue::i64(static_cast<int64_t>(rng()));
    case 4:
      return YerlValue::string(std::string(rng() % 12, static_cast<char>('a' + rng() % 26)));
    case 5:
      return YerlValue::binary(Bytes(rng() % 5, static_cast<uint8_t>(rng())));
    case 6: {
      YerlList items;
      // Counting down draws the length once; a condition that called rng would draw a new limit on
      // each pass.
      for (size_t i = rng() % 4; i > 0; --i) items.push_back(random_value(rng, depth + 1, with_nan));
      return YerlValue::list(std::move(items));
    }
    case 7: {
      YerlMap entries;
      for (size_t i = rng() % 4; i > 0; --i) {
        // With ten possible names a key can come up twice. The later value then replaces the
        // earlier one, so the map may be smaller than the count drawn.
        entries.insert_or_assign("k" + std::to_string(rng() % 10), random_value(rng, depth + 1, with_nan));
      }
      return YerlValue::map(std::move(entries));
    }
    default:
      return YerlValue::container(
          ContainerID::new_root(rng() % 2 ? "root" : "a-longer-root-name",
                                container_type_from_wire(static_cast<uint8_t>(rng() % 8))));
  }
}

TEST(ValueFormsTest, RandomRoundTrips) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 500; ++i) {
    const YerlValue v = random_value(rng, 0, true);
    Raw state;
    encode_value(v, state);
    ByteReader in(state);
    auto back = decode_value(in);
    ASSERT_TRUE(back.ok()) << debug_string(v);
    EXPECT_EQ(*back, v) << debug_string(v);
    EXPECT_TRUE(in.at_end());
  }
}

// Counts and lengths come before what they describe, so a proper prefix lacks something it has
// promised and must fail, the empty prefix included.
TEST(ValueFormsTest, TruncationsFailCleanly) {
  std::mt19937_64 rng(12);
  for (int i = 0; i < 200; ++i) {
    const YerlValue v = random_value(rng, 0, false);
    Raw state;
    encode_value(v, state);
    // The cut stops one short of the full size, because the whole input does decode.
    for (size_t cut = 0; cut < state.size(); ++cut) {
      // Copying the prefix keeps the bytes after the cut out of the reader's buffer, so an overrun
      // cannot quietly find the rest of the value.
      const Raw prefix(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(cut));
      ByteReader in(prefix);
      EXPECT_FALSE(decode_value(in).ok()) << debug_string(v) << " cut at " << cut;
    }
  }
}

}  // namespace codec_value_test
}  // namespace yerl
