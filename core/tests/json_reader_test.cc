/*
 * Feeds text to the JSON reader in two ways: through parse, which builds a whole Value, and
 * through a Reader that the caller drives step by step. The stepwise calls follow the text in
 * order: begin an array or record, ask for the next element or key, then read or skip its value. A
 * call that fails returns false, and error() on the same Reader then gives the message with its
 * line and column. Some number tests compare bits or signs, because plain equality would take -0.0
 * for 0.0.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace core::json {
namespace json_reader_test {

std::string parse_error(std::string_view text) {
  auto r = parse(text);
  return r.ok() ? "ok" : r.error().text();
}

TEST(JsonReader, MalformedTextGivesTheReadersMessageAndPlace) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\uZZZZ")", "invalid escape at line 1 column 7"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[] x", "trailing characters at line 1 column 4"},
      {R"({"a":1}})", "trailing characters at line 1 column 8"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
      {"{\n  \"a\": [\n    1\n    2\n  ]\n}", "expected `,` or `]` at line 4 column 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// The elements an array holds after the one at hand are counted by its commas alone, whatever the
// strings and containers in them hold.
TEST(JsonReader, ElementsLeftAreCountedPastStringsAndContainers) {
  struct Case {
    const char* text;
    size_t left;
  };
  // In the fifth case the array closes after 4, so the commas beyond it do not count. In the sixth
  // it never closes, and the commas met up to the end of the text stand. The bracket in the second
  // string of the fourth case belongs to that string, because the quote before it is escaped.
  const Case cases[] = {
      {"[1]", 0},
      {"[1, 2 ,3 ]", 2},
      {R"([[1,2],[3,4],{"a":[5,6],"b":{"c":7}}])", 2},
      {R"(["a,b", "c\",]d", "\\", "e"])", 3},
      {R"([1, [2, 3], 4], 5, 6])", 2},
      {"[1, 2, 3", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reader r(c.text);
    bool more = false;
    ASSERT_TRUE(r.begin_array(kExpectSequence));
    ASSERT_TRUE(r.next_element(more));
    ASSERT_TRUE(more);
    // Asked while the first element is still unread, so the commas inside that element must be
    // passed over too, as with [1,2] in the third case.
    EXPECT_EQ(r.elements_left(), c.left);
  }
}

TEST(JsonReader, NestingStopsAtTheRecursionLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(kMaxDepth)).ok());
  // The 128th bracket is the first over the limit, and the error points at it.
  EXPECT_EQ(parse_error(nested(kMaxDepth + 1)), "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails the same way, without going deeper itself.
  EXPECT_EQ(parse_error(std::string(1 << 20, '[')), "recursion limit exceeded at line 1 column 128");

  // Skipped values count their nesting too.
  std::string skipped = "{\"x\":" + nested(kMaxDepth - 1) + "}";
  // The record itself takes one level, so kMaxDepth - 1 brackets still fit inside it.
  Reader ok(skipped);
  Form form;
  std::string_view key;
  bool more;
  // The calls depend on each other in this order; && stops at the first that fails, so no value is
  // skipped before its key has been read.
  ASSERT_TRUE(ok.begin_record("struct T", form) && ok.next_key(key, more) && ok.skip_value());
  std::string too_deep = "{\"x\":" + nested(kMaxDepth) + "}";
  Reader deep(too_deep);
  ASSERT_TRUE(deep.begin_record("struct T", form) && deep.next_key(key, more));
  EXPECT_FALSE(deep.skip_value());
  // The object is the first level, so the 127th bracket opens the 128th. Five bytes stand before
  // the brackets, which gives column 5 + 127 = 132.
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 132");
}

TEST(JsonReader, NumbersKeepTheirClass) {
  auto v = parse(
      "[0, 7, -7, 18446744073709551615, 18446744073709551616, -9223372036854775808,"
      " -9223372036854775809, -0, 3.0, 1E2, 1e-400, -1e-400]");
  ASSERT_TRUE(v.ok()) << v.error().text();
  // Whole numbers stay integers from INT64_MIN to UINT64_MAX and become doubles one step beyond
  // either end. A point or an exponent makes a double even of a whole number, as in 3.0 and 1E2. A
  // number too small for a double becomes zero, whereas one too large, such as 1e400, is an error.
  const Array& a = *v->if_array();
  EXPECT_EQ(a[0], Value(uint64_t{0}));
  EXPECT_EQ(a[1], Value(7));
  EXPECT_EQ(a[2], Value(-7));
  EXPECT_EQ(a[3], Value(UINT64_MAX));
  EXPECT_EQ(a[4], Value(18446744073709551616.0));
  EXPECT_EQ(a[5], Value(INT64_MIN));
  EXPECT_EQ(a[6], Value(-9223372036854775809.0));
  // An integer cannot keep the sign of -0, so it is held as a double. Since 0.0 and -0.0 compare
  // equal, the sign needs its own check.
  EXPECT_EQ(a[7].kind(), Value::Kind::Double);
  EXPECT_TRUE(std::signbit(a[7].double_unchecked()));
  EXPECT_EQ(a[8], Value(3.0));
  EXPECT_EQ(a[9], Value(100.0));
  EXPECT_EQ(a[10], Value(0.0));
  EXPECT_TRUE(std::signbit(a[11].double_unchecked()));
}

// Decimals of every length read as the library reads them, to the bit: the short ones the reader
// takes by a quicker way and the long ones, and those with exponents, by the library's.
TEST(JsonReader, DecimalsReadAsTheLibraryReadsThem) {
  std::vector<std::string> texts = {"0.0",
                                    "-0.0",
                                    "0.000",
                                    "-0",
                                    "0.1",
                                    "0.3",
                                    "699.471",
                                    "-448.953",
                                    "1.5e3",
                                    "1E-3",
                                    "123456789012345",
                                    "12345678901234.5",
                                    "1234567890123456.7",
                                    "0.30000000000000004",
                                    "9007199254740993.0"};
  std::mt19937_64 rng(11);
  // One to nine digits before the point and one to twelve after it give 2 to 21 digits, well to
  // both sides of the 15 that a double can surely hold.
  for (int i = 0; i < 20000; ++i) {
    std::string text = i % 3 ? "" : "-";
    const int whole = 1 + static_cast<int>(rng() % 9), places = 1 + static_cast<int>(rng() % 12);
    // The first digit is never 0, as JSON refuses numbers such as 01.
    text += static_cast<char>('1' + rng() % 9);
    for (int k = 1; k < whole; ++k) text += static_cast<char>('0' + rng() % 10);
    text += '.';
    for (int k = 0; k < places; ++k) text += static_cast<char>('0' + rng() % 10);
    texts.push_back(text);
    // The same places after a whole part of 0 may begin with zeros, as in 0.004, where they move
    // the scale without adding digits to the number.
    if (i % 4 == 0) texts.push_back((i % 3 ? "0." : "-0.") + text.substr(text.find('.') + 1));
  }
  for (const std::string& text : texts) {
    double want = 0;
    std::from_chars(text.data(), text.data() + text.size(), want);
    auto v = parse(text);
    ASSERT_TRUE(v.ok()) << text;
    // as_f64 also converts the texts that read as integers, such as 123456789012345.
    const double got = *v->as_f64();
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text;
  }
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
  auto v = parse(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20ac\ud83d\ude00", "é€😀"])");
  ASSERT_TRUE(v.ok()) << v.error().text();
  EXPECT_EQ(v->at(0), Value("a\"b\\c/d\b\f\n\r\t"));
  EXPECT_EQ(v->at(1), Value("é€😀"));
  EXPECT_EQ(v->at(2), Value("é€😀"));
}

TEST(JsonReader, ObjectsSortKeysAndKeepTheLastOfARepeatedKey) {
  auto v = parse(R"({"b": 1, "a": 2, "b": 3, "\u0061a": 4})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_text(*v, Layout::Compact), R"({"a":2,"aa":4,"b":3})");
}

TEST(JsonReader, WrongTypesNameWhatWasFound) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A scalar is read to its end before it is refused, so null gives column 4. An array or object
  // is refused before its bracket is taken, so the column is that of the byte before it: 0 for
  // [1], and 1 for the braces after a space. A number is shown by its value and not as it was
  // written, so 1.5e3 appears as 1500.0.
  const Case cases[] = {
      {"null", "invalid type: null, expected a string at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
      {"12", "invalid type: integer `12`, expected a string at line 1 column 2"},
      {"-12", "invalid type: integer `-12`, expected a string at line 1 column 3"},
      {"1.5e3", "invalid type: floating point `1500.0`, expected a string at line 1 column 5"},
      {"[1]", "invalid type: sequence, expected a string at line 1 column 0"},
      {" {}", "invalid type: map, expected a string at line 1 column 1"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    Reader r(c.text);
    std::string s;
    EXPECT_FALSE(r.read_string(s));
    EXPECT_EQ(r.error().text(), c.error);
  }
  Reader quoted(R"(["a\"\n\u0001"])");
  double d;
  bool more;
  ASSERT_TRUE(quoted.begin_array("a sequence") && quoted.next_element(more));
  EXPECT_FALSE(quoted.read_f64(d));
  EXPECT_EQ(quoted.error().text(), R"(invalid type: string "a\"\n\u{1}", expected f64 at line 1 column 14)");
}

TEST(JsonReader, IntegersRefuseFractionsAndValuesOutOfRange) {
  struct Case {
    std::string text;
    std::string result;
  };
  // Both ends of int64_t are accepted. One above the top is reported as a bad value, while 3.0 and
  // a quoted 3 are bad types: neither is converted.
  const Case cases[] = {
      {"3", "3"},
      {"-2", "-2"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"3.0", "invalid type: floating point `3.0`, expected i64 at line 1 column 3"},
      {"9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"\"3\"", "invalid type: string \"3\", expected i64 at line 1 column 3"},
  };
  for (const Case& c : cases) {
    Reader r(c.text);
    int64_t i;
    EXPECT_EQ(r.read_i64(i) ? std::to_string(i) : r.error().text(), c.result);
  }
}

}  // namespace json_reader_test
}  // namespace core::json
