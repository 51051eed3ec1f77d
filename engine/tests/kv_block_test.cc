/*
 * Checks how BlockBuilder packs sorted entries into a block and how Block reads them back, both
 * straight from build() and after encode() and decode(). In an ordinary block, entry 0 is stored
 * as its bare value, since its key travels beside the block and has to be handed to decode().
 * Later entries hold a one-byte count of bytes shared with that first key, a two-byte suffix
 * length, the suffix and the value. Two-byte offsets and a two-byte entry count follow the
 * entries, and encoding puts four checksum bytes at the end.
 */
#include "engine/kv/block.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/kv/format.h"
#include "engine/tests/kv_support.h"

namespace kv_block_test {

using kvtest::b;
using kvtest::str;
using yerl::Block;
using yerl::BlockBuilder;
using yerl::CompressionType;
using yerl::SharedBytes;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(KvBlockBuilder, CountsBytesSharedWithTheFirstKey) {
  struct Case {
    std::string first, second;
    // One byte holds this count, hence the cap at 255. For "abcd" and "abxy" it is 2 and entry 1
    // stores the suffix "xy"; for "ab" and "abc" it is 0 and the whole second key is stored.
    size_t shared;
  };
  const std::string k300(300, 'k');
  const std::string k255(255, 'k');
  const Case cases[] = {
      {"ab", "abc", 0},                 // the first key is a prefix: nothing shared below the cap
      {"abcd", "abxy", 2},              //
      {"abc", "b", 0},                  //
      {k300 + "1", k300 + "2", 255},    // capped
      {k255, k255 + "z", 255},          // the cap is reached exactly at the shorter length
      {k255.substr(1), k255 + "z", 0},  // 254 equal bytes then the end: a prefix again
  };
  for (const Case& c : cases) {
    BlockBuilder builder(4096);
    ASSERT_TRUE(builder.add(bytes_of(c.first), bytes_of("v0")));
    ASSERT_TRUE(builder.add(bytes_of(c.second), bytes_of("v1")));
    const Block block = std::move(builder).build();
    const SharedBytes& area = block.data();
    // Entry 0 is just the two bytes of "v0", so entry 1 begins at area[2] with its shared count,
    // and its suffix length sits at area[3] and area[4].
    EXPECT_EQ(area[2], c.shared) << c.first << " / " << c.second;
    EXPECT_EQ(yerl::get_u16(area.data() + 3), c.second.size() - c.shared);
    EXPECT_EQ(str(block.key_at(1)), c.second);
    EXPECT_EQ(str(block.value_at(0)), "v0");
    EXPECT_EQ(str(block.value_at(1)), "v1");
  }
}

TEST(KvBlockBuilder, RefusesAnEntryExactlyWhenTheEstimateExceedsTheBlockSize) {
  // First entry: key "a", 100-byte value. Second: key "b" (suffix of 1), value v bytes.
  // Estimate 2 * 1 + 6 + 100 + 1 + v + 3 must not exceed 4096.
  for (auto [v, taken] : {std::pair{size_t{3984}, true}, std::pair{size_t{3985}, false}}) {
    // The sum comes to 112 + v: 3984 gives exactly 4096 and is taken, 3985 gives 4097 and is
    // refused.
    BlockBuilder builder(4096);
    ASSERT_TRUE(builder.add(bytes_of("a"), std::vector<uint8_t>(100, 'x')));
    EXPECT_EQ(builder.add(bytes_of("b"), std::vector<uint8_t>(v, 'y')), taken) << v;
  }
  BlockBuilder builder(4096);
  // An empty key is refused even as the first entry, and the refusal leaves the builder empty.
  EXPECT_FALSE(builder.add({}, bytes_of("v")));
  EXPECT_TRUE(builder.is_empty());
}

TEST(KvBlockBuilder, LongFirstValuesMakeLargeValueBlocks) {
  // Both lengths exceed the block size, and 70000 also exceeds 65535, the most a two-byte offset
  // can express. A first entry is accepted all the same, in a block of its own.
  for (size_t len : {size_t{5000}, size_t{70000}}) {
    BlockBuilder builder(4096);
    ASSERT_TRUE(builder.add(bytes_of("big"), std::vector<uint8_t>(len, 'x')));
    EXPECT_TRUE(builder.is_large());
    // "c" sorts after "big" and the value is tiny, so neither order nor length explains the
    // refusal: a large block holds one entry.
    EXPECT_FALSE(builder.add(bytes_of("c"), bytes_of("v")));
    const Block block = std::move(builder).build();
    EXPECT_TRUE(block.is_large());
    EXPECT_EQ(block.len(), 1u);
    EXPECT_EQ(str(block.first_key()), "big");
    EXPECT_EQ(str(block.last_key()), "big");
    EXPECT_EQ(block.value_at(0).size(), len);
  }
  // Even with a huge block size, a value past what an entries area holds stands alone.
  BlockBuilder roomy(1 << 20);
  ASSERT_TRUE(roomy.add(bytes_of("a"), bytes_of("v")));
  EXPECT_FALSE(roomy.add(bytes_of("b"), std::vector<uint8_t>(70000, 'x')));
}

// Entries must come in ascending key order and fit the block size. The check is EXPECT because
// ASSERT cannot be used in a function that returns a value.
Block build_block(const std::vector<std::pair<std::string, std::string>>& entries, size_t block_size = 4096) {
  BlockBuilder builder(block_size);
  for (const auto& [k, v] : entries) EXPECT_TRUE(builder.add(bytes_of(k), bytes_of(v)));
  return std::move(builder).build();
}

TEST(KvBlock, EncodesAndDecodesBackWithEitherCompression) {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 60; ++i) {
    char key[16];
    // Zero padding makes byte order agree with numeric order, which the builder needs, and the
    // step of 3 leaves gaps between keys for the seeks below.
    std::snprintf(key, sizeof key, "key-%04d", i * 3);
    std::string value(rng() % 40, static_cast<char>('a' + i % 26));
    entries.emplace_back(key, value);
  }
  const Block block = build_block(entries);
  for (CompressionType type : {CompressionType::None, CompressionType::LZ4}) {
    std::vector<uint8_t> out;
    EXPECT_EQ(block.encode(out, type), type);  // repetitive values compress
    auto decoded = Block::decode(SharedBytes(out), false, block.first_key(), type);
    ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
    ASSERT_EQ(decoded->len(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(str(decoded->key_at(i)), entries[i].first);
      EXPECT_EQ(str(decoded->value_at(i)), entries[i].second);
    }
    // The keys run key-0000, key-0003, key-0006, so key-0004 falls between index 1 and index 2:
    // seek_ge gives the upper one, seek_le the lower. With no match, seek_le gives -1 and seek_ge
    // the entry count.
    EXPECT_EQ(decoded->seek_ge(bytes_of("key-0004")), 2u);
    EXPECT_EQ(decoded->seek_ge(bytes_of("key-0003")), 1u);
    EXPECT_EQ(decoded->seek_le(bytes_of("key-0004")), 1);
    EXPECT_EQ(decoded->seek_le(bytes_of("a")), -1);
    EXPECT_EQ(decoded->seek_ge(bytes_of("z")), entries.size());

    // A decoded block writes its stored bytes again when asked for the same compression.
    std::vector<uint8_t> again;
    EXPECT_EQ(decoded->encode(again, type), type);
    EXPECT_EQ(again, out);
  }
}

TEST(KvBlock, StoresUncompressedWhatLz4CannotShrink) {
  std::mt19937 rng(3);
  std::string noise(300, ' ');
  for (char& c : noise) c = static_cast<char>(rng());
  const Block block = build_block({{"k", noise}});
  std::vector<uint8_t> out;
  // The returned type is the one really written, and it can differ from the one asked for, so
  // decoding has to use the returned one.
  EXPECT_EQ(block.encode(out, CompressionType::LZ4), CompressionType::None);
  // One value of 300 bytes, one offset, the count and the checksum make 308; the checksum covers
  // the 304 bytes before it.
  ASSERT_EQ(out.size(), 300u + 2 + 2 + 4);
  EXPECT_EQ(yerl::get_u32(out.data() + out.size() - 4), yerl::table_checksum(yerl::ByteSpan(out).first(304)));
}

// The uncompressed form of a block with first key "k": entry 0 = "v0", entry 1 = key "ka", "v1".
std::vector<uint8_t> valid_form() {
  // Entry 1 starts at offset 2 and takes 1 byte from "k" plus the suffix "a", which gives "ka".
  // Two-byte numbers have their low byte first.
  return {'v', '0', 1, 1, 0, 'a', 'v', '1', /*offsets*/ 0, 0, 2, 0, /*count*/ 2, 0};
}

TEST(KvBlock, RefusesMalformedLayouts) {
  auto with = [](size_t at, uint8_t value) {
    auto form = valid_form();
    form[at] = value;
    return form;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> form;
  };
  // Entries fill bytes 0 to 7 of the valid form, offsets 8 to 11 and the count 12 to 13. So
  // with(10, 7) starts entry 1 at the last entry byte, where its three-byte header has no room.
  const Case cases[] = {
      {"too short", {2}},
      {"no entries", {0, 0}},
      {"count beyond the bytes", {1, 2, 3, 0, 0, 5, 0}},
      {"first offset not 0", with(8, 1)},
      {"second offset past the area", with(10, 9)},
      {"entry shorter than its header", with(10, 7)},
      {"shared longer than the first key", with(2, 2)},
      {"suffix past the entry", with(3, 9)},
      {"key not after the previous one", with(2, 0)},  // key "a" sorts before "k"
      {"key equal to the previous one", {'v', 0, 0, 1, 0, 'k', 0, 0, 1, 0, 2, 0}},
      {"empty key", {'v', 1, 0, 0, 0, 0, 1, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    auto stored = c.form;
    stored.insert(stored.end(), {0, 0, 0, 0});  // checksums are not this step's business
    auto r = Block::decode(SharedBytes(stored), false, b("k"), CompressionType::None);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().to_string(), "Decode error: (Invalid bytes)") << c.name;
  }

  auto stored = valid_form();
  stored.insert(stored.end(), {0, 0, 0, 0});
  // The unchanged form decodes with the same zero checksum, so the refusals above come from the
  // layout.
  EXPECT_TRUE(Block::decode(SharedBytes(stored), false, b("k"), CompressionType::None).ok());
  // The same bytes fail without a first key, from which entry 1 borrows a byte.
  EXPECT_FALSE(Block::decode(SharedBytes(stored), false, SharedBytes(), CompressionType::None).ok());
}

TEST(KvBlock, RefusesBrokenLz4Frames) {
  std::vector<uint8_t> frame;
  ASSERT_TRUE(yerl::compress(frame, valid_form(), CompressionType::LZ4));
  auto decode = [](std::vector<uint8_t> stored) {
    // The frame arrives by value, so the four bytes added in the checksum's place never reach the
    // caller's copy.
    stored.insert(stored.end(), {0, 0, 0, 0});
    return Block::decode(SharedBytes(stored), false, b("k"), CompressionType::LZ4);
  };
  EXPECT_TRUE(decode(frame).ok());
  EXPECT_FALSE(decode(std::vector<uint8_t>(frame.begin(), frame.end() - 2)).ok());  // truncated
  auto trailing = frame;
  // The stored bytes must be one frame and nothing more; a single extra byte is refused.
  trailing.push_back(0);
  EXPECT_FALSE(decode(trailing).ok());
  EXPECT_FALSE(decode(valid_form()).ok());  // not a frame at all
}

}  // namespace kv_block_test
