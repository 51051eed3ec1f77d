/*
 * Exercises Result and its two propagation macros through small functions that fail on demand,
 * then through value and error types that are awkward to store: move-only, identical to each
 * other, or without a default constructor.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using vova::err;
using vova::Result;

Result<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return err(std::string("not a digit"));
  return c - '0';
}

Result<int, std::string> sum_two(char a, char b) {
  // Declares x in this scope or returns parse_digit's error at once, so b is not looked at when a
  // is bad. The macro expands to several statements and cannot be the body of an if without
  // braces.
  VOVA_TRY(x, parse_digit(a));
  VOVA_TRY(y, parse_digit(b));
  return x + y;
}

Result<void, std::string> check(bool fine) {
  if (!fine) return err(std::string("refused"));
  return {};
}

Result<void, std::string> check_both(bool a, bool b) {
  VOVA_TRY_VOID(check(a));
  VOVA_TRY_VOID(check(b));
  return {};
}

TEST(Result, CarriesValueOrError) {
  EXPECT_EQ(*sum_two('3', '4'), 7);
  auto bad = sum_two('3', 'x');
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not a digit");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, VoidResultsPropagate) {
  EXPECT_TRUE(check_both(true, true).ok());
  EXPECT_EQ(check_both(true, false).error(), "refused");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>, std::string> r = std::make_unique<int>(5);
  ASSERT_TRUE(r.ok());
  // The move selects the && overload of value(); a unique_ptr could not be copied out of an lvalue
  // Result.
  auto owned = std::move(r).value();
  EXPECT_EQ(*owned, 5);
}

TEST(Result, ValueAndErrorOfTheSameType) {
  Result<std::string, std::string> good = std::string("value");
  // The Err wrapper alone marks this as an error; a bare string would become the value.
  Result<std::string, std::string> bad = err(std::string("error"));
  EXPECT_TRUE(good.ok());
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "error");
}

}  // namespace

namespace {

struct NoDefault {
  explicit NoDefault(int c) : code(c) {}
  int code;
};

TEST(Result, VoidResultWithAnErrorTypeThatHasNoDefault) {
  vova::Result<void, NoDefault> fine;
  vova::Result<void, NoDefault> bad = vova::err(NoDefault(7));
  EXPECT_TRUE(fine.ok());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, 7);
}

}  // namespace
