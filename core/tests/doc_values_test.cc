/*
 * Covers the conversions between YerlValue and typed data such as ties, colours, points and cards,
 * plus the tolerant comparison of two values. The class of a number matters: an integer and a
 * double of equal size compare as different, yet some readers accept either. Bad input gives no
 * result, an empty field or a shortened list depending on the reader, and the tests pin down
 * which.
 */
#include "core/doc/doc_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "core/json/reader.h"

namespace core::doc {
namespace doc_values_test {

using yerl::YerlValue;

YerlValue f(double d) { return YerlValue::f64(d); }

// Packs each double as eight bytes, lowest first. Shifting the bit pattern makes the result
// independent of the machine's byte order: 1.0 is 0x3FF0000000000000 and becomes six zero bytes,
// then F0 and 3F.
std::vector<uint8_t> le(std::initializer_list<double> values) {
  std::vector<uint8_t> out;
  for (double d : values) {
    const auto bits = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  return out;
}

// A difference of 5e-8 passes and one of 2e-7 does not, also for packed doubles in a binary and
// for numbers inside lists and maps. Kinds, lengths and keys must match exactly.
TEST(DocValuesTest, SameValueAllowsTheWriteTolerance) {
  struct Case {
    YerlValue a, b;
    bool same;
  };
  const Case cases[] = {
      {f(1.0), f(1.00000005), true},
      {f(1.0), f(1.0000002), false},
      {f(1.0), YerlValue::i64(1), false},
      {YerlValue::binary(le({0, 0})), YerlValue::binary(le({0, 5e-8})), true},
      {YerlValue::binary(le({0, 0})), YerlValue::binary(le({0, 1e-3})), false},
      {YerlValue::binary(le({0})), YerlValue::binary(le({0, 0})), false},
      {YerlValue::list({f(1), f(2)}), YerlValue::list({f(1), f(2 + 5e-8)}), true},
      {YerlValue::list({f(1)}), YerlValue::list({f(1), f(2)}), false},
      {YerlValue::map({{"a", f(1)}}), YerlValue::map({{"a", f(1 + 5e-8)}}), true},
      {YerlValue::map({{"a", f(1)}}), YerlValue::map({{"b", f(1)}}), false},
      {YerlValue::string("a"), YerlValue::string("a"), true},
      {YerlValue::null(), YerlValue::boolean(false), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_value(c.a, c.b), c.same) << debug_string(c.a) << " " << debug_string(c.b);
}

TEST(DocValuesTest, JsonNumbersKeepTheirClass) {
  auto of = [](std::string_view text) { return value_from_json(*json::parse(text)); };
  // 2^64 - 1 is too big for a signed 64-bit integer, so it becomes a double; INT64_MAX just fits
  // and stays an integer.
  EXPECT_EQ(of("18446744073709551615"), f(18446744073709551615.0));
  EXPECT_EQ(of("-5"), YerlValue::i64(-5));
  EXPECT_EQ(of("9223372036854775807"), YerlValue::i64(INT64_MAX));
  EXPECT_EQ(of("3.0").kind(), YerlValue::Kind::Double);
  EXPECT_EQ(
      of(R"({"a":[null,true,"x"]})"),
      YerlValue::map(
          {{"a", YerlValue::list({YerlValue::null(), YerlValue::boolean(true), YerlValue::string("x")})}}));
}

TEST(DocValuesTest, ReadsTies) {
  const TieV1 tie{Uuid::random(), Uuid::random(), std::nullopt, {1, 2}, {3, 4}, 7, true};
  EXPECT_EQ(read_tie(tie_value(tie)), tie);

  yerl::YerlMap entries = tie_value(tie).as_map()->entries();
  // Reading is lenient here: an integer stands in for a double, and a text that is no id leaves
  // the optional end empty instead of refusing the tie.
  entries["ax"] = YerlValue::i64(3);
  entries["to"] = YerlValue::string("not an id");
  auto loose = read_tie(YerlValue::map(entries));
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->a.x, 3.0);
  EXPECT_FALSE(loose->to);

  // The seed is required, so without it there is no tie at all.
  entries.erase("seed");
  EXPECT_FALSE(read_tie(YerlValue::map(entries)));
  EXPECT_FALSE(read_tie(YerlValue::list({})));
}

TEST(DocValuesTest, ReadsColoursAndPackedNumbers) {
  // The text is skipped and four numbers remain, which is the count a colour needs. Three or five
  // numbers are refused.
  EXPECT_EQ(read_colour(YerlValue::list({f(1), YerlValue::i64(0), YerlValue::string("x"), f(0.5), f(1)})),
            (Rgba{1, 0, 0.5, 1}));
  EXPECT_FALSE(read_colour(YerlValue::list({f(1), f(0), f(0.5)})));
  EXPECT_FALSE(read_colour(YerlValue::list({f(1), f(0), f(0.5), f(1), f(1)})));

  auto bytes = le({1, 2, 3});
  EXPECT_EQ(read_points(YerlValue::binary(bytes))->size(), 1u);  // an odd last number is dropped
  // Twenty bytes hold two whole doubles and half of a third; the incomplete one is dropped and the
  // point 1, 2 remains.
  bytes.resize(20);
  EXPECT_EQ(read_points(YerlValue::binary(bytes)), (std::vector<Spot>{{1, 2}}));
  EXPECT_EQ(read_points(YerlValue::binary({})), std::vector<Spot>{});
  EXPECT_EQ(read_floats(points_value(std::vector<Spot>{{1, 2}})), (std::vector<double>{1, 2}));
}

TEST(DocValuesTest, CardEntriesKeepNumberClassesAndRecordAsText) {
  auto card = Card::from_json(
      R"({"kind":"paper","size":"card","title":"T","site":"s","page":3,"region":[[1.0,2],[3,4]],
          "record":{"type":"book","fields":{"title":"T"}}})");
  ASSERT_TRUE(card.ok());
  // Gathered by key so that the order in which card_entries gives them does not matter.
  std::map<std::string, YerlValue> entries;
  for (auto& [k, v] : card_entries(*card)) entries.emplace(k, v);
  EXPECT_EQ(entries.at("page"), YerlValue::i64(3));
  // Whole numbers the card holds as floating point stay doubles.
  EXPECT_EQ(entries.at("region"),
            YerlValue::list({YerlValue::list({f(1), f(2)}), YerlValue::list({f(3), f(4)})}));
  // The record is stored as compact JSON text with its keys sorted: "fields" comes before "type",
  // although the input has them the other way round.
  EXPECT_EQ(entries.at("record"), YerlValue::string(R"({"fields":{"title":"T"},"type":"book"})"));
  EXPECT_EQ(entries.at("title"), YerlValue::string("T"));
  // A field the card lacks gets no entry, not a null one.
  EXPECT_FALSE(entries.contains("summary"));
}

}  // namespace doc_values_test
}  // namespace core::doc
