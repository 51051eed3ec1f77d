// Fractional index: the worked byte values, the cases with no answer, ordering of generated keys
// and their length bound.
#include <gtest/gtest.h>

#include <random>

#include "engine/tree/fractional_index.h"

namespace yerl {
namespace fractional_index_test {

FractionalIndex key(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  return FractionalIndex::from_vec(std::move(v));
}

std::string made(const FractionalIndex* lower, const FractionalIndex* upper) {
  auto k = FractionalIndex::make(lower, upper);
  return k ? k->to_string() : "none";
}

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
      // Equal length, differing only in the last byte: no key by these rules.
      {&k80, &k90, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(made(c.lower, c.upper), c.expected)
        << (c.lower ? c.lower->to_string() : "-") << " .. " << (c.upper ? c.upper->to_string() : "-");
  }
  EXPECT_EQ(FractionalIndex().to_string(), "80");
  EXPECT_EQ(key({10, 0xAB}).to_string(), "0AAB");
}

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
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), *k);
  }
}

TEST(FractionalIndexTest, JitteredKeys) {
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
