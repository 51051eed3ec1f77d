#include <gtest/gtest.h>

#include <cmath>

#include "core/records/card_document.h"

namespace core::doc {
namespace {

using yerl::YerlValue;

yerl::YerlMapValue card_map(yerl::YerlMap extra) {
  yerl::YerlMap m = {{"kind", YerlValue::string("paper")},
                     {"size", YerlValue::string("card")},
                     {"title", YerlValue::string("T")},
                     {"site", YerlValue::string("s")}};
  for (auto& [k, v] : extra) m[k] = v;
  return yerl::YerlMapValue(std::move(m));
}

TEST(CardDocument, ReadsTheCardKeptAsAMap) {
  auto card = card_from_map(
      card_map({{"page", YerlValue::i64(3)},
                {"summary", YerlValue::null()},
                {"authors", YerlValue::list({YerlValue::string("A")})},
                {"region", YerlValue::list({YerlValue::list({YerlValue::f64(0), YerlValue::i64(1)}),
                                            YerlValue::list({YerlValue::f64(2), YerlValue::f64(3)})})},
                {"record", YerlValue::string(R"({"type":"book","fields":{}})")}}));
  ASSERT_TRUE(card.ok()) << card.error().text();
  EXPECT_EQ(card->page, 3);
  EXPECT_EQ(card->summary, std::nullopt);
  EXPECT_EQ(card->region, (Frame{0, 1, 2, 3}));
  EXPECT_EQ(card->record->get("type").as_string(), "book");
}

TEST(CardDocument, RecordTextThatDoesntReadIsDropped) {
  auto card = card_from_map(card_map({{"record", YerlValue::string(R"({"type":"book")")}}));
  ASSERT_TRUE(card.ok()) << card.error().text();
  EXPECT_EQ(card->record, std::nullopt);
  EXPECT_EQ(card->title, "T");
}

TEST(CardDocument, MissingOrMistypedKeysFail) {
  yerl::YerlMap m = {
      {"kind", YerlValue::string("k")}, {"size", YerlValue::string("s")}, {"site", YerlValue::string("w")}};
  EXPECT_EQ(card_from_map(yerl::YerlMapValue(m)).error().text(), "missing field `title`");
  EXPECT_EQ(card_from_map(card_map({{"page", YerlValue::f64(3)}})).error().text(),
            "invalid type: floating point `3.0`, expected i64");
}

TEST(CardDocument, EngineValuesBecomeJson) {
  EXPECT_EQ(json_from_engine(YerlValue::f64(NAN)), json::Value());
  EXPECT_EQ(json_from_engine(YerlValue::binary({1, 2})), json::Value());
  EXPECT_EQ(json_from_engine(YerlValue::boolean(true)), json::Value(true));
  EXPECT_EQ(json_from_engine(YerlValue::i64(-4)), json::Value(-4));
  EXPECT_EQ(json_from_engine(YerlValue::map({{"b", YerlValue::i64(1)}, {"a", YerlValue::string("x")}})),
            json::Value(json::Object{{"a", "x"}, {"b", 1}}));
}

}  // namespace
}  // namespace core::doc
