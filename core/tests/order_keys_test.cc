/*
 * Pins down the byte strings that put things in order: how a key is made between two others, how
 * many are spread at once, and how a list is given keys with few changes. Keys are written as hex
 * text, two digits to a byte, and compare byte by byte. The helpers turn hex into keys and results
 * back into hex, so that the tables stay readable. assign_keys returns only the places whose key
 * has to change, each with its new key.
 */
#include "core/doc/order_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core::order {
namespace order_keys_test {

// Dereferenced unchecked, so the text must be valid hex for a key.
OrderKey key(std::string_view text) { return *read_key_text(text); }

// A null bound means that side is open. The bounds live in lo and hi because new_key takes
// pointers to them. An empty result means that no key was made.
std::optional<std::string> made(const char* lower, const char* upper) {
  std::optional<OrderKey> lo, hi;
  if (lower) lo = key(lower);
  if (upper) hi = key(upper);
  auto k = new_key(lo ? &*lo : nullptr, hi ? &*hi : nullptr);
  if (!k) return std::nullopt;
  return key_text(*k);
}

TEST(OrderKeysTest, KeyMakingMatchesTheByteRules) {
  struct Case {
    const char* lower;
    const char* upper;
    std::optional<std::string> want;
  };
  // Keys here end in 80. Above 80 the byte is raised, giving 8180; FF cannot be raised, so FF80
  // keeps it and raises the next byte. Between 4080 and C080 the middle byte 80 is taken. Between
  // 8080 and 8180 no byte fits in first place, so 80 is kept and the key goes above the rest:
  // 808180.
  const Case cases[] = {
      {nullptr, nullptr, "80"},   {"80", nullptr, "8180"},        {"FF80", nullptr, "FF8180"},
      {"7F80", nullptr, "80"},    {nullptr, "80", "7F80"},        {nullptr, "0080", "007F80"},
      {nullptr, "C080", "80"},    {"4080", "C080", "8080"},       {"8080", "8180", "808180"},
      {"80", "800580", "800480"}, {"C080", "4080", std::nullopt},  // out of order
      {"80", "80", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(made(c.lower, c.upper), c.want)
        << (c.lower ? c.lower : "-") << " .. " << (c.upper ? c.upper : "-");
  }
}

TEST(OrderKeysTest, EvenKeysWithoutBounds) {
  auto texts = [](size_t n) {
    std::vector<std::string> out;
    const auto keys = keys_evenly(nullptr, nullptr, n);
    for (const OrderKey& k : *keys) out.push_back(key_text(k));
    return out;
  };
  EXPECT_EQ(texts(0), std::vector<std::string>{});
  EXPECT_EQ(texts(1), std::vector<std::string>{"80"});
  EXPECT_EQ(texts(3), (std::vector<std::string>{"7F80", "80", "8180"}));
  const auto many = *keys_evenly(nullptr, nullptr, 200);
  for (size_t i = 1; i < many.size(); ++i) EXPECT_LT(many[i - 1], many[i]);
  // Bounds in the wrong order give no keys at all.
  const OrderKey lo = key("80"), hi = key("7F80");
  EXPECT_FALSE(keys_evenly(&lo, &hi, 2));
}

// Keys of up to 15 bytes are held in place and longer ones apart; both order as their bytes do.
TEST(OrderKeysTest, ShortAndLongKeysOrderByTheirBytes) {
  // Two hex digits make one byte, so p14 is 14 bytes and p15 is 15, the longest held in place. The
  // list mixes both kinds: the 15-byte key ending in 89 has to sort above the 17-byte one before
  // it.
  const std::string p14(28, '8'), p15 = p14 + "88";
  const std::vector<std::string> rising = {"0080",     p14 + "7F",   p15,        p15 + "00",
                                           p15 + "80", p15 + "8080", p14 + "89", "FF" + p14};
  for (size_t i = 0; i < rising.size(); ++i) {
    const OrderKey a = key(rising[i]);
    EXPECT_EQ(key_text(a), rising[i]);
    EXPECT_EQ(a, key(rising[i]));
    // Compares with every later key, not just the next, so short and long keys meet in both roles.
    for (size_t j = i + 1; j < rising.size(); ++j) {
      EXPECT_LT(a, key(rising[j])) << rising[i] << " < " << rising[j];
      EXPECT_NE(a, key(rising[j]));
    }
  }
}

TEST(OrderKeysTest, ReadsZTexts) {
  EXPECT_EQ(read_key_text("7f80"), key("7F80"));
  EXPECT_EQ(key_text(key("0aff80")), "0AFF80");
  // Refused are an empty text, a digit that is not hex, an odd number of digits and spaces at
  // either end.
  for (const char* bad : {"", "8G", "808", " 80", "80 "}) EXPECT_FALSE(read_key_text(bad)) << bad;
}

using Keys = std::vector<std::optional<OrderKey>>;
using Assigned = std::vector<std::pair<size_t, std::string>>;

// A nullptr stands for a thing that has no key yet.
Keys keys_of(std::initializer_list<const char*> texts) {
  Keys out;
  for (const char* t : texts) out.push_back(t ? std::optional<OrderKey>(key(t)) : std::nullopt);
  return out;
}

Assigned assigned(const Keys& keys) {
  Assigned out;
  for (const auto& [place, k] : assign_keys(keys)) out.emplace_back(place, key_text(k));
  return out;
}

TEST(OrderKeysTest, AssignKeepsTheLongestRisingRun) {
  struct Case {
    Keys keys;
    Assigned want;
  };
  // Keys in the longest rising run stay and the others are made to fit around them. In the first
  // case 80 and 8180 stay, so the third place needs a key above 8180 and gets 8280. For the gap
  // between 80 and 8180 the first byte 81 is shared with the upper key, and 7F80 goes below its
  // 80, giving 817F80.
  const Case cases[] = {
      {keys_of({"80", "8180", "7F80"}), {{2, "8280"}}},
      {keys_of({"8180", "80"}), {{0, "7F80"}}},
      {keys_of({"80", "80"}), {{0, "7F80"}}},  // the later equal key stays
      {keys_of({"80", nullptr, "8180"}), {{1, "817F80"}}},
      {keys_of({"7F80", "80", "8180"}), {}},
      {keys_of({nullptr, nullptr, nullptr}), {{0, "7F80"}, {1, "80"}, {2, "8180"}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(assigned(c.keys), c.want);
}

TEST(OrderKeysTest, MovingOneThingChangesOneKey) {
  auto keys = *keys_evenly(nullptr, nullptr, 9);
  for (size_t from = 0; from < keys.size(); ++from) {
    for (size_t to = 0; to < keys.size(); ++to) {
      if (from == to) continue;
      Keys moved(keys.begin(), keys.end());
      // Copied before the erase. After it the list has eight entries, so inserting at 8 means the
      // end.
      auto k = moved[from];
      moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(from));
      moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(to), k);
      auto out = assign_keys(moved);
      ASSERT_EQ(out.size(), 1u) << from << " -> " << to;
      // The changed place comes from the result and not from "to": when neighbours swap, giving
      // either of them a new key restores the order.
      moved[out[0].first] = out[0].second;
      for (size_t i = 1; i < moved.size(); ++i) EXPECT_LT(*moved[i - 1], *moved[i]);
    }
  }
}

TEST(OrderKeysTest, ForeignKeysWithoutRoomRekeyTheList) {
  // Keys of another writer that do not end with the terminator: nothing fits between 8001 and
  // 800100, though between 8001 and 8002 a key does.
  EXPECT_EQ(assigned(keys_of({"8001", nullptr, "800100"})), (Assigned{{0, "7F80"}, {1, "80"}, {2, "8180"}}));
  EXPECT_EQ(assigned(keys_of({"8001", nullptr, "8002"})), (Assigned{{1, "800180"}}));
  // No non-empty key sorts below the single byte 00, so there is no room in front and both places
  // get new keys.
  EXPECT_EQ(assigned(keys_of({nullptr, "00"})), (Assigned{{0, "7F80"}, {1, "80"}}));
}

}  // namespace order_keys_test
}  // namespace core::order
