/*
 * Feeds literal service answers to the parsers page, date and added and compares the results with
 * hand-built values. An export answer becomes one Page holding the next cursor, the live sources
 * and highlights, and two lists of deleted ids. Entries without a usable integer id vanish, while
 * malformed optional fields only become empty. The tests share no state, so they can run in any
 * order.
 */
#include "core/readwise/answers.h"

#include <gtest/gtest.h>

namespace core::readwise {
namespace readwise_answers_test {

TEST(ReadwiseAnswers, EmptyPages) {
  // Unreadable text, a wrong top-level type and results that is not an array give the same empty
  // Page, so a caller cannot tell a failed parse from an empty answer.
  for (const std::string_view answer : {"[]", "\"x\"", "not json", "", "{}", R"({"results":{}})"}) {
    EXPECT_EQ(page(answer), Page{}) << answer;
  }
  // A numeric cursor is turned into its decimal text, and a string cursor keeps its surrounding
  // spaces, because it must go back to the service unchanged. Null and booleans mean there is no
  // next page.
  EXPECT_EQ(page(R"({"nextPageCursor":77,"results":[]})").next, "77");
  EXPECT_EQ(page(R"({"nextPageCursor":" c1 "})").next, " c1 ");
  EXPECT_EQ(page(R"({"nextPageCursor":null})").next, std::nullopt);
  EXPECT_EQ(page(R"({"nextPageCursor":true})").next, std::nullopt);
}

TEST(ReadwiseAnswers, ExportPage) {
  // Id "7" is a string, so that source is dropped together with its highlight 70, which does not
  // show up among the deleted ids either.
  const Page got = page(R"({"count":3,"nextPageCursor":"abc","results":[
    {"user_book_id":"7","title":"skipped","highlights":[{"id":70,"text":"gone with its source"}]},
    {"user_book_id":1,"readable_title":" ","title":"Walden","author":" Henry David Thoreau ","source":"kindle",
     "cover_image_url":"https://c/1.jpg","source_url":"","readwise_url":"https://readwise.io/bookreview/1","asin":"B01",
     "book_tags":[{"name":" to read "},{"id":3},"x"],
     "highlights":[
       {"id":10,"text":" Simplify, simplify. ","note":"","location":12.9,"location_type":"page",
        "tags":[{"name":"fav"}],"highlighted_at":"2024-05-01T10:20:30.5+02:00","updated_at":"2024-05-01t08:20:30z",
        "readwise_url":"https://readwise.io/open/10","is_favorite":true},
       {"id":11,"text":"   "},
       {"id":12,"text":"kept","is_deleted":true},
       {"id":"13","text":"no id"},
       {"id":14,"text":"plain","location":"12","is_favorite":1,"highlighted_at":"2024-05-01T08:20:30"}]},
    {"user_book_id":2,"is_deleted":true,"title":"Deleted","highlights":[{"id":20,"text":"a","is_deleted":false},{"text":"no id"}]},
    {"user_book_id":3.7,"category":"tweets","highlights":{}}
  ]})");
  EXPECT_EQ(got.next, "abc");
  ASSERT_EQ(got.sources.size(), 2u);
  // The blank readable_title gives way to title, the missing category defaults to "books", and the
  // empty source_url becomes nullopt. Of the three book_tags entries only the object with a name
  // survives, trimmed.
  EXPECT_EQ(got.sources[0], (Source{1,
                                    "Walden",
                                    "Henry David Thoreau",
                                    "books",
                                    "kindle",
                                    "https://c/1.jpg",
                                    std::nullopt,
                                    "https://readwise.io/bookreview/1",
                                    "B01",
                                    {"to read"}}));
  // The fractional id 3.7 is cut to 3, and highlights given as an object count as none.
  EXPECT_EQ(got.sources[1], (Source{3, "Untitled", std::nullopt, "tweets", {}, {}, {}, {}, {}, {}}));
  ASSERT_EQ(got.highlights.size(), 2u);
  const double at = 1714551630.0;  // 2024-05-01 08:20:30 UTC
  EXPECT_EQ(got.highlights[0], (Highlight{10,
                                          1,
                                          "Simplify, simplify.",
                                          std::nullopt,
                                          12,
                                          "page",
                                          {"fav"},
                                          at + 0.5,
                                          at,
                                          "https://readwise.io/open/10",
                                          true}));
  // A wrongly typed optional field does not cost the highlight: the location "12", the favorite 1
  // and the time without an offset are each ignored.
  EXPECT_EQ(got.highlights[1],
            (Highlight{14, 1, "plain", {}, std::nullopt, {}, {}, std::nullopt, {}, {}, false}));
  EXPECT_EQ(got.deleted_sources, (std::vector<int64_t>{2}));
  // Highlight 11 counts as deleted because its text is blank. Highlight 20 is listed despite its
  // own false flag, since its source 2 is deleted.
  EXPECT_EQ(got.deleted_highlights, (std::vector<int64_t>{11, 12, 20}));
}

TEST(ReadwiseAnswers, Dates) {
  const double at = 1714551630.0;
  // Overflowing parts roll forward: second 60 of 08:20 is 08:21:00, thus at + 30, and February 31
  // in 2023 lands three days after the 28th. Month 13 is refused instead. An offset is required,
  // with complete minutes, and nothing may surround the date.
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"2024-05-01T10:20:30.5+02:00", at + 0.5},
      {"2024-05-01T10:20:30+0200", at},
      {"2024-05-01t08:20:30z", at},
      {"2024-05-01T06:20:30-02:00", at},
      {"2024-05-01T08:20:60Z", at + 30},
      {"2023-02-31T00:00:00Z", 1677801600.0},  // 2023-03-03
      {"1969-12-31T23:59:59Z", -1.0},
      {"2024-05-01T08:20:30", std::nullopt},
      {"2024-05-01 08:20:30Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T08:20:30.Z", std::nullopt},
      {"2024-05-01T08:20:30+02", std::nullopt},
      {"2024-05-01T08:20:30+02:0", std::nullopt},
      {"2024-05-01T08:20:30Zx", std::nullopt},
      {" 2024-05-01T08:20:30Z", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(date(text), seconds) << text;
}

TEST(ReadwiseAnswers, Added) {
  // The empty first list is passed over, so the first id of the second entry is returned. A
  // fraction, or an id above the int64 range, yields nullopt rather than a rounded or wrapped
  // number.
  EXPECT_EQ(added(R"([{"modified_highlights":[]},{"modified_highlights":[456,457]}])"), 456);
  EXPECT_EQ(added(R"([{"modified_highlights":[1.5]}])"), std::nullopt);
  EXPECT_EQ(added(R"([{"modified_highlights":[18446744073709551615]},{"x":1}])"), std::nullopt);
  EXPECT_EQ(added(R"({"modified_highlights":[1]})"), std::nullopt);
  EXPECT_EQ(added("nope"), std::nullopt);
}

}  // namespace readwise_answers_test
}  // namespace core::readwise
