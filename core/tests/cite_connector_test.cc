// Connector items and the exported sources of a sheet.
#include "core/cite/connector.h"

#include <gtest/gtest.h>

#include "core/cite/quotes.h"
#include "core/convert.h"
#include "core/json/writer.h"
#include "core/records/sheet.h"

namespace core::cite::connector {
namespace cite_connector_test {

// Places the given JSON objects in the images array of an otherwise empty sheet file, then parses
// and converts it. The tests thus start from file text instead of hand-built cards. Several images
// must be joined with commas by the caller.
doc::CoreSheet sheet_of(const std::string& images) {
  auto file =
      SheetV1::from_json(R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [)" +
                         images + "]}");
  EXPECT_TRUE(file) << file.error().message();
  auto sheet = convert::sheet_from_file(*file);
  EXPECT_TRUE(sheet);
  return *sheet;
}

// The number becomes the last digit of the id, so it must be a single digit to keep the id well
// formed. The rest is a list of JSON members without a leading comma, which is added here only
// when there is something to add.
std::string image(int n, const std::string& rest) {
  return R"({"id": "00000000-0000-4000-8000-00000000000)" + std::to_string(n) +
         R"(", "frame": [[0.0, 0.0], [1.0, 1.0]])" + (rest.empty() ? "" : ", " + rest) + "}";
}

// Expects the sheet to give exactly one cited thing and returns its connector item as text, or
// nothing when item makes none. The compact layout matters, because the tests search for fragments
// written without spaces.
std::optional<std::string> item_text(const doc::CoreSheet& sheet,
                                     const std::optional<Origin>& origin = std::nullopt) {
  auto things = cited_things(sheet, std::nullopt);
  EXPECT_EQ(things.size(), 1u);
  auto made = item(things.at(0), std::nullopt, origin, "2026-12-14");
  if (!made) return std::nullopt;
  return json::to_text(*made, json::Layout::Compact);
}

// A title is needed in every case. Beyond that a link is enough, even without a card, while a card
// without a link gives an item if it is a paper but not if it is a page. An empty link counts as
// none.
TEST(ConnectorItem, WhichThingsGiveOne) {
  struct Row {
    std::string rest;
    bool gives;
  };
  for (
      const auto& row : std::vector<Row>{
          {R"("link": "https://example.org/a", "card": {"kind": "page", "size": "card", "title": "", "site": ""})",
           false},
          {R"("card": {"kind": "paper", "size": "card", "title": "Moss", "site": ""})", true},
          {R"("card": {"kind": "page", "size": "card", "title": "Moss", "site": ""})", false},
          {R"("link": "https://example.org/a", "title": "Moss")", true},
          {R"("link": "https://example.org/a")", false},
          {R"("link": "", "title": "Moss")", false},
      })
    EXPECT_EQ(item_text(sheet_of(image(1, row.rest))).has_value(), row.gives) << row.rest;
}

TEST(ConnectorItem, CreatorsTagsAndNote) {
  const std::string record =
      R"("record": {"type": "book", "fields": {"title": "Moss"}, "people": [
        {"role": "author", "name": "Plato"},
        {"role": "author", "given": "Ada", "family": "Lovelace"},
        {"role": "author", "family": "Woolf"}]})";
  auto text = item_text(sheet_of(image(1, R"("link": "https://example.org/a", "card": {"kind": "paper",
      "size": "card", "title": "Moss", "site": "", )" +
                                              record + "}")));
  ASSERT_TRUE(text);
  // An undivided name goes in lastName with fieldMode 1. A person with only a family name has no
  // fieldMode and gets an empty firstName instead.
  EXPECT_NE(text->find(R"({"creatorType":"author","fieldMode":1,"lastName":"Plato"})"), std::string::npos)
      << *text;
  EXPECT_NE(text->find(R"({"creatorType":"author","firstName":"Ada","lastName":"Lovelace"})"),
            std::string::npos);
  EXPECT_NE(text->find(R"({"creatorType":"author","firstName":"","lastName":"Woolf"})"), std::string::npos);
  EXPECT_NE(text->find(R"("tags":[])"), std::string::npos);
  EXPECT_EQ(text->find("notes"), std::string::npos);

  auto guessed = item_text(sheet_of(image(1, R"("link": "https://example.org/a", "title": "Moss")")));
  ASSERT_TRUE(guessed);
  // Without a record the tags member is left out altogether, whereas the book record above gives
  // an empty list.
  EXPECT_EQ(guessed->find("tags"), std::string::npos);

  // A quote's words escaped, then the way back to the sheet.
  auto quoted = item_text(sheet_of(image(1, R"("link": "https://example.org/a", "card": {"kind": "quote",
      "size": "card", "title": "Moss", "site": "", "summary": "a < b & c\nd"})")),
                          Origin{"vovadavare://open?sheet=S", std::nullopt});
  ASSERT_TRUE(quoted);
  // The summary is escaped before its line break becomes a br tag, otherwise the tag would be
  // escaped too. The card's id is added to the sheet link, and the "&" joining them is escaped for
  // HTML. The backslashes before the quotes come from JSON, since the whole item is searched as
  // text.
  EXPECT_NE(
      quoted->find(
          R"(<blockquote>a &lt; b &amp; c<br>d</blockquote><p>Added from the sheet <a href=\"vovadavare://open?sheet=S&amp;card=00000000-0000-4000-8000-000000000001\"></a> in Vovadavare</p>)"),
      std::string::npos)
      << *quoted;
  // The same link also appears outside the HTML, where its "&" stays plain.
  EXPECT_NE(
      quoted->find(R"(Vovadavare: vovadavare://open?sheet=S&card=00000000-0000-4000-8000-000000000001")"),
      std::string::npos)
      << *quoted;
  // Text that already looks like an entity is escaped again, so that it shows exactly as it was
  // typed.
  EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");
}

TEST(ConnectorSources, RowsMergeBySource) {
  // Cards 1, 2 and 3 share a DOI once case is ignored, and 2 and 3 share a link as well, so they
  // make one row. The file makes a second row and the sheet card makes none.
  const auto sheet =
      sheet_of(image(1, R"("card": {"kind": "quote", "size": "card", "title": "Said", "site": "",
                 "detail": "doi:10.1/A arXiv:2101.00001v2"})") +
               "," + image(2, R"("link": "https://example.org/p", "card": {"kind": "paper", "size": "card",
                 "title": "The Paper", "site": "Journal", "detail": "doi:10.1/a", "zotero": "ZK"})") +
               "," + image(3, R"("link": "https://example.org/p", "card": {"kind": "page", "size": "card",
                 "title": "Other", "site": "", "detail": "doi:10.1/a"})") +
               "," + image(4, R"("file": "files/report.pdf", "title": "Report")") + "," +
               image(5, R"("card": {"kind": "sheet", "size": "card", "title": "A sheet", "site": ""})"));
  auto rows = sources(sheet, "2026-12-14");
  ASSERT_EQ(rows.size(), 2u);
  const auto& paper = rows[0];
  EXPECT_EQ(paper.cards.size(), 3u);
  EXPECT_FALSE(paper.only_quotes);
  EXPECT_EQ(paper.title, "The Paper");
  // The quote opened the row, but title and origin come from card 2, the paper it gives way to.
  EXPECT_EQ(paper.from, "00000000-0000-4000-8000-000000000002");
  EXPECT_EQ(paper.doi, "10.1/A");  // found for the quote that opened the row
  // The version "v2" is dropped from the identifier in the row.
  EXPECT_EQ(paper.arxiv, "2101.00001");
  EXPECT_EQ(paper.zotero, "ZK");
  ASSERT_TRUE(paper.item);
  EXPECT_FALSE(paper.types.empty());
  EXPECT_TRUE(rows[1].is_file);
  EXPECT_EQ(rows[1].title, "Report");
}

TEST(ConnectorSources, UnderLine) {
  struct Row {
    std::string rest, want;
  };
  for (const auto& row : std::vector<Row>{
           {R"("link": "https://www.Example.org/a", "card": {"kind": "page", "size": "card", "title": "T",
              "site": "Moss Weekly", "byline": "Ann Lee"})",
            "Ann Lee \u00B7 Moss Weekly \u00B7 example.org"},
           {R"("link": "https://example.org/a", "card": {"kind": "page", "size": "card", "title": "T",
              "site": "https://example.org", "byline": "Ann Lee"})",
            "Ann Lee \u00B7 example.org"},
           {R"("link": "https://example.org/a", "card": {"kind": "page", "size": "card", "title": "T",
              "site": "EXAMPLE.org"})",
            "EXAMPLE.org"},
           {R"("link": "https://example.org/a", "card": {"kind": "paper", "size": "card", "title": "T",
              "site": "Nature", "byline": "Ann Lee", "record": {"type": "journalArticle", "fields": {"title": "T"}}})",
            "Journal Article \u00B7 Ann Lee \u00B7 Nature"},
           {R"("link": "https://example.org/a", "card": {"kind": "page", "size": "card", "title": "T",
              "site": "", "record": {"type": "fooBar", "fields": {"title": "T"}}})",
            "Foo Bar \u00B7 example.org"},
       }) {
    // CitedThing refers to its card and link by pointer, so the sheet is held in a local that
    // outlives the things made from it.
    const auto sheet = sheet_of(image(1, row.rest));
    auto things = cited_things(sheet, std::nullopt);
    ASSERT_EQ(things.size(), 1u);
    EXPECT_EQ(under_line(things[0]), row.want) << row.rest;
  }
}

}  // namespace cite_connector_test
}  // namespace core::cite::connector
