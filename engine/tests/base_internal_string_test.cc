// Interned strings: inline versus interned storage, sharing, release and the interner's sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/base/internal_string.h"
#include "engine/codec/hash.h"

namespace yerl {
namespace base_internal_string_test {

TEST(InternalStringTest, SevenBytesStayInline) {
  const InternalString seven("abcdefg");
  EXPECT_TRUE(seven.is_inline());
  EXPECT_EQ(seven.as_str(), "abcdefg");
  const InternalString eight("abcdefgh");
  EXPECT_FALSE(eight.is_inline());
  EXPECT_EQ(eight.as_str(), "abcdefgh");
  EXPECT_TRUE(InternalString().is_inline());
  EXPECT_TRUE(InternalString().empty());
  // Three characters of three bytes each are nine bytes, so interned.
  EXPECT_FALSE(InternalString("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC").is_inline());
}

TEST(InternalStringTest, EqualTextsShareOneEntry) {
  const InternalString a("shared-name-1");
  const InternalString b = get_or_init_internalized_string("shared-name-1");
  EXPECT_EQ(a.as_str().data(), b.as_str().data());
  InternalString c = a;
  EXPECT_EQ(c.as_str().data(), a.as_str().data());
  InternalString d = std::move(c);
  EXPECT_EQ(d, a);
  EXPECT_TRUE(c.empty());  // NOLINT: a moved-from handle is the empty text.
}

TEST(InternalStringTest, LastReleaseLeavesTheSet) {
  const size_t before = interned_string_count();
  const char* first_text;
  {
    InternalString a("released-name");
    InternalString b = a;
    EXPECT_EQ(interned_string_count(), before + 1);
    first_text = a.as_str().data();
  }
  EXPECT_EQ(interned_string_count(), before);
  InternalString again("released-name");
  EXPECT_EQ(interned_string_count(), before + 1);
  EXPECT_EQ(again.as_str(), "released-name");
  (void)first_text;
}

TEST(InternalStringTest, ReleasesInAnyOrderKeepTheRestShared) {
  // Entries leave the set one by one, out of order and as it shrinks: every name still held must
  // be found again as the same entry, and every released one must be made afresh.
  const size_t before = interned_string_count();
  const auto name = [](size_t i) { return "scattered-name-" + std::to_string(i * 7919 % 3001); };
  std::vector<InternalString> held;
  for (size_t i = 0; i < 3000; ++i) held.emplace_back(name(i));
  EXPECT_EQ(interned_string_count(), before + 3000);
  for (size_t stride : {3u, 2u, 1u}) {
    for (size_t i = 0; i < held.size(); i += stride) held[i] = InternalString();
    size_t live = 0;
    for (size_t i = 0; i < held.size(); ++i) {
      if (held[i].empty()) continue;
      ++live;
      const InternalString again(name(i));
      EXPECT_EQ(again.as_str().data(), held[i].as_str().data()) << name(i);
    }
    EXPECT_EQ(interned_string_count(), before + live);
  }
  const InternalString fresh(name(5));
  EXPECT_EQ(fresh.as_str(), name(5));
  EXPECT_EQ(interned_string_count(), before + 1);
}

TEST(InternalStringTest, OrderEqualityAndHashByBytes) {
  const std::vector<std::string> sorted = {"", "ab", "abc", "abcdefghij", "abd", "b"};
  for (size_t i = 0; i < sorted.size(); ++i) {
    for (size_t j = 0; j < sorted.size(); ++j) {
      const InternalString a(sorted[i]), b(sorted[j]);
      EXPECT_EQ(a < b, i < j) << sorted[i] << " " << sorted[j];
      EXPECT_EQ(a == b, i == j);
    }
  }
  EXPECT_EQ(std::hash<InternalString>{}(InternalString("a-long-name")), hash_str("a-long-name"));
  EXPECT_EQ(std::hash<InternalString>{}(InternalString("short")), hash_str("short"));
}

TEST(InternalStringTest, DebugTextQuotesAndEscapes) {
  EXPECT_EQ(debug_string(InternalString("bold")), "InternalString(\"bold\")");
  EXPECT_EQ(debug_string(InternalString("a\"b\\c\n")), "InternalString(\"a\\\"b\\\\c\\n\")");
  EXPECT_EQ(debug_string(InternalString(std::string("\0\x01", 2))), "InternalString(\"\\0\\u{1}\")");
}

TEST(InternalStringTest, SweepDropsEntriesHeldOnlyByTheSet) {
  // Releasing the last outside handle while another thread holds a copy can leave an entry held by
  // the set alone; many insertions must still not grow the set without bound.
  std::vector<InternalString> kept;
  for (int i = 0; i < 200000; ++i) {
    InternalString s("sweep-test-" + std::to_string(i));
    if (i % 1000 == 0) kept.push_back(s);
  }
  EXPECT_LE(interned_string_count(), 1000u);
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(kept[i].as_str(), "sweep-test-" + std::to_string(i * 1000));
}

TEST(InternalStringTest, ConcurrentInterningAgrees) {
  std::vector<std::thread> threads;
  std::vector<std::vector<InternalString>> results(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &results] {
      for (int round = 0; round < 2000; ++round) {
        InternalString s("concurrent-" + std::to_string(round % 50));
        InternalString copy = s;
        if (round % 7 == 0) results[t].push_back(copy);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& list : results) {
    for (const auto& s : list) EXPECT_TRUE(s.as_str().starts_with("concurrent-"));
  }
}

}  // namespace base_internal_string_test
}  // namespace yerl
