/*
 * Checks how a card kept as a map in the document engine becomes a Card, and how engine values
 * become JSON. card_map supplies the four required fields, so each test adds only the key it is
 * about. Wrong types in ordinary fields fail the whole card, whereas an unusable record is dropped
 * and the rest of the card is kept.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/records/card_document.h"
#include "core/records/sheet.h"

namespace core::doc {
namespace records_card_doc_test {

using yerl::YerlValue;

yerl::YerlMapValue card_map(yerl::YerlMap extra) {
  yerl::YerlMap m = {{"kind", YerlValue::string("paper")},
                     {"size", YerlValue::string("card")},
                     {"title", YerlValue::string("T")},
                     {"site", YerlValue::string("s")}};
  // Extra entries are assigned over the defaults, so a test can also replace a required field.
  for (auto& [k, v] : extra) m[k] = v;
  return yerl::YerlMapValue(std::move(m));
}

TEST(CardDocument, ReadsTheCardKeptAsAMap) {
  // An explicit null reads like an absent key, and region coordinates may mix integers and floats.
  // The record arrives as JSON text and is parsed into a value while the card is read.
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
  // The record text lacks its last closing brace, so it does not parse. That costs only the
  // record, and the title survives.
  auto card = card_from_map(card_map({{"record", YerlValue::string(R"({"type":"book")")}}));
  ASSERT_TRUE(card.ok()) << card.error().text();
  EXPECT_EQ(card->record, std::nullopt);
  EXPECT_EQ(card->title, "T");
}

// A record reaches the sheet's file four levels down, so a peer's record nested deeper than the
// reader takes there is refused as one that doesn't read; up to that depth it is kept.
TEST(CardDocument, RecordsTooDeepForTheSheetFileAreDropped) {
  auto nested_text = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The innermost empty list already counts as one level, so the loop wraps it depth - 1 times.
  // This matches nested_text, where a depth of 1 gives "[]".
  auto nested_list = [](size_t depth) {
    YerlValue v = YerlValue::list({});
    for (size_t i = 1; i < depth; ++i) v = YerlValue::list({v});
    return v;
  };
  struct Case {
    const char* name;
    YerlValue record;
    bool kept;
  };
  // The limit is tested from both sides for text, at kRecordDepth and one more. It holds for
  // records stored as engine lists too, since those end up in the same sheet file.
  const Case cases[] = {
      {"text as deep as the file takes", YerlValue::string(nested_text(kRecordDepth)), true},
      {"text one deeper", YerlValue::string(nested_text(kRecordDepth + 1)), false},
      {"a list as deep as the file takes", nested_list(kRecordDepth), true},
      {"a list 200 deep", nested_list(200), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto card = card_from_map(card_map({{"record", c.record}}));
    ASSERT_TRUE(card.ok()) << card.error().text();
    EXPECT_EQ(card->record.has_value(), c.kept);
    EXPECT_EQ(card->title, "T");
    // Whatever is kept reads back from the sheet it is written into.
    SheetV1 sheet;
    // The image and sheet around the card add the nesting that the limit allows for. If
    // kRecordDepth were raised without regard to the sheet reader, reading this sheet back would
    // fail.
    sheet.created = sheet.modified = "c";
    ImageV1 image;
    image.card = *card;
    sheet.images.push_back(image);
    auto back = SheetV1::from_json(sheet.to_json());
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->images[0].card, *card);
  }
}

TEST(CardDocument, MissingOrMistypedKeysFail) {
  yerl::YerlMap m = {
      {"kind", YerlValue::string("k")}, {"size", YerlValue::string("s")}, {"site", YerlValue::string("w")}};
  // The map is built without card_map because a required key has to be absent. The error carries
  // no line or column, as there is no text to point into.
  EXPECT_EQ(card_from_map(yerl::YerlMapValue(m)).error().text(), "missing field `title`");
  // A floating point 3 is refused for page even though its value is whole: the engine's number
  // type matters, not just the number.
  EXPECT_EQ(card_from_map(card_map({{"page", YerlValue::f64(3)}})).error().text(),
            "invalid type: floating point `3.0`, expected i64");
}

TEST(CardDocument, EngineValuesBecomeJson) {
  // NaN and binary data have no JSON counterpart, so both turn into null instead of failing the
  // conversion.
  EXPECT_EQ(json_from_engine(YerlValue::f64(NAN)), json::Value());
  EXPECT_EQ(json_from_engine(YerlValue::binary({1, 2})), json::Value());
  EXPECT_EQ(json_from_engine(YerlValue::boolean(true)), json::Value(true));
  EXPECT_EQ(json_from_engine(YerlValue::i64(-4)), json::Value(-4));
  // Both integers and strings keep their type inside a map, and the comparison does not depend on
  // the order in which the keys were given.
  EXPECT_EQ(json_from_engine(YerlValue::map({{"b", YerlValue::i64(1)}, {"a", YerlValue::string("x")}})),
            json::Value(json::Object{{"a", "x"}, {"b", 1}}));
}

}  // namespace records_card_doc_test
}  // namespace core::doc
