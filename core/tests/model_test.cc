#include "core/doc/sheet_model.h"

#include <gtest/gtest.h>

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
  keys.emplace(Uuid::random(), long_key);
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

}  // namespace model_test
}  // namespace core::doc
