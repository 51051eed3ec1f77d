// Fractional index: the worked byte values, the cases with no answer, ordering of generated keys
// and their length bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/tree/fractional_index.h"

namespace yerl {
namespace fractional_index_test {

// The bytes are taken as given, with no terminator added, so a key in the usual form must spell
// out its closing 0x80.
FractionalIndex key(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  return FractionalIndex::from_vec(std::move(v));
}

std::string made(const FractionalIndex* lower, const FractionalIndex* upper) {
  auto k = FractionalIndex::make(lower, upper);
  return k ? k->to_string() : "none";
}

// A new key ends in the byte 0x80. Where the first bytes leave a gap, the middle is taken: 40 and
// C0 give 80, so 8080. Neighbouring bytes such as 40 and 41 leave none, so the lower byte stays
// and the key goes above the rest of the lower bound: 408180. When the lower bound is itself the
// start of the upper, as 80 is of 8001, the key goes on from it with a smaller byte, 00, giving
// 800080. Equal or reversed bounds have no answer.
TEST(FractionalIndexTest, WorkedValues) {
  const FractionalIndex k80 = key({0x80}), k8180 = key({0x81, 0x80}), k7f80 = key({0x7F, 0x80});
  const FractionalIndex k4080 = key({0x40, 0x80}), kc080 = key({0xC0, 0x80}), k4180 = key({0x41, 0x80});
  const FractionalIndex k8001 = key({0x80, 0x01}), k90 = key({0x90});
  struct Case {
    const FractionalIndex* lower;
    const FractionalIndex* upper;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "80"},
      {&k80, nullptr, "8180"},
      {nullptr, &k80, "7F80"},
      {&k80, &k8180, "817F80"},
      {&k7f80, &k80, "7F8180"},
      {&k4080, &kc080, "8080"},
      {&k4080, &k4180, "408180"},
      {&k80, &k8001, "800080"},
      {nullptr, &k90, "80"},
      {&k80, &k80, "none"},
      {&k8180, &k80, "none"},
      // Equal length, differing only in the last byte, as two jittered keys often do.
      {&k80, &k90, "8880"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(made(c.lower, c.upper), c.expected)
        << (c.lower ? c.lower->to_string() : "-") << " .. " << (c.upper ? c.upper->to_string() : "-");
  }
  EXPECT_EQ(FractionalIndex().to_string(), "80");
  EXPECT_EQ(key({10, 0xAB}).to_string(), "0AAB");
}

// The lists match a split by halves: the key at index n / 2 goes between the outer bounds, then
// each side is filled the same way against it. For n = 4 that puts 80 at index 2, 7F80 at 1, 7E80
// at 0 and 8180 at 3.
TEST(FractionalIndexTest, GenerateEvenly) {
  struct Case {
    size_t n;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {1, {"80"}},
      {2, {"7F80", "80"}},
      {3, {"7F80", "80", "8180"}},
      {4, {"7E80", "7F80", "80", "8180"}},
      {8, {"7D80", "7E80", "7F80", "7F8180", "80", "817F80", "8180", "8280"}},
  };
  for (const auto& c : cases) {
    auto keys = FractionalIndex::generate_n_evenly(nullptr, nullptr, c.n);
    ASSERT_TRUE(keys.has_value());
    std::vector<std::string> texts;
    for (const auto& k : *keys) texts.push_back(k.to_string());
    EXPECT_EQ(texts, c.keys);
  }
  const FractionalIndex lo = key({0x80}), hi = key({0x81, 0x80});
  // Asking for zero keys gives an empty list even for reversed bounds; from one key on, reversed
  // or equal bounds give no list.
  EXPECT_TRUE(FractionalIndex::generate_n_evenly(&hi, &lo, 0)->empty());
  EXPECT_FALSE(FractionalIndex::generate_n_evenly(&hi, &lo, 1).has_value());
  EXPECT_FALSE(FractionalIndex::generate_n_evenly(&lo, &lo, 3).has_value());
}

TEST(FractionalIndexTest, TenThousandKeysAreShortAndOrdered) {
  auto keys = FractionalIndex::generate_n_evenly(nullptr, nullptr, 10000);
  ASSERT_TRUE(keys.has_value());
  ASSERT_EQ(keys->size(), 10000u);
  size_t longest = 0;
  for (size_t i = 0; i < keys->size(); ++i) {
    longest = std::max(longest, (*keys)[i].bytes().size());
    if (i > 0) {
      ASSERT_LT((*keys)[i - 1], (*keys)[i]);
    }
  }
  EXPECT_LE(longest, 13u);

  // No first byte lies between 40 and 41, so the 500 keys must be told apart by later bytes.
  const FractionalIndex lo = key({0x40, 0x80}), hi = key({0x41, 0x80});
  auto between = FractionalIndex::generate_n_evenly(&lo, &hi, 500);
  ASSERT_TRUE(between.has_value());
  EXPECT_LT(lo, between->front());
  EXPECT_LT(between->back(), hi);
}

TEST(FractionalIndexTest, RandomInsertionsStayBetweenNeighbours) {
  std::mt19937 rng(5);
  std::vector<FractionalIndex> keys = {FractionalIndex()};
  for (int i = 0; i < 2000; ++i) {
    // Runs from 0 to keys.size() inclusive, so a key may also go before the first or after the
    // last, with that side open.
    const size_t at = rng() % (keys.size() + 1);
    const FractionalIndex* lower = at == 0 ? nullptr : &keys[at - 1];
    const FractionalIndex* upper = at == keys.size() ? nullptr : &keys[at];
    auto k = FractionalIndex::make(lower, upper);
    ASSERT_TRUE(k.has_value());
    if (lower) {
      ASSERT_LT(*lower, *k);
    }
    if (upper) {
      ASSERT_LT(*k, *upper);
    }
    // Inserting may move the elements, so lower and upper must not be used after this.
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), *k);
  }
}

TEST(FractionalIndexTest, JitteredKeys) {
  // The source counts up, and its low byte shows in the keys: three draws give 00 01 02 after the
  // 80, and the next call goes on with 03 04 after 8180.
  uint32_t next = 0x1234'5600;
  FractionalIndex::RandomSource rng = [&next] { return next++; };
  auto k = FractionalIndex::new_jittered(nullptr, nullptr, rng, 3);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->to_string(), "80000102");
  const FractionalIndex lo = key({0x80});
  auto after = FractionalIndex::new_jittered(&lo, nullptr, rng, 2);
  EXPECT_EQ(after->to_string(), "81800304");
  EXPECT_FALSE(FractionalIndex::new_jittered(&lo, &lo, rng, 2).has_value());

  auto many = FractionalIndex::generate_n_evenly_jittered(nullptr, nullptr, 50, rng, 4);
  ASSERT_TRUE(many.has_value());
  for (size_t i = 1; i < many->size(); ++i) EXPECT_LT((*many)[i - 1], (*many)[i]);
}

// A key as the tree makes them: some bytes, the terminator, then `jitter` random bytes. The bytes
// lean to the edges (0, 1, 127, 128, 129, 254, 255), where the byte rules turn.
std::vector<uint8_t> madeLike(std::mt19937& rng, size_t jitter) {
  static const uint8_t edges[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
  auto byte = [&] { return rng() % 2 ? edges[rng() % 7] : static_cast<uint8_t>(rng()); };
  std::vector<uint8_t> v;
  for (size_t n = rng() % 5; n > 0; --n) v.push_back(byte());
  v.push_back(0x80);
  for (size_t n = 0; n < jitter; ++n) v.push_back(byte());
  return v;
}

TEST(FractionalIndexTest, AnyTwoKeysInOrderHaveKeysBetween) {
  std::mt19937 rng(11);
  size_t none = 0;
  for (int round = 0; round < 200000; ++round) {
    std::vector<uint8_t> a = madeLike(rng, rng() % 3), b = madeLike(rng, rng() % 3);
    // Often a shared start, so the keys part late.
    if (rng() % 2) {
      // The kept length runs from 0 to all of a; in the latter case a is a proper start of b.
      b.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(rng() % (a.size() + 1)));
      auto tail = madeLike(rng, rng() % 3);
      b.insert(b.end(), tail.begin(), tail.end());
    }
    if (a == b) continue;
    if (b < a) std::swap(a, b);
    // Only a key followed by zero bytes alone has nothing above it and below that.
    const bool noRoom = a.size() < b.size() && std::equal(a.begin(), a.end(), b.begin()) &&
                        std::all_of(b.begin() + static_cast<std::ptrdiff_t>(a.size()), b.end(),
                                    [](uint8_t x) { return x == 0; });
    auto between = FractionalIndex::new_between(a, b, 3);
    const std::string pair =
        FractionalIndex::from_vec(a).to_string() + " .. " + FractionalIndex::from_vec(b).to_string();
    // With a = 80 and b = 8000, a key above a must go on from its bytes, and no byte is below the
    // 00 that b has next.
    if (noRoom) {
      ++none;
      ASSERT_FALSE(between.has_value()) << pair;
      continue;
    }
    ASSERT_TRUE(between.has_value()) << pair;
    // The terminator, then whatever jitter follows, stays between.
    for (std::vector<uint8_t> jitter : {std::vector<uint8_t>{}, {0x00}, {0xFF, 0xFF}, {uint8_t(rng())}}) {
      // new_between answers the bytes before the terminator. They must part from both bounds by
      // the terminator at the latest: against b = 8001 the key 80 alone sorts below, but with
      // jitter FFFF it would sort above.
      std::vector<uint8_t> k = *between;
      k.push_back(0x80);
      k.insert(k.end(), jitter.begin(), jitter.end());
      ASSERT_LT(a, k) << pair << " gave " << FractionalIndex::from_vec(k).to_string();
      ASSERT_LT(k, b) << pair << " gave " << FractionalIndex::from_vec(k).to_string();
    }
  }
  // Makes sure the branch without room was reached, as its check would otherwise prove nothing.
  EXPECT_GT(none, 0u);
}

TEST(FractionalIndexTest, JitteredKeysSpreadEvenlyBetweenAnyBounds) {
  for (uint32_t seed = 0; seed < 12; ++seed) {
    std::mt19937 rng(seed);
    FractionalIndex::RandomSource random = [&rng] { return static_cast<uint32_t>(rng()); };
    for (size_t n : {100, 300, 1000}) {
      std::vector<uint8_t> a = madeLike(rng, 1), b = madeLike(rng, 1);
      if (b < a) std::swap(a, b);
      // After the swap a is not above b, so just a can be the start of b. Equal keys are skipped
      // here as well.
      if (std::equal(a.begin(), a.end(), b.begin(), b.begin() + std::min(a.size(), b.size())))
        continue;  // one the start of the other: seldom, and the other test holds it
      const FractionalIndex lo = FractionalIndex::from_vec(a), hi = FractionalIndex::from_vec(b);
      for (const FractionalIndex* lower : {&lo, static_cast<const FractionalIndex*>(nullptr)}) {
        auto keys = FractionalIndex::generate_n_evenly_jittered(lower, &hi, n, random, 1);
        ASSERT_TRUE(keys.has_value())
            << "seed " << seed << ", n " << n << ", " << lo.to_string() << " .. " << hi.to_string();
        ASSERT_EQ(keys->size(), n);
        if (lower) {
          EXPECT_LT(*lower, keys->front());
        }
        EXPECT_LT(keys->back(), hi);
        for (size_t i = 1; i < n; ++i) ASSERT_LT((*keys)[i - 1], (*keys)[i]);
      }
    }
  }
}

// None of these keys holds the 0x80 that made keys carry. The answer is none even where byte order
// alone would leave room, as for FF80 above FF. key({}) has no bytes at all, unlike a default
// FractionalIndex, which is 80.
TEST(FractionalIndexTest, DegenerateStoredKeysGiveNoneRatherThanFailing) {
  const FractionalIndex zeros = key({0x00, 0x00}), ones = key({0xFF}), empty = key({});
  EXPECT_EQ(made(nullptr, &zeros), "none");
  EXPECT_EQ(made(&ones, nullptr), "none");
  EXPECT_EQ(made(&empty, nullptr), "none");
  EXPECT_EQ(made(&empty, &ones), "none");
  EXPECT_EQ(made(nullptr, &empty), "none");
}

}  // namespace fractional_index_test
}  // namespace yerl
