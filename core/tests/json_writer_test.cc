#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace core::json {
namespace json_writer_test {

std::string number(double d) {
  Writer w(Layout::Compact);
  w.f64(d);
  return w.take();
}

TEST(JsonWriter, DoublesTakeTheShortestPlainOrExponentForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {800, "800.0"},
      {0.5, "0.5"},
      {12340000000, "12340000000.0"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {-2.5e20, "-2.5e+20"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.1, "0.1"},
      {-123.456, "-123.456"},
      {0.000123, "0.000123"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nan(""), "null"},
      {-INFINITY, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.value), c.text) << c.text;
}

TEST(JsonWriter, DoublesReadBackExactly) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    const std::string text = number(d);
    auto v = parse(text);
    ASSERT_TRUE(v.ok()) << text;
    const double back = *v->as_f64();
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
  }
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControls) {
  Writer w(Layout::Compact);
  w.string("a\"b\\c/d\b\f\n\r\t\x01\x1f é€");
  EXPECT_EQ(w.text(), R"("a\"b\\c/d\b\f\n\r\t\u0001\u001f é€")");
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
  auto v = parse(R"({"b":[1,[],{}],"a":{"x":true,"y":null},"c":"s"})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_text(*v, Layout::Compact), R"({"a":{"x":true,"y":null},"b":[1,[],{}],"c":"s"})");
  EXPECT_EQ(to_text(*v, Layout::Pretty),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": true,\n"
            "    \"y\": null\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": \"s\"\n"
            "}");
  EXPECT_EQ(to_text(Value(Object()), Layout::Pretty), "{}");
}

TEST(JsonWriter, ParsedTextIsWrittenBackTheSame) {
  const char* texts[] = {
      R"({"a":[1,-2,3.5,1e+16,-0.0,true,false,null,"\u0000x"],"b":{"c":{}}})",
      R"([18446744073709551615,-9223372036854775808,"é"])",
  };
  for (const char* t : texts) {
    auto v = parse(t);
    ASSERT_TRUE(v.ok()) << t;
    EXPECT_EQ(to_text(*v, Layout::Compact), t);
  }
}

}  // namespace json_writer_test
}  // namespace core::json
