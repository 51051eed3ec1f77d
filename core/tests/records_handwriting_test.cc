/*
 * Checks the JSON form of a list of writings, where a writing pairs stroke ids with their words:
 * the exact indented text, the trip back, and the errors for broken input. Reading goes through
 * Kept::from_json, whose error text is compared whole, with no prefix before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/records/handwriting.h"

namespace core {
namespace records_handwriting_test {

TEST(HandwritingRecord, WrittenInTheFileLayout) {
  // The second id is given in lower case without hyphens, yet is written in upper case with them,
  // so the text doesn't depend on how an id was spelled.
  Kept kept;
  kept.writings.push_back(Writing{{*Uuid::parse("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"),
                                   *Uuid::parse("bbbbbbbbbbbb4bbb8bbbbbbbbbbbbbbb")},
                                  "hello \"world\""});
  kept.writings.push_back(Writing{{}, ""});
  const std::string text = kept.to_json();
  EXPECT_EQ(text,
            "{\n"
            "  \"writings\": [\n"
            "    {\n"
            "      \"strokes\": [\n"
            "        \"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA\",\n"
            "        \"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB\"\n"
            "      ],\n"
            "      \"words\": \"hello \\\"world\\\"\"\n"
            "    },\n"
            "    {\n"
            "      \"strokes\": [],\n"
            "      \"words\": \"\"\n"
            "    }\n"
            "  ]\n"
            "}");
  auto back = Kept::from_json(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, kept);
  EXPECT_EQ(Kept{}.to_json(), "{\n  \"writings\": []\n}");
}

TEST(HandwritingRecord, ReadsOtherFormsAndRefusesBrokenFiles) {
  // From the outside in, the brackets are the record, its writings, one writing and that writing's
  // stroke ids. The second writing is an object with an unknown key and its members in another
  // order.
  auto forms = Kept::from_json(
      R"([[[["aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"],"w"],{"frame":1,"words":"v","strokes":[]}]])");
  ASSERT_TRUE(forms.ok()) << forms.error().text();
  ASSERT_EQ(forms->writings.size(), 2u);
  EXPECT_EQ(forms->writings[1].words, "v");

  struct Case {
    const char* text;
    const char* error;
  };
  // Without strokes the error is at column 26, the brace that closes the writing, since a missing
  // member shows once its object ends.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct Kept at line 1 column 4"},
      {"[]", "invalid length 0, expected struct Kept with 1 element at line 1 column 2"},
      {"{}", "missing field `writings` at line 1 column 2"},
      {R"({"writings":null})", "invalid type: null, expected a sequence at line 1 column 16"},
      {R"({"writings":[{"words":"w"}]})", "missing field `strokes` at line 1 column 26"},
      {R"({"writings":[{"strokes":["nope"],"words":"w"}]})",
       "invalid character: found `n` at 1 at line 1 column 31"},
      {R"({"writings":[]} {"writings":[]})", "trailing characters at line 1 column 17"},
  };
  for (const Case& c : cases) {
    auto kept = Kept::from_json(c.text);
    ASSERT_FALSE(kept.ok()) << c.text;
    EXPECT_EQ(kept.error().text(), c.error) << c.text;
  }
}

}  // namespace records_handwriting_test
}  // namespace core
