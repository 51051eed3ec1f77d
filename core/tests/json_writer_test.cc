/*
 * Checks the JSON writer against fixed texts, against answers found by a plainer method or by the
 * library, and by reading its output back with parse. Numbers go through a new Writer each time,
 * strings through Writer::string or append_string, and whole values through to_text in the compact
 * and pretty layouts. The random inputs come from generators with fixed seeds, so an input that
 * fails turns up again on the next run.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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
  // Plain digits serve from 0.00001 to just below 1e16, and an exponent outside that. Doubles lie
  // 2 apart near the top, so 9999999999999998.0 is the last plain one. Whole numbers get .0,
  // without which they would read back as integers. JSON has no NaN or infinity, so null stands
  // for them.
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
    // Raw bits spread the doubles over the whole range of exponents. Patterns that give NaN or
    // infinity are passed over, as they are written as null and have no number to read back.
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

// Decimals of a few places, as points mostly are, against the shortest plain digits the library
// finds for them, on both sides of where the writer stops taking them as such.
TEST(JsonWriter, DecimalsOfFewPlacesKeepTheirShortestDigits) {
  // to_chars writes no terminator, so the text ends at the pointer it returns. It also gives 700
  // without a point, while the writer gives 700.0.
  auto shortest = [](double d) {
    char buf[400];
    std::string text(buf, std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr);
    return text.find('.') == std::string::npos ? text + ".0" : text;
  };
  std::vector<double> values = {0.001,      -0.001,    0.0015,    0.05,          0.1,        0.3,
                                0.1 + 0.2,  1.0,       699.471,   -448.953,      700.0,      12.5,
                                999999.999, 1e6,       1048575.5, 999999999.999, 1e9 - 0.5,  123456.123456,
                                0.000999,   0.0009995, 1.0000001, 98765.4321,    3.14159265, 1.999999};
  std::mt19937_64 rng(7);
  // Whole units divided by the scale give up to three or six places. The largest count is 1e12 *
  // 1e6 = 1e18, which int64_t can hold.
  for (const double scale : {1e3, 1e6}) {
    for (const double top : {10.0, 1e4, 1e6, 1e9, 1e12}) {
      std::uniform_int_distribution<int64_t> units(1, static_cast<int64_t>(top * scale));
      for (int i = 0; i < 3000; ++i)
        values.push_back(static_cast<double>(units(rng)) / scale * (i % 2 ? -1 : 1));
    }
  }
  // Stepping towards 2 * d leads away from zero for either sign. The bounds keep to sizes that the
  // writer gives in plain digits, because the text compared with has no exponent form.
  for (const double d : values) {
    // Beside each, its neighbours a step away, which are rarely short decimals.
    for (const double v : {d, std::nextafter(d, 0.0), std::nextafter(d, 2 * d)})
      if (std::fabs(v) >= 1e-3 && std::fabs(v) < 1e15) ASSERT_EQ(number(v), shortest(v));
  }
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControls) {
  Writer w(Layout::Compact);
  w.string("a\"b\\c/d\b\f\n\r\t\x01\x1f é€");
  EXPECT_EQ(w.text(), R"("a\"b\\c/d\b\f\n\r\t\u0001\u001f é€")");
}

// Byte by byte: what every string must be written as.
std::string escapedByByte(std::string_view s) {
  std::string out = "\"";
  // As unsigned, bytes from 0x80 up stay above the control range; as negative chars they would
  // fall into the last branch.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20) {
      out += static_cast<char>(c);
    } else {
      // Pairs of a control byte and the letter that stands for it: a newline is found at place 4,
      // and its letter n is at place 5.
      static const std::string_view named = "\bb\ff\nn\rr\tt";
      auto at = named.find(static_cast<char>(c));
      if (at != std::string_view::npos && at % 2 == 0) {
        out += '\\';
        out += named[at + 1];
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out + "\"";
}

// Long texts are looked through a word at a time: a byte to escape at every place in and around a
// word, alone, in pairs and at either end, comes out as it always did.
TEST(JsonWriter, StringsEscapeTheSameWhereverTheByteToEscapeLies) {
  // A list of chars keeps the zero byte inside; a string made from a plain literal would end
  // there.
  const std::string special{'"', '\\', '\0', '\x01', '\x1f', '\n', '\t', '\b', '\f', '\r'};
  // These include the nearest neighbours of the escaped bytes: 0x20 just above the controls, 0x21
  // and 0x23 around the quote, 0x5b and 0x5d around the backslash. Others have the top bit set. A
  // test on a whole word at once could mistake one of them for a byte to escape.
  const std::vector<std::string> fillers{"a",    "\x20", "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xff",
                                         "\x80", "\x21", "\x5b", "\x5d",     "\x23"};
  std::vector<std::string> texts{"", std::string(1000, 'x'), std::string(4096, '"'), std::string(33, '\\')};
  // Up to 17 one-byte fillers in front put the special byte at each offset of an eight-byte word,
  // and beyond two whole words.
  for (char c : special)
    for (const auto& fill : fillers)
      for (size_t before = 0; before < 18; ++before)
        for (size_t after : {0, 1, 7, 8, 9}) {
          std::string t;
          for (size_t k = 0; k < before; ++k) t += fill;
          t += c;
          // An odd count of fillers after it also doubles the special byte, so two escapes in a
          // row are met.
          if (after % 2) t += c;
          for (size_t k = 0; k < after; ++k) t += fill;
          texts.push_back(t);
        }
  std::mt19937 random(7);
  for (int k = 0; k < 300; ++k) {
    std::string t(random() % 90, ' ');
    // About a sixth of the bytes are drawn from below 0x24, which takes in the controls and the
    // quote. The rest may have any value, so the text need not be valid UTF-8.
    for (auto& b : t) b = static_cast<char>(random() % 6 == 0 ? random() % 0x24 : random() % 256);
    texts.push_back(t);
  }
  for (const auto& t : texts) {
    // What out already holds must stay in front of the appended string.
    std::string out = "<";
    append_string(out, t);
    ASSERT_EQ(out, "<" + escapedByByte(t)) << ::testing::PrintToString(t);
  }
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
  auto v = parse(R"({"b":[1,[],{}],"a":{"x":true,"y":null},"c":"s"})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_text(*v, Layout::Compact), R"({"a":{"x":true,"y":null},"b":[1,[],{}],"c":"s"})");
  // Empty containers stay on one line even in the pretty layout.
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

// Pretty text made compact gives the compact writer's bytes, the white space inside strings (and
// escaped quotes and backslashes before it) kept.
TEST(JsonWriter, PrettyTextMadeCompactIsTheCompactText) {
  // In the second text the value of "a b" ends in an escaped backslash, so the quote after it does
  // close the string. Taking those two bytes for an escaped quote would swap inside and outside
  // for the text that follows.
  const char* texts[] = {
      R"({"b":[1,[],{}],"a":{"x":true,"y":null},"c":"s"})",
      R"({"a b":" \" x\\","n":"line\nbreak\t \\\"  ","e":[],"d":[[ ],{ }]})",
      R"(["","\\"," ",-0.0,1e+16])",
  };
  for (const char* t : texts) {
    auto v = parse(t);
    ASSERT_TRUE(v.ok()) << t;
    std::string text = to_text(*v, Layout::Pretty);
    make_compact(text);
    EXPECT_EQ(text, to_text(*v, Layout::Compact)) << t;
  }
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
