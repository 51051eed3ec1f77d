/*
 * Builds tables, turns them back into raw bytes, damages them at chosen offsets and hands them to
 * import_all, whose exact error text is compared. The layout relied on is a 5-byte header, the
 * blocks with a 4-byte checksum closing each, then the meta section (count, records, checksum) and
 * last the offset of that section. The third argument of import_all verifies block checksums; the
 * second also decodes the blocks. The remaining tests cover lookups, concurrent reads, large
 * values and LZ4 frames.
 */
#include "engine/kv/sstable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/kv/format.h"
#include "engine/tests/kv_support.h"

namespace kv_sstable_test {

using kvtest::b;
using kvtest::str;
using kvtest::vec;
using yerl::CompressionType;
using yerl::SharedBytes;
using yerl::SsTable;
using yerl::SsTableBuilder;

std::vector<uint8_t> table_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Zero padding makes byte order agree with number order, so key-00009 sorts before key-00010 and
// build_table adds its keys ascending.
std::string key_of(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "key-%05d", i);
  return key;
}

// A table of `n` keys with values of repeated letters, in blocks of about `block_size` bytes.
SsTable build_table(int n, size_t block_size = 256, CompressionType type = CompressionType::LZ4) {
  SsTableBuilder builder(block_size, type, false);
  for (int i = 0; i < n; ++i) {
    // Sizes cycle through 20 to 26 bytes and letters through a to z, so neighbouring values
    // differ: i = 8 gives 21 bytes of 'i'.
    EXPECT_TRUE(builder.add(table_bytes(key_of(i)), std::vector<uint8_t>(20 + i % 7, 'a' + i % 26)).ok());
  }
  auto table = std::move(builder).build();
  EXPECT_TRUE(table.ok());
  return std::move(table).value();
}

// Gives one string for either outcome, so a test compares success and failure alike. The second
// argument is false, so blocks are not decoded here.
std::string import_error(const std::vector<uint8_t>& bytes, bool check_blocks = true) {
  auto r = SsTable::import_all(SharedBytes(bytes), false, check_blocks);
  return r.ok() ? "ok" : r.error().to_string();
}

TEST(KvSsTable, WritesTheOnePairTableByteForByte) {
  SsTableBuilder builder(4096, CompressionType::LZ4, false);
  ASSERT_TRUE(builder.add(table_bytes("a"), table_bytes("1")).ok());
  auto table = std::move(builder).build();
  ASSERT_TRUE(table.ok());
  // The key appears only in the meta record, as first and last key. The block holds the value, its
  // 2-byte offset 0, the 2-byte entry count 1 and the checksum: 9 bytes after a header of 5 put
  // the meta at 14.
  const std::vector<uint8_t> expected = {
      0x59, 0x45, 0x52, 0x4C, 0x00,                                      // header
      0x31, 0x00, 0x00, 0x01, 0x00, 0xC7, 0x9D, 0x10, 0x18,              // block 0, stored uncompressed
      0x01, 0x00, 0x00, 0x00,                                            // one block
      0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x61, 0x00, 0x01, 0x00, 0x61,  // its meta record
      0xE6, 0x38, 0xF4, 0x63,                                            // meta checksum
      0x0E, 0x00, 0x00, 0x00,                                            // meta offset 14
  };
  EXPECT_EQ(vec(table->data()), expected);

  auto back = SsTable::import_all(table->data(), true, true);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(str(back->get(table_bytes("a")).value().value()), "1");
}

TEST(KvSsTable, ImportsATableWithoutBlocks) {
  // A count of zero, the checksum of no records and a meta offset of 5, directly behind the
  // header.
  const std::vector<uint8_t> empty = {0x59, 0x45, 0x52, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x6C, 0xEA, 0xC7, 0x92, 0x05, 0x00, 0x00, 0x00};
  auto table = SsTable::import_all(SharedBytes(empty), true, true);
  ASSERT_TRUE(table.ok()) << table.error().to_string();
  EXPECT_EQ(table->block_count(), 0u);
  EXPECT_TRUE(table->first_key().empty());
  EXPECT_TRUE(table->last_key().empty());
  EXPECT_FALSE(table->get(table_bytes("a")).value().has_value());

  // The builder writes the same bytes when nothing was added.
  auto built = SsTableBuilder(4096, CompressionType::LZ4, false).build();
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(vec(built->data()), empty);
}

TEST(KvSsTable, RefusesMalformedHeadersAndMeta) {
  const std::vector<uint8_t> good = vec(build_table(1).data());
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    auto bytes = good;
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  // Rewrites the one record's meta with a matching checksum, so that only the record is wrong.
  const size_t meta_offset = yerl::get_u32(good.data() + good.size() - 4);
  // Keeps header and block, then writes the count, the record, the checksum of the record alone
  // and the true meta offset. The count is outside the checksum, so it can be made to disagree
  // with the records.
  auto with_record = [&](std::vector<uint8_t> record, uint32_t count = 1) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(meta_offset));
    yerl::put_u32(bytes, count);
    bytes.insert(bytes.end(), record.begin(), record.end());
    yerl::put_u32(bytes, yerl::table_checksum(record));
    yerl::put_u32(bytes, static_cast<uint32_t>(meta_offset));
    return bytes;
  };
  // Only the count changes and no checksum covers it, so the refusal must come from the count: the
  // short section cannot hold that many records.
  std::vector<uint8_t> huge_count = good;
  huge_count[meta_offset] = 0x81;  // 10,000,001
  huge_count[meta_offset + 1] = 0x96;
  huge_count[meta_offset + 2] = 0x98;
  huge_count[meta_offset + 3] = 0x00;
  std::vector<uint8_t> own_tail = good;
  // The trailing field gets its own position as value, which leaves no room for a count and a
  // checksum before it.
  const uint32_t tail = static_cast<uint32_t>(good.size() - 4);
  std::copy_n(reinterpret_cast<const uint8_t*>(&tail), 4, own_tail.end() - 4);  // little-endian host

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  const std::string invalid = "Decode error: (Invalid bytes)";
  // A record is a 4-byte block offset, a 2-byte key length with the key, a flags byte and, unless
  // the block is large, the last key in the same form. The top flag bit marks a large block, so
  // 0x83 is large with type 3. Offset 4 points into the 5-byte header, and meta_offset - 3 leaves
  // 3 bytes where the checksum alone takes 4.
  const Case cases[] = {
      {"eight bytes", {0x59, 0x45, 0x52, 0x4C, 0, 0, 0, 0}, "Decode error: (Invalid sstable bytes)"},
      {"another format", patched(0, {'P', 'K', 3, 4}), "Decode error: (Invalid magic number)"},
      {"schema 1", patched(4, {1}),
       "Decode error: (Invalid schema version 1, current support max version is 0)"},
      {"meta offset at its own field", own_tail, invalid},
      {"count of 10,000,001", huge_count, invalid},
      {"flags 0x02", with_record({5, 0, 0, 0, 1, 0, 'k', 0x02, 1, 0, 'k'}),
       "Decode error: (Invalid compression type: 2)"},
      {"large flags with type 3", with_record({5, 0, 0, 0, 1, 0, 'k', 0x83}),
       "Decode error: (Invalid compression type: 3)"},
      {"block overlapping the header", with_record({4, 0, 0, 0, 1, 0, 'k', 0x00, 1, 0, 'k'}), invalid},
      {"block shorter than a checksum",
       with_record({static_cast<uint8_t>(meta_offset - 3), 0, 0, 0, 1, 0, 'k', 0x00, 1, 0, 'k'}), invalid},
      {"record cut short", with_record({5, 0, 0, 0, 1, 0, 'k', 0x00, 1}), invalid},
      {"key longer than the section", with_record({5, 0, 0, 0, 9, 0, 'k', 0x00, 1, 0, 'k'}), invalid},
      {"two records announced, one written",
       with_record({5, 0, 0, 0, 1, 0, 'k', 0x00, 1, 0, 'k', 0, 0, 0}, 2), invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(import_error(c.bytes), c.error) << c.name;
}

TEST(KvSsTable, AnyFlippedByteOfTheMetaOrABlockFailsTheChecksum) {
  const SsTable table = build_table(200);
  ASSERT_GT(table.block_count(), 3u);
  const std::vector<uint8_t> good = vec(table.data());
  const std::string mismatch = "Decode error: Checksum mismatch. The data is corrupted.";
  // Every byte of the blocks, the meta records and the meta checksum; the block count and the
  // trailing offset are outside the checksum.
  for (size_t at = 5; at < good.size() - 4; ++at) {
    if (at >= table.meta_offset() && at < table.meta_offset() + 4) continue;
    for (uint8_t flip : {0x01, 0x80}) {
      auto damaged = good;
      damaged[at] ^= flip;
      EXPECT_EQ(import_error(damaged), mismatch) << at;
      // With block checks off, import does not look at the block contents, so the same damage is
      // accepted.
      if (at < table.meta_offset()) {
        EXPECT_EQ(import_error(damaged, false), "ok") << at;
      }
    }
  }
}

TEST(KvSsTable, ABlockWithAValidChecksumButBrokenLayoutFailsOnRead) {
  // Stored uncompressed, so that the entry count sits in plain bytes just ahead of the block's
  // checksum.
  const SsTable table = build_table(40, 256, CompressionType::None);
  ASSERT_GT(table.block_count(), 1u);
  std::vector<uint8_t> bytes = vec(table.data());
  // Break block 1's entry count and give it a checksum that matches.
  const size_t start = table.meta()[1].offset;
  const size_t end = table.meta()[2].offset;
  // The count is the 2 bytes before the 4-byte checksum. 0xFFFF claims 65535 entries, whose 2-byte
  // offsets alone would need about 128 KiB in a block of about 256 bytes.
  bytes[end - 6] = 0xFF;
  bytes[end - 5] = 0xFF;
  // The sum leaves out the block's own last 4 bytes. It is taken after the count is overwritten,
  // or import would already stop at the checksum.
  const uint32_t sum = yerl::table_checksum(yerl::ByteSpan(bytes).subspan(start, end - start - 4));
  std::copy_n(reinterpret_cast<const uint8_t*>(&sum), 4,
              bytes.begin() + static_cast<std::ptrdiff_t>(end - 4));

  auto damaged = SsTable::import_all(SharedBytes(bytes), false, true);
  ASSERT_TRUE(damaged.ok());
  const std::string key_in_block_1 = str(table.meta()[1].first_key);
  auto got = damaged->get(table_bytes(key_in_block_1));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().to_string(), "Decode error: (Invalid bytes)");
  EXPECT_TRUE(damaged->get(table_bytes(key_of(0))).ok());  // other blocks still read

  // With the second argument set, import decodes the blocks and meets the same error up front.
  auto checked = SsTable::import_all(SharedBytes(bytes), true, true);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().to_string(), "Decode error: (Invalid bytes)");
}

TEST(KvSsTable, FindsKeysAcrossBlocks) {
  const SsTable table = build_table(300);
  ASSERT_GT(table.block_count(), 5u);
  for (int i = 0; i < 300; ++i) {
    auto got = table.get(table_bytes(key_of(i)));
    ASSERT_TRUE(got.ok() && got->has_value()) << i;
    EXPECT_EQ((*got)->size(), 20u + i % 7);
    EXPECT_TRUE(table.contains_key(table_bytes(key_of(i))).value());
  }
  // Between two blocks' ranges, before the first and after the last key.
  const std::string last_of_block_0 = str(*table.meta()[0].last_key);
  for (const std::string& missing :
       {last_of_block_0 + "!", std::string("a"), std::string("z"), std::string("key-")}) {
    EXPECT_FALSE(table.get(table_bytes(missing)).value().has_value()) << missing;
    EXPECT_FALSE(table.contains_key(table_bytes(missing)).value()) << missing;
  }
  // A key in the gap after block 0 maps to block 0, and "a", below every first key, also gets
  // index 0. The back lookup lands one block further for block 0's last key and stays at the last
  // block for a key beyond the table.
  EXPECT_EQ(table.find_block_idx(table_bytes(last_of_block_0 + "!")), 0u);
  EXPECT_EQ(table.find_block_idx(table_bytes("a")), 0u);
  EXPECT_EQ(table.find_back_block_idx(table_bytes(last_of_block_0)), 1u);
  EXPECT_EQ(table.find_back_block_idx(table_bytes("z")), table.block_count() - 1);
}

TEST(KvSsTable, ThreadsShareTheBlockCacheWhileItEvicts) {
  // About 8 MiB of blocks: more than the cache keeps, so readers meet evictions too.
  SsTableBuilder builder(4096, CompressionType::None, false);
  const int n = 8000;
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(
        builder.add(table_bytes(key_of(i)), std::vector<uint8_t>(1000, static_cast<uint8_t>(i))).ok());
  }
  auto built = std::move(builder).build();
  ASSERT_TRUE(built.ok());
  const SsTable& table = *built;
  // One counter for each reader, so no two threads write the same element; the main thread reads
  // them after the joins.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int j = 0; j < 3000; ++j) {
        // 7919 shares no factor with 8000, so a reader's 3000 lookups hit 3000 different keys, and
        // t shifts the start. For j = 1 and t = 1 the sum 112648 gives i = 648, whose value bytes
        // are 648 mod 256 = 136.
        const int i = (j * 7919 + t * 104729) % n;
        auto got = table.get(table_bytes(key_of(i)));
        if (!got.ok() || !got->has_value() || (*got)->size() != 1000 ||
            (**got)[999] != static_cast<uint8_t>(i)) {
          ++wrong[t];
        }
      }
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(KvSsTable, LargeValuesGetBlocksOfTheirOwn) {
  SsTableBuilder builder(4096, CompressionType::LZ4, false);
  // Far above the 4096-byte block size, so "b" gets its own block: the one holding "a" is closed
  // first, and "c" starts a third.
  const std::vector<uint8_t> big(70000, 'x');
  ASSERT_TRUE(builder.add(table_bytes("a"), table_bytes("small")).ok());
  ASSERT_TRUE(builder.add(table_bytes("b"), big).ok());
  ASSERT_TRUE(builder.add(table_bytes("c"), table_bytes("after")).ok());
  auto table = std::move(builder).build();
  ASSERT_TRUE(table.ok());
  ASSERT_EQ(table->block_count(), 3u);
  EXPECT_TRUE(table->meta()[1].is_large);
  // A large block holds a single pair, so its first key is also its last and no last key is
  // stored.
  EXPECT_FALSE(table->meta()[1].last_key.has_value());
  EXPECT_EQ(table->meta()[1].compression_type, CompressionType::LZ4);

  auto back = SsTable::import_all(table->data(), true, true);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(vec(back->get(table_bytes("b")).value().value()), big);
  EXPECT_EQ(str(back->get(table_bytes("c")).value().value()), "after");
  EXPECT_EQ(str(back->last_key()), "c");
}

TEST(KvSsTable, WritesLz4FramesWithTheFrameBlockSizeOfTheData) {
  struct Case {
    size_t len;
    uint8_t block_size_id;
  };
  // The lengths sit on both sides of each limit: 65536 bytes still take id 4 and 65537 need id 5,
  // while one byte past 262144 leads to id 7, not 6.
  for (const Case& c : {Case{100, 4}, Case{65536, 4}, Case{65537, 5}, Case{262144, 5}, Case{262145, 7}}) {
    std::vector<uint8_t> frame;
    ASSERT_TRUE(yerl::compress(frame, std::vector<uint8_t>(c.len, 'z'), CompressionType::LZ4));
    // The frame header takes 7 bytes, so a longer frame has content behind it.
    ASSERT_GT(frame.size(), 7u);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4),
              (std::vector<uint8_t>{0x04, 0x22, 0x4D, 0x18}));
    EXPECT_EQ(frame[4], 0x60) << c.len;  // version 01, independent blocks, no checksums or size
    EXPECT_EQ(frame[5], c.block_size_id << 4) << c.len;
  }
}

TEST(KvSsTable, RefusesKeysTheFormatCannotHold) {
  SsTableBuilder builder(4096, CompressionType::LZ4, false);
  // A meta record stores the key length in 2 bytes: 65535 is the longest that fits, and 65536
  // would wrap to 0. The second key uses 'l' to sort after the first, which leaves its length as
  // the ground for refusal.
  EXPECT_TRUE(builder.add(std::vector<uint8_t>(65535, 'k'), table_bytes("v")).ok());
  auto r = builder.add(std::vector<uint8_t>(65536, 'l'), table_bytes("v"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<yerl::YerlError::ArgErr>());
}

TEST(KvSsTable, TheLz4ToolReadsOurBlockFrames) {
  if (std::system("command -v lz4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no lz4 tool";
  std::string text;
  for (int i = 0; i < 2000; ++i) text += key_of(i) + " ";
  std::vector<uint8_t> frame;
  ASSERT_TRUE(yerl::compress(frame, table_bytes(text), CompressionType::LZ4));
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("kv_lz4_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes the file, which flushes it before the tool opens it.
    std::ofstream out(dir / "block.lz4", std::ios::binary);
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
  const std::string cmd =
      "lz4 -d -q -f '" + (dir / "block.lz4").string() + "' '" + (dir / "block").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "block", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(decoded, text);
  std::filesystem::remove_all(dir);
}

}  // namespace kv_sstable_test
