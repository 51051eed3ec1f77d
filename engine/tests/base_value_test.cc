// Engine values: deep equality, shared payloads, unwrap and the empty value of each container.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/value.h"
#include "engine/codec/hash.h"

namespace yerl {
namespace base_value_test {

YerlValue nan_value() { return YerlValue::f64(std::nan("")); }

TEST(YerlValueTest, DeepEquality) {
  struct Case {
    YerlValue a, b;
    bool equal;
  };
  // Both maps get the same entries in opposite order, as insertion order must not count.
  YerlMap m1, m2;
  m1.emplace("x", YerlValue::i64(1));
  m1.emplace("y", YerlValue::string("s"));
  m2.emplace("y", YerlValue::string("s"));
  m2.emplace("x", YerlValue::i64(1));
  YerlMap m3 = m1;
  // emplace would leave the existing "y" as it is, so the value is replaced with insert_or_assign.
  m3.insert_or_assign("y", YerlValue::string("t"));
  const ContainerID cid = ContainerID::new_normal(ID(1, 2), ContainerType::Map);
  const Case cases[] = {
      {YerlValue::null(), YerlValue::null(), true},
      {YerlValue::f64(0.0), YerlValue::f64(-0.0), true},
      {nan_value(), nan_value(), true},
      {nan_value(), YerlValue::f64(1.0), false},
      {YerlValue::f64(1.0), YerlValue::i64(1), false},
      {YerlValue::boolean(true), YerlValue::boolean(false), false},
      {YerlValue::binary({1, 2}), YerlValue::binary({1, 2}), true},
      {YerlValue::binary({1, 2}), YerlValue::binary({1, 2, 3}), false},
      {YerlValue::string("a"), YerlValue::binary({'a'}), false},
      {YerlValue::list({nan_value(), YerlValue::i64(3)}), YerlValue::list({nan_value(), YerlValue::i64(3)}),
       true},
      {YerlValue::list({YerlValue::i64(3)}), YerlValue::list({YerlValue::i64(3), YerlValue::null()}), false},
      {YerlValue::map(m1), YerlValue::map(m2), true},
      {YerlValue::map(m1), YerlValue::map(m3), false},
      {YerlValue::container(cid), YerlValue::container(cid), true},
      {YerlValue::container(cid),
       YerlValue::container(ContainerID::new_normal(ID(1, 2), ContainerType::List)), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << debug_string(c.a) << " vs " << debug_string(c.b);
    EXPECT_EQ(c.b == c.a, c.equal);
    // Values that compare equal hash alike.
    if (c.equal) {
      // The rule goes one way only: equal values need equal hashes, but unequal values may share
      // one, so nothing is checked for them.
      EXPECT_EQ(hash_value(c.a), hash_value(c.b)) << debug_string(c.a);
    }
  }
  const YerlValue list = YerlValue::list({nan_value()});
  const YerlValue copy = list;
  EXPECT_EQ(list, copy);
  // Copying a list value shares its payload instead of cloning the items.
  EXPECT_TRUE(list.as_list()->same_payload(*copy.as_list()));
}

// Since all NaNs are equal, and so are both zeros, their differing bits must not reach the hash.
TEST(YerlValueTest, HashIgnoresNanPayloadAndZeroSign) {
  const double quiet = std::nan("1"), other = std::nan("2");
  EXPECT_EQ(hash_value(YerlValue::f64(quiet)), hash_value(YerlValue::f64(other)));
  EXPECT_EQ(hash_value(YerlValue::f64(0.0)), hash_value(YerlValue::f64(-0.0)));
  EXPECT_NE(hash_value(YerlValue::f64(1.0)), hash_value(YerlValue::i64(1)));
}

TEST(YerlValueTest, UnwrapMovesSoleContentAndCopiesShared) {
  // A hundred characters do not fit inside the string object itself. A short text could change its
  // address even when moved, and the pointer check would then prove nothing.
  YerlStringValue sole(std::string(100, 'a'));
  const char* data = sole.str().data();
  std::string out = std::move(sole).unwrap();
  EXPECT_EQ(out.data(), data) << "a sole reference moves its text out";

  YerlStringValue shared(std::string("shared text"));
  YerlStringValue other = shared;
  // A second handle still refers to this text, so unwrap has to copy it; moving it out would leave
  // the other handle empty.
  std::string copy = std::move(shared).unwrap();
  EXPECT_EQ(copy, "shared text");
  EXPECT_EQ(other.str(), "shared text");

  YerlListValue list({YerlValue::i64(1)});
  YerlListValue list_other = list;
  YerlList items = std::move(list).unwrap();
  items.push_back(YerlValue::i64(2));
  // The unwrapped list is the caller's own, so the item added to it must not show up in the other
  // handle.
  EXPECT_EQ(list_other.size(), 1u);
}

TEST(YerlValueTest, DefaultValueOfEachContainerType) {
  EXPECT_EQ(container_default_value(ContainerType::Text), YerlValue::string(""));
  EXPECT_EQ(container_default_value(ContainerType::Map), YerlValue::map({}));
  EXPECT_EQ(container_default_value(ContainerType::List), YerlValue::list({}));
  EXPECT_EQ(container_default_value(ContainerType::MovableList), YerlValue::list({}));
  EXPECT_EQ(container_default_value(ContainerType::Tree), YerlValue::list({}));
  EXPECT_EQ(container_default_value(ContainerType::Counter), YerlValue::f64(0.0));
  // A counter starts as the double 0.0, which does not equal the integer 0.
  EXPECT_NE(container_default_value(ContainerType::Counter), YerlValue::i64(0));
  EXPECT_EQ(container_default_value(ContainerType::unknown(9)), YerlValue::null());
}

}  // namespace base_value_test
}  // namespace yerl
