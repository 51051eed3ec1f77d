/*
 * Checks the iterators that read sorted tables and the memory table, first on hand-picked ranges
 * and then on random data compared with a std::map. SsTableIter walks one table, MergeIterator
 * joins several of them, and MemMergeIterator lays the memory table over that. They can be read
 * from both ends at once, and the two ends share one remaining range, so a pair taken from the
 * front no longer comes from the back. Where a key occurs more than once, the newest source wins,
 * and an empty value there can hide the key altogether.
 */
#include "engine/kv/iter.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/kv/sstable.h"
#include "engine/tests/kv_support.h"

namespace kv_iter_test {

using kvtest::b;
using kvtest::drain;
using kvtest::drain_back;
using kvtest::Pairs;
using kvtest::str;
using yerl::Bound;
using yerl::CompressionType;
using yerl::SsTable;
using yerl::SsTableIter;

std::vector<uint8_t> key_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The map hands its keys over in ascending order without duplicates, as a sorted table needs. The
// keep_empty flag matters to callers whose values may be empty.
SsTable table_of(const std::map<std::string, std::string>& entries, size_t block_size = 4096,
                 bool keep_empty = false) {
  yerl::SsTableBuilder builder(block_size, CompressionType::LZ4, keep_empty);
  for (const auto& [k, v] : entries) EXPECT_TRUE(builder.add(key_bytes(k), key_bytes(v)).ok());
  auto table = std::move(builder).build();
  EXPECT_TRUE(table.ok());
  return std::move(table).value();
}

Pairs scan(const SsTable& table, const Bound& start, const Bound& end) {
  auto it = SsTableIter::new_scan(table, start, end);
  return drain(it);
}

TEST(KvIter, RangesMeetBlockEdgesAndExclusions) {
  std::map<std::string, std::string> entries;
  for (char c = 'a'; c <= 'z'; ++c) entries[std::string(3, c)] = std::string(40, c);
  // A block size of 128 fits only a few of these 40-byte values, so the 26 keys spread over
  // several blocks and the scans can start and stop on either side of a block edge.
  const SsTable table = table_of(entries, 128);
  ASSERT_GT(table.block_count(), 3u);
  // These two keys are neighbours in the table but lie in different blocks, so excluding either
  // one must leave exactly the other.
  const std::string last0 = str(*table.meta()[0].last_key);
  const std::string first1 = str(table.meta()[1].first_key);

  EXPECT_EQ(scan(table, Bound::included(key_bytes(last0)), Bound::included(key_bytes(first1))),
            (Pairs{{last0, entries[last0]}, {first1, entries[first1]}}));
  EXPECT_EQ(scan(table, Bound::excluded(key_bytes(last0)), Bound::included(key_bytes(first1))),
            (Pairs{{first1, entries[first1]}}));
  EXPECT_EQ(scan(table, Bound::included(key_bytes(last0)), Bound::excluded(key_bytes(first1))),
            (Pairs{{last0, entries[last0]}}));
  EXPECT_EQ(scan(table, Bound::excluded(key_bytes("bbb")), Bound::excluded(key_bytes("eee"))),
            (Pairs{{"ccc", entries["ccc"]}, {"ddd", entries["ddd"]}}));
  EXPECT_EQ(scan(table, Bound::included(key_bytes("zzz")), Bound::unbounded()),
            (Pairs{{"zzz", entries["zzz"]}}));
  EXPECT_TRUE(scan(table, Bound::excluded(key_bytes("zzz")), Bound::unbounded()).empty());
  EXPECT_TRUE(scan(table, Bound::unbounded(), Bound::excluded(key_bytes("aaa"))).empty());
  // A start past the end is an empty range, not an error.
  EXPECT_TRUE(scan(table, Bound::included(key_bytes("k")), Bound::included(key_bytes("c"))).empty());

  // Between two keys of one block: nothing, and the iterator knows it at once.
  auto between =
      SsTableIter::new_scan(table, Bound::included(key_bytes("aab")), Bound::included(key_bytes("aac")));
  // Exhaustion is known before the first call of next(), although "aab" and "aac" fall inside the
  // range of keys the table covers.
  EXPECT_TRUE(between.is_exhausted());
}

TEST(KvIter, BothEndsOfOneBlockStopWhereTheyMeet) {
  const SsTable table = table_of({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  auto it = SsTableIter::new_scan(table, Bound::unbounded(), Bound::unbounded());
  EXPECT_EQ(str(it.next()->first), "a");
  EXPECT_EQ(str(it.next_back()->first), "c");
  EXPECT_EQ(str(it.next()->first), "b");
  // Front and back have met after three pairs, and from then on both directions return nothing.
  EXPECT_FALSE(it.next());
  EXPECT_FALSE(it.next_back());
}

TEST(KvIter, NewestTableWinsAndTheMemoryTableOverAll) {
  const SsTable oldest = table_of({{"k", "old"}, {"a", "1"}});
  const SsTable middle = table_of({{"k", "middle"}, {"z", "9"}});
  const SsTable newest = table_of({{"k", "new"}});
  // Draining uses an iterator up, so each call builds a fresh one over the same three tables.
  auto tables = [&] {
    std::vector<SsTableIter> iters;
    // The order carries the priority: for equal keys the earlier iterator wins, so "k" yields
    // "new" and the newest table must come first.
    for (const SsTable* t : {&newest, &middle, &oldest}) {
      iters.push_back(SsTableIter::new_scan(*t, Bound::unbounded(), Bound::unbounded()));
    }
    return std::make_unique<yerl::MergeIterator>(std::move(iters));
  };
  const Pairs merged = {{"a", "1"}, {"k", "new"}, {"z", "9"}};
  EXPECT_EQ(drain(*tables()), merged);
  Pairs backwards = drain_back(*tables());
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, merged);

  // "k" gets a newer value here, while the empty value of "a" covers the "1" in the oldest table.
  yerl::MemTable mem = {{b("k"), b("memory")}, {b("a"), yerl::SharedBytes()}};
  auto over = [&](bool filter_empty) {
    return yerl::MemMergeIterator(
        std::make_unique<yerl::MemTableIter>(mem, Bound::unbounded(), Bound::unbounded(), false), tables(),
        filter_empty);
  };
  auto filtered = over(true);
  // With filtering on, the empty value removes "a" from the result and does not let the older "1"
  // show through. With it off, "a" appears with its empty value.
  EXPECT_EQ(drain(filtered), (Pairs{{"k", "memory"}, {"z", "9"}}));
  auto unfiltered = over(false);
  EXPECT_EQ(drain_back(unfiltered), (Pairs{{"z", "9"}, {"k", "memory"}, {"a", ""}}));
}

// Keys from a small alphabet so that many share prefixes or are prefixes of one another.
std::string random_key(std::mt19937& rng) {
  // Lengths run from 1 to 6 over three letters, which leaves few enough keys that random bounds
  // often hit a stored one and layers often repeat each other's.
  std::string key(1 + rng() % 6, 'a');
  for (char& c : key) c = static_cast<char>('a' + rng() % 3);
  return key;
}

Bound random_bound(std::mt19937& rng) {
  const std::string key = random_key(rng);
  // Each kind of bound has about one chance in three, and the key drawn above goes unused when the
  // bound is open.
  switch (rng() % 3) {
    case 0:
      return Bound::included(key_bytes(key));
    case 1:
      return Bound::excluded(key_bytes(key));
    default:
      return Bound::unbounded();
  }
}

std::vector<std::pair<std::string, std::string>> expected_range(
    const std::map<std::string, std::string>& model, const Bound& start, const Bound& end) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, v] : model) {
    // The key of an unbounded end is read here but never compared, as none of the four tests below
    // matches that kind. For keys ab, aba and b, a range from excluded ab to included b gives aba
    // and b.
    const std::string s = str(start.key), e = str(end.key);
    if (start.kind == Bound::Kind::Included && k < s) continue;
    if (start.kind == Bound::Kind::Excluded && k <= s) continue;
    if (end.kind == Bound::Kind::Included && k > e) continue;
    if (end.kind == Bound::Kind::Excluded && k >= e) continue;
    out.emplace_back(k, v);
  }
  return out;
}

// Takes pairs from random ends and checks them against the model's range.
void check_both_ends(yerl::KvIterator& it, const std::vector<std::pair<std::string, std::string>>& want,
                     std::mt19937& rng) {
  // The pairs from lo up to but not including hi are still to come. The front takes want[lo] and
  // then moves lo up; the back moves hi down first and then takes want[hi].
  size_t lo = 0, hi = want.size();
  while (lo < hi) {
    const bool front = rng() % 2;
    auto got = front ? it.next() : it.next_back();
    ASSERT_TRUE(got) << (front ? "front" : "back") << " ran out at " << lo << ".." << hi;
    const auto& expect = front ? want[lo++] : want[--hi];
    ASSERT_EQ(str(got->first), expect.first);
    ASSERT_EQ(str(got->second), expect.second);
  }
  EXPECT_FALSE(it.next());
  EXPECT_FALSE(it.next_back());
}

TEST(KvIter, TableScansMatchASortedMap) {
  std::mt19937 rng(42);
  for (int round = 0; round < 30; ++round) {
    std::map<std::string, std::string> model;
    // Zero is possible, so scans of an empty table are covered too.
    const int n = static_cast<int>(rng() % 120);
    for (int i = 0; i < n; ++i) {
      // Mostly short values, now and then one long enough for a block of its own.
      const size_t len = rng() % 20 == 0 ? 300 : 1 + rng() % 12;
      model[random_key(rng)] = std::string(len, static_cast<char>('A' + rng() % 26));
    }
    // Block sizes run from 32 to 231, so a value of 300 bytes exceeds each of them.
    const SsTable table = table_of(model, 32 + rng() % 200);
    for (int q = 0; q < 40; ++q) {
      const Bound start = random_bound(rng), end = random_bound(rng);
      auto it = SsTableIter::new_scan(table, start, end);
      check_both_ends(it, expected_range(model, start, end), rng);
      // A failed ASSERT in check_both_ends leaves only that function, so the test has to stop
      // itself here.
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(KvIter, MergedScansMatchTheNewestValues) {
  std::mt19937 rng(9);
  for (int round = 0; round < 20; ++round) {
    // The last layer becomes the memory table and the others become tables; with a single layer
    // the merge runs over no tables at all.
    std::vector<std::map<std::string, std::string>> layers(1 + rng() % 4);  // oldest first, then memory
    std::map<std::string, std::string> model;
    for (auto& layer : layers) {
      const int n = static_cast<int>(rng() % 50);
      for (int i = 0; i < n; ++i) {
        const std::string key = random_key(rng);
        // About one value in five is empty and acts as a deletion of the key in older layers.
        const std::string value = rng() % 5 == 0 ? "" : std::to_string(rng() % 1000);
        layer[key] = value;
      }
      for (const auto& [k, v] : layer) model[k] = v;
    }
    // Empty values may go only after all layers are applied. With "1", then "", the key has to
    // vanish; dropping the "" earlier would bring the "1" back.
    std::erase_if(model, [](const auto& kv) { return kv.second.empty(); });

    std::vector<SsTable> tables;
    // Tables must keep their empty values here, or an older table's value would show through.
    for (size_t i = 0; i + 1 < layers.size(); ++i) tables.push_back(table_of(layers[i], 48, true));
    yerl::MemTable mem;
    for (const auto& [k, v] : layers.back()) mem[b(k)] = b(v);
    for (int q = 0; q < 30; ++q) {
      const Bound start = random_bound(rng), end = random_bound(rng);
      std::vector<SsTableIter> iters;
      // The tables were stored oldest first, so walking them in reverse gives MergeIterator the
      // newest first.
      for (auto t = tables.rbegin(); t != tables.rend(); ++t)
        iters.push_back(SsTableIter::new_scan(*t, start, end));
      yerl::MemMergeIterator it(std::make_unique<yerl::MemTableIter>(mem, start, end, false),
                                std::make_unique<yerl::MergeIterator>(std::move(iters)), true);
      check_both_ends(it, expected_range(model, start, end), rng);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace kv_iter_test
