/*
 * Covers the JSON forms of Card and ImageV1, both inside a sheet and on their own. Sheets are
 * built from a fixed prefix plus the card text under test, then read, written and read again.
 * Reading works from text or from an already parsed value. The two share most rules, but text
 * errors carry a position and some length messages differ. Writing comes in two key orders,
 * declared and sorted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/records/card.h"
#include "core/records/image.h"
#include "core/records/sheet.h"

namespace core {
namespace records_card_test {

// The text stops right after the card key, and sheet_with_card adds the card and the closing
// brackets. It is a single line of 233 characters, and the error columns below count from its
// start, so editing it shifts every one of them. For example, the card {} ends at column 233 + 2 =
// 235.
const std::string kSheetHead =
    R"({"id":"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8","created":"c","modified":"m","canvasSize":[1,2],)"
    R"("strokes":[],"groupParents":[],"pins":[],"threads":[],"images":[{"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA",)"
    R"("frame":[[0,0],[10,10]],"card":)";

vova::Result<SheetV1, DocError> sheet_with_card(const std::string& card) {
  return SheetV1::from_json(kSheetHead + card + "}]}");
}

TEST(CardRecord, FullCardInASheetRoundTripsWithSortedKeys) {
  // The input differs from the expected output on purpose: unsorted keys, a lowercase picture id,
  // a null summary, an unknown key and integer coordinates.
  const std::string card =
      R"({"record":{"type":"book","fields":{"title":"T","abstract":"A"},"n":[3,1.5,-2]},"region":[[0,0],[10,20]],)"
      R"("page":3,"kind":"pdf","size":"page","title":"T","site":"s","picture":"eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee",)"
      R"("loading":false,"authors":[],"summary":null,"unknown":{"x":[1]}})";
  auto sheet = sheet_with_card(card);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message();
  const Card& c = *sheet->images[0].card;
  EXPECT_EQ(c.page, 3);
  EXPECT_EQ(c.region, (Frame{0, 0, 10, 20}));
  EXPECT_EQ(c.summary, std::nullopt);
  const std::string text = sheet->to_json();
  const size_t at = text.find("\"card\": {");
  ASSERT_NE(at, std::string::npos);
  // Cuts out the card up to its closing brace, just before the frame that follows. Null and
  // unknown fields are gone, and region numbers gain a decimal point. The record is free-form
  // JSON, so its 3 stays an integer and only its keys are sorted.
  EXPECT_EQ(text.substr(at, text.find("\n      },\n      \"frame\"") - at),
            R"("card": {
        "authors": [],
        "kind": "pdf",
        "loading": false,
        "page": 3,
        "picture": "EEEEEEEE-EEEE-4EEE-8EEE-EEEEEEEEEEEE",
        "record": {
          "fields": {
            "abstract": "A",
            "title": "T"
          },
          "n": [
            3,
            1.5,
            -2
          ],
          "type": "book"
        },
        "region": [
          [
            0.0,
            0.0
          ],
          [
            10.0,
            20.0
          ]
        ],
        "site": "s",
        "size": "page",
        "title": "T")");
  auto back = SheetV1::from_json(text);
  ASSERT_TRUE(back.ok());
  // The dropped fields were already lost on the first read, so from here on both the value and the
  // text are stable.
  EXPECT_EQ(*back, *sheet);
  EXPECT_EQ(back->to_json(), text);
}

TEST(CardRecord, CardErrorsInASheet) {
  const std::string base = R"("kind":"k","size":"s","title":"t","site":"w")";
  struct Case {
    std::string card;
    std::string error;
  };
  // Missing fields are reported in declaration order, so a card lacking size and title names size.
  // A duplicate is reported as soon as it is met, before missing fields are considered. The
  // integer one above the int64 maximum is an invalid value, while 3.0 is an invalid type. In
  // contrast to an engine map, a broken record in sheet text fails the whole sheet.
  const Case cases[] = {
      {"{" + base + R"(,"page":3.0})",
       "invalid type: floating point `3.0`, expected i64 at line 1 column 289"},
      {"{" + base + R"(,"page":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 305"},
      {"{" + base + R"(,"readwise":"7"})", "invalid type: string \"7\", expected i64 at line 1 column 293"},
      {"{}", "missing field `kind` at line 1 column 235"},
      {R"({"kind":"k","site":"w"})", "missing field `size` at line 1 column 256"},
      {R"({"title":"a","title":"a"})", "duplicate field `title` at line 1 column 253"},
      {R"(["k","s","t"])", "invalid length 3, expected struct Card with 19 elements at line 1 column 246"},
      {R"("card")", "invalid type: string \"card\", expected struct Card at line 1 column 239"},
      {"{" + base + R"(,"region":[[0,0]]})",
       "invalid length 1, expected an array of length 2 at line 1 column 295"},
      {"{" + base + R"(,"region":[0,0,10,20]})",
       "invalid type: integer `0`, expected an array of length 2 at line 1 column 290"},
      {"{" + base + R"(,"authors":["a",null]})",
       "invalid type: null, expected a string at line 1 column 298"},
      {"{" + base + R"(,"icon":"abc"})", "invalid length: found 3 at line 1 column 291"},
      {"{" + base + R"(,"loading":0})", "invalid type: integer `0`, expected a boolean at line 1 column 290"},
      {"{" + base + R"(,"record":{"a":1,})", "trailing comma at line 1 column 296"},
  };
  for (const Case& c : cases) {
    auto sheet = sheet_with_card(c.card);
    ASSERT_FALSE(sheet.ok()) << c.card;
    EXPECT_EQ(sheet.error().message(), "couldn't read the sheet: " + c.error) << c.card;
  }
}

TEST(CardRecord, ReadsFromTextAndValuesAlike) {
  // The array form fills fields by position: the first four are required, the seventh is authors,
  // the twelfth loading and the thirteenth page. The remaining optional fields may be cut off, so
  // 13 of 19 elements are enough.
  auto from_text = Card::from_json(R"(["k","s","t","w",null,null,["A"],null,null,null,null,true,-2])");
  ASSERT_TRUE(from_text.ok()) << from_text.error().text();
  EXPECT_EQ(from_text->authors, std::vector<std::string>{"A"});
  EXPECT_EQ(from_text->loading, true);
  EXPECT_EQ(from_text->page, -2);
  // Goes through the value form, which must lose nothing that the array form set.
  auto from_value = Card::from_value(from_text->serialize());
  ASSERT_TRUE(from_value.ok()) << from_value.error().text();
  EXPECT_EQ(*from_value, *from_text);

  // Parsing must succeed here, since the result is dereferenced unchecked. The texts are valid
  // JSON, and only their shape is wrong for a card.
  auto value_error = [](const char* text) {
    auto r = Card::from_value(*json::parse(text));
    return r.ok() ? std::string("ok") : r.error().text();
  };
  EXPECT_EQ(value_error(R"({"kind":"k","size":"s","title":"t","site":"w","page":3.0})"),
            "invalid type: floating point `3.0`, expected i64");
  EXPECT_EQ(value_error(R"({"kind":"k","size":"s","title":"t","site":"w","region":[[0,0],[1,1],[2,2]]})"),
            "invalid length 3, expected fewer elements in array");
  // Twenty elements are one more than a card has. The surplus is refused rather than ignored,
  // unlike an unknown key in the object form.
  EXPECT_EQ(
      value_error(
          R"(["k","s","t","w",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,1])"),
      "invalid length 20, expected fewer elements in array");
  EXPECT_EQ(value_error(R"({"kind":"k","site":"w"})"), "missing field `size`");
  EXPECT_EQ(value_error(R"(null)"), "invalid type: null, expected struct Card");
}

TEST(CardRecord, CompactTextKeepsDeclarationOrder) {
  Card c;
  c.kind = "paper";
  c.size = "card";
  c.title = "T";
  c.site = "s";
  c.missing = "Deleted in Readwise";
  c.record = *json::parse(R"({"b":1,"a":[true]})");
  c.readwise = 12;
  c.region = Frame{1, 2, 3, 4};
  // An empty author list is different from no list: it is written as [], while optional fields
  // that are not set are left out.
  c.authors = std::vector<std::string>{};
  // Only the card's own fields keep declaration order. Keys inside the record are sorted, so "a"
  // comes before "b" although it was given second.
  EXPECT_EQ(
      c.to_json(),
      R"({"kind":"paper","size":"card","title":"T","site":"s","authors":[],"region":[[1.0,2.0],[3.0,4.0]],)"
      R"("readwise":12,"record":{"a":[true],"b":1},"missing":"Deleted in Readwise"})");
  // Serializing to a value first sorts the card's keys as well, so the two compact texts differ
  // while describing the same card.
  EXPECT_EQ(
      json::to_text(c.serialize(), json::Layout::Compact),
      R"({"authors":[],"kind":"paper","missing":"Deleted in Readwise","readwise":12,"record":{"a":[true],"b":1},)"
      R"("region":[[1.0,2.0],[3.0,4.0]],"site":"s","size":"card","title":"T"})");
}

TEST(ImageRecord, ValuesThatDontReadAreSkipped) {
  // Read into a value first, a repeated key keeps its last value.
  auto values = json::parse(R"([
    {"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"},
    {"id":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB","frame":[[0,0],[1,1]],"title":"a","title":"b"},
    7,
    ["CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC",[[1,2],[3,4]]],
    ["DDDDDDDD-DDDD-4DDD-8DDD-DDDDDDDDDDDD"],
    ["EEEEEEEE-EEEE-4EEE-8EEE-EEEEEEEEEEEE",[[1,2],[3,4]],null,null,null,null,null,null,null,null]
  ])");
  ASSERT_TRUE(values.ok());
  // A reference into values, which therefore has to outlive every read below.
  const json::Array& list = values->items();
  size_t next = 0;
  // from_values scans from next, skips entries that do not read, and leaves next just past the one
  // it returns. Entry 0 has no frame, so entry 1 is returned and next becomes 2. The following
  // call skips the 7 and returns entry 3.
  auto first = ImageV1::from_values(list, next);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "b");
  EXPECT_EQ(next, 2u);
  auto second = ImageV1::from_values(list, next);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->frame, (Frame{1, 2, 3, 4}));
  EXPECT_EQ(second->z, std::nullopt);
  // Entry 4 is too short and entry 5 has ten elements where nine are allowed, so nothing is
  // returned and next ends at the list's size. A loop over the list thus terminates.
  EXPECT_FALSE(ImageV1::from_values(list, next));
  EXPECT_EQ(next, list.size());

  // Reading a single value reports the reason that from_values passes over silently.
  EXPECT_EQ(ImageV1::from_value(list[4]).error().text(),
            "invalid length 1, expected struct ImageV1 with 9 elements");
  EXPECT_EQ(ImageV1::from_value(list[0]).error().text(), "missing field `frame`");
}

// A required number that is not finite becomes null; an optional one is left out, which reads
// back as the null it would have been.
TEST(ImageRecord, ToValueWritesPresentFieldsAndNullForNonFinite) {
  ImageV1 image;
  image.id = *Uuid::parse("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
  // The frame is required and keeps its shape, so only the NaN number inside it turns into null.
  // The optional z is infinite and its key disappears entirely.
  image.frame = {0, 0, 5, NAN};
  image.z = INFINITY;
  EXPECT_EQ(json::to_text(image.to_value(), json::Layout::Compact),
            R"({"frame":[[0.0,0.0],[5.0,null]],"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"})");
}

}  // namespace records_card_test
}  // namespace core
