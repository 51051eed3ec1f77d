#include "core/doc/sheet_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace core::doc {
namespace model_test {

TEST(OrderKeyTest, ComparesBytesUnsignedWithPrefixesFirst) {
  const OrderKey low({0x7F, 0x80});
  const OrderKey mid({0x80});
  const OrderKey longer({0x80, 0x00});
  const OrderKey high({0xFF, 0x80});
  EXPECT_LT(low, mid);
  EXPECT_LT(mid, longer);
  EXPECT_LT(longer, high);
  EXPECT_EQ(OrderKey({0x80}), mid);

  // A key too long to be held in place is shared, not copied.
  const OrderKey long_key(std::vector<uint8_t>(40, 0x80));
  OrderKeys keys;
  keys.insert_or_assign(Uuid::random(), long_key);
  OrderKey copy = keys.begin()->second;
  EXPECT_EQ(copy.bytes().data(), long_key.bytes().data());
  EXPECT_EQ(copy, long_key);
  // Moved, assigned over and dropped, the shared bytes stay with the keys still holding them.
  OrderKey moved = std::move(copy);
  copy = moved;
  moved = OrderKey({0x81});
  keys.clear();
  EXPECT_EQ(copy, long_key);
  EXPECT_EQ(moved, OrderKey({0x81}));
  EXPECT_LT(long_key, moved);
}

TEST(OrderKeysTest, ChangesOneByOneOrManyReadAsAMapOfTheLastOfEach) {
  std::vector<Uuid> ids(30);
  for (Uuid& id : ids) id = Uuid::random();
  std::map<Uuid, OrderKey> want;
  OrderKeys keys;
  // Rounds of a few changes and of many, each set, set again and removed in no order.
  for (size_t round = 0; round < 6; ++round) {
    const size_t n = round % 2 ? 3 : 40;
    for (size_t i = 0; i < n; ++i) {
      const Uuid& id = ids[(i * 7 + round * 5) % ids.size()];
      if ((i + round) % 5 == 0) {
        keys.erase(id);
        want.erase(id);
      } else {
        const OrderKey key({static_cast<uint8_t>(0x80 + i), static_cast<uint8_t>(round)});
        keys.insert_or_assign(id, key);
        want.insert_or_assign(id, key);
      }
    }
    ASSERT_EQ(keys.size(), want.size()) << round;
    EXPECT_TRUE(
        std::equal(keys.begin(), keys.end(), want.begin(), want.end(),
                   [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }))
        << round;
    for (const Uuid& id : ids) {
      const OrderKey* found = keys.find(id);
      ASSERT_EQ(found != nullptr, want.contains(id)) << round;
      if (found) EXPECT_EQ(*found, want.at(id)) << round;
    }
  }
  OrderKeys same;
  for (const auto& [id, key] : want) same.insert_or_assign(id, key);
  EXPECT_EQ(same, keys);
  same.erase(want.begin()->first);
  EXPECT_FALSE(same == keys);
}

TEST(ToolNameTest, KnownNamesAreSharedAndOthersOwnTheirText) {
  const ToolName pencil("pencil");
  const ToolName odd(std::string("quill"));
  EXPECT_EQ(&pencil.str(), &ToolName(std::string("pencil")).str());
  EXPECT_EQ(ToolName().str(), "");
  EXPECT_EQ(odd.str(), "quill");
  // A copy of an own name holds its own text, equal to the first; moved, it leaves a blank name.
  ToolName copy = odd;
  EXPECT_NE(&copy.str(), &odd.str());
  EXPECT_EQ(copy, odd);
  EXPECT_NE(copy, pencil);
  EXPECT_EQ(pencil, "pencil");
  EXPECT_NE(odd, "pencil");
  ToolName moved = std::move(copy);
  EXPECT_EQ(moved, "quill");
  EXPECT_EQ(copy, "");  // NOLINT: what a moved-from name reads as
  moved = pencil;
  EXPECT_EQ(moved, pencil);
}

TEST(HeldTest, ReadsAsADefaultUntilWrittenAndCopiesAsTheValue) {
  Stroke words;
  words.kind = Words{"hello", 12, std::nullopt};
  Stroke copy = words;
  ASSERT_NE(copy.as<Words>(), nullptr);
  EXPECT_NE(copy.as<Words>(), words.as<Words>());
  EXPECT_EQ(copy, words);
  copy.as<Words>()->text = "other";
  EXPECT_NE(copy, words);
  EXPECT_EQ(words.as<Words>()->text, "hello");
  EXPECT_EQ(copy.as<Sticker>(), nullptr);

  // A node's picture, never written, reads as an empty picture; one moved from reads so too.
  CoreNode node;
  ASSERT_NE(std::as_const(node).picture(), nullptr);
  EXPECT_EQ(*std::as_const(node).picture(), Picture{});
  node.picture()->w = 10;
  CoreNode moved = std::move(node);
  EXPECT_EQ(moved.picture()->w, 10);
  EXPECT_EQ(std::as_const(node).picture()->w, 0);  // NOLINT: what a moved-from node reads as
  EXPECT_NE(moved, node);
}

}  // namespace model_test
}  // namespace core::doc
