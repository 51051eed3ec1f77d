// The field-table records on both readers, with a small record of every kind of field.
#include <gtest/gtest.h>

#include "core/json/codec.h"

namespace core::json {

// With a single required field, {"x":1} and [1] both hold it, and an error inside it shows that a
// nested record reports its own name and place.
struct Inner {
  double x = 0;
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::string name;
  std::optional<std::string> note;
  std::vector<Inner> items;
  std::optional<int64_t> count;
  std::vector<std::string> tags;
  bool operator==(const Outer&) const = default;
};

template <>
struct Fields<Inner> {
  // Follows the word "expected" in type and length errors, so a change here changes the messages
  // the tests look for.
  static constexpr std::string_view expected = "struct Inner";
  static constexpr auto list = std::make_tuple(required("x", &Inner::x));
};

template <>
struct Fields<Outer> {
  static constexpr std::string_view expected = "struct Outer";
  // The order here sets the places in the array form and the order that KeyOrder::Declared writes.
  // A required field must be present, an optional one may be absent or null, and a defaulted one
  // keeps its initial value when absent, here an empty list.
  static constexpr auto list = std::make_tuple(
      required("name", &Outer::name), optional("note", &Outer::note), required("items", &Outer::items),
      optional("count", &Outer::count), defaulted("tags", &Outer::tags));
};

namespace json_codec_test {

std::string read_error(std::string_view text) {
  auto r = read_text<Outer>(text);
  return r.ok() ? "ok" : r.error().text();
}

TEST(JsonCodec, ObjectAndArrayFormsReadTheSame) {
  const Outer want{"n", std::nullopt, {{1.0}, {2.5}}, 3, {}};
  // Shuffled keys, an unknown nested member, an explicit null and records given as arrays inside
  // objects, or the other way round, all come to the same record. The last two texts differ in
  // whether tags is given.
  const char* texts[] = {
      R"({"name":"n","items":[{"x":1},{"x":2.5}],"count":3})",
      R"({"count":3,"unknown":{"deep":[1,{"a":null}]},"items":[[1],{"x":2.5}],"note":null,"name":"n"})",
      R"(["n",null,[{"x":1},[2.5]],3])",
      R"(["n",null,[{"x":1},[2.5]],3,[]])",
  };
  for (const char* t : texts) {
    auto r = read_text<Outer>(t);
    ASSERT_TRUE(r.ok()) << t << ": " << r.error().text();
    EXPECT_EQ(*r, want) << t;
  }
}

TEST(JsonCodec, RecordErrorsNameTheFieldAndPlace) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing field is found at the closing brace, a repeated one at the end of its second key,
  // even when both values are null. Unknown members may repeat, but their values must still be
  // well-formed. For ["a"] the length given is 2, not 1: name takes place 0, the optional note may
  // be absent at place 1, and items is required at place 2. A sixth element is refused where it
  // starts, at column 19.
  const Case cases[] = {
      {R"({"items":[]})", "missing field `name` at line 1 column 12"},
      {R"({})", "missing field `name` at line 1 column 2"},
      {R"({"name":"a","items":[{}]})", "missing field `x` at line 1 column 23"},
      {R"({"name":"a","name":"a","items":[]})", "duplicate field `name` at line 1 column 18"},
      {R"({"note":null,"note":null})", "duplicate field `note` at line 1 column 19"},
      {R"({"x":1,"x":2,"name":"a","items":[]})", "ok"},
      {R"(["a"])", "invalid length 2, expected struct Outer with 5 elements at line 1 column 5"},
      {R"(["a",null,[[]]])", "invalid length 0, expected struct Inner with 1 element at line 1 column 13"},
      {R"(["a",null,[],1,[],2])", "trailing characters at line 1 column 19"},
      {R"("a")", "invalid type: string \"a\", expected struct Outer at line 1 column 3"},
      {R"({"name":"a","items":null})", "invalid type: null, expected a sequence at line 1 column 24"},
      {R"({"name":"a","items":[],"count":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 34"},
      {R"({"name":"a","items":[],"tags":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 32"},
      {R"({"name":"a","items":[],"zz":[1,}})", "expected value at line 1 column 32"},
      {R"({"name":"a","items":[]} x)", "trailing characters at line 1 column 25"},
      {R"({"name":"a","items":[],"zz":"\q"})", "invalid escape at line 1 column 31"},
      {R"({"name":"a","items":[],"zz":"\u00e9\t"})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(JsonCodec, ValuesInMemoryReadWithoutPlaces) {
  auto read = [](std::string_view text) {
    auto v = parse(text);
    // ASSERT_TRUE cannot stand here, since it returns without a value from a lambda that must
    // return a string.
    EXPECT_TRUE(v.ok());
    auto r = read_value<Outer>(*v);
    return r.ok() ? "ok" : r.error().text();
  };
  EXPECT_EQ(read(R"({"name":"a","items":[{"x":1}]})"), "ok");
  EXPECT_EQ(read(R"({"items":[]})"), "missing field `name`");
  EXPECT_EQ(read(R"(["a"])"), "invalid length 2, expected struct Outer with 5 elements");
  // The length of an array in memory is known, so the error counts all six elements, where the
  // text reader stops at the sixth with trailing characters.
  EXPECT_EQ(read(R"(["a",null,[],1,[],2])"), "invalid length 6, expected fewer elements in array");
  // A whole double such as 3.0 is refused by its type. The integer in the next check is one above
  // the largest int64_t, so there the type is right and the value is refused.
  EXPECT_EQ(read(R"({"name":"a","items":[],"count":3.0})"),
            "invalid type: floating point `3.0`, expected i64");
  EXPECT_EQ(read(R"({"name":"a","items":[],"count":9223372036854775808})"),
            "invalid value: integer `9223372036854775808`, expected i64");
  // Members are visited in key order: `items` fails before `name`.
  EXPECT_EQ(read(R"({"name":1,"items":2})"), "invalid type: integer `2`, expected a sequence");
}

TEST(JsonCodec, WritesInEitherKeyOrderAndToValues) {
  // The empty count must be left out of the output altogether, not written as null.
  const Outer o{"n", "hi", {{1.0}}, std::nullopt, {"t"}};
  EXPECT_EQ(write_text(o, Layout::Compact, KeyOrder::Declared),
            R"({"name":"n","note":"hi","items":[{"x":1.0}],"tags":["t"]})");
  EXPECT_EQ(write_text(o, Layout::Compact, KeyOrder::Sorted),
            R"({"items":[{"x":1.0}],"name":"n","note":"hi","tags":["t"]})");
  // Objects in memory keep their keys sorted, so the declared order is lost once the record is a
  // Value, and reading it back must not depend on that order.
  const Value v = write_value(o);
  EXPECT_EQ(to_text(v, Layout::Compact), R"({"items":[{"x":1.0}],"name":"n","note":"hi","tags":["t"]})");
  auto back = read_value<Outer>(v);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, o);
}

}  // namespace json_codec_test
}  // namespace core::json
