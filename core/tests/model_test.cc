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

  OrderKeys keys;
  keys.emplace(Uuid::random(), mid);
  OrderKey copy = keys.begin()->second;
  EXPECT_EQ(copy.bytes().data(), mid.bytes().data());  // shared, not copied
}

}  // namespace model_test
}  // namespace core::doc
