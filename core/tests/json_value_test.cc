/*
 * Checks JSON values in memory: lookups that give null or nothing where a path or type does not
 * fit, objects with sorted, unique keys, and equality between numbers. Lookups can be chained
 * without checks between them, since a null result can itself be asked for members or elements.
 */
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "core/json/value.h"

namespace core::json {
namespace json_value_test {

TEST(JsonValue, LenientAccessNeverFails) {
  auto v = parse(R"({"a":{"b":[1,"x",2.5,-3]},"s":"t","t":true})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->get("a")["b"].at(1).as_string(), "x");
  EXPECT_EQ(v->get("a")["b"].at(0).as_i64(), 1);
  EXPECT_EQ(v->get("a")["b"].at(2).as_f64(), 2.5);
  // An integer type cannot hold the fraction of 2.5, nor an unsigned one the sign of -3 below, so
  // the result is empty and not a rounded or wrapped number.
  EXPECT_EQ(v->get("a")["b"].at(2).as_i64(), std::nullopt);
  EXPECT_EQ(v->get("a")["b"].at(3).as_i64(), -3);
  EXPECT_EQ(v->get("a")["b"].at(3).as_u64(), std::nullopt);
  EXPECT_TRUE(v->get("missing")["deeper"].at(7).is_null());
  EXPECT_EQ(v->get("s").as_i64().value_or(5), 5);
  EXPECT_EQ(v->get("t").as_bool(), true);
  EXPECT_EQ(v->get("a")["b"].items().size(), 4u);
  EXPECT_TRUE(v->get("s").items().empty());
}

TEST(JsonValue, ObjectsStaySortedWithOneValuePerKey) {
  Object o;
  o.set("b", 1);
  o.set("a", 2);
  o.set("ab", 3);
  o.set("b", 4);
  std::string keys;
  for (const auto& [k, v] : o) keys += k + "=" + std::to_string(*v.as_i64()) + " ";
  EXPECT_EQ(keys, "a=2 ab=3 b=4 ");
  EXPECT_TRUE(o.erase("ab"));
  EXPECT_FALSE(o.erase("ab"));
  EXPECT_EQ(o.size(), 2u);
  // The list names b first; the order in which keys are given does not affect equality.
  EXPECT_EQ(Value(o), Value(Object{{"b", 4}, {"a", 2}}));
}

TEST(JsonValue, EqualIntegersCompareEqualWhateverTheirType) {
  EXPECT_EQ(Value(5), Value(uint64_t{5}));
  EXPECT_EQ(Value(int64_t{-5}), Value(-5));
  EXPECT_NE(Value(5), Value(5.0));
}

}  // namespace json_value_test
}  // namespace core::json
