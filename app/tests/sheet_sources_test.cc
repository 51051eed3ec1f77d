/*
 * Checks how sheet cards become sources, citation lines, Zotero items and Markdown notes. Small
 * builders make the cards, and the tests pass them to the export functions and compare the ids,
 * symbols and text that come back. Results that may fail are tested for success before they are
 * dereferenced, so an error stays distinct from an empty answer. One test skips the grouping step
 * and feeds hand-made records to the conversion, which reaches cases such as malformed ids and
 * unknown types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/export/SheetExport.h"
#include "app/tests/export_support.h"
#include "app/tests/qt_support.h"
#include "core/json/writer.h"

namespace exporting {
namespace sheet_sources_test {

using sheets::Card;
using sheets::SheetImage;

using exporttest::cardFor;

// The title is fixed at "Harbours", so a quote can share a page's link but not its title. That
// lets the joining case below show that cards with different titles still form one source.
SheetImage quoteOf(std::string link, std::string words) {
  SheetImage quote = cardFor(Card::Kind::quote, std::move(link), "Harbours");
  quote.words = std::move(words);
  return quote;
}

// A thing the core cannot be given: its frame is no number JSON can write.
SheetImage unwritable() {
  // Everything but the frame is an ordinary page card, so a failure can be put down to the NaN
  // alone.
  SheetImage thing = cardFor(Card::Kind::page, "https://example.org/x", "X");
  thing.frame.x = std::numeric_limits<double>::quiet_NaN();
  return thing;
}

TEST(SheetSources, TheCoreGroupsThingsIntoSources) {
  SheetImage a = cardFor(Card::Kind::page, "https://example.org/tides", "Tides");
  SheetImage b = cardFor(Card::Kind::page, "https://example.org/tides", "Tides");
  SheetImage other = cardFor(Card::Kind::page, "https://example.com/wind", "Wind");
  // This card has a link too, yet it must add no source: four cards go in and two sources come
  // out.
  SheetImage sheetCard = cardFor(Card::Kind::sheet, "vovadavare://sheet/1", "Another sheet");
  auto found = sources({other, a, sheetCard, b});
  ASSERT_TRUE(found) << found.error().reason;
  // An assertion rather than an expectation, because the lines below index both elements.
  ASSERT_EQ(found->size(), 2u);
  // Sources follow the first appearance of their cards: "Wind" went in first, so it is at index 0,
  // and a and b share index 1.
  EXPECT_EQ((*found)[0].title, "Wind");
  EXPECT_EQ((*found)[1].cards, (std::vector<sheets::Uuid>{a.id, b.id}));
  EXPECT_EQ((*found)[1].from, a.id);
  EXPECT_FALSE((*found)[1].onlyQuotes);
  EXPECT_EQ((*found)[1].symbol, itemTypeSymbol((*found)[1].types.empty() ? "webpage" : (*found)[1].types[0]));

  // Quotes alone are a source of quotes; a card of the same page joins them and leads.
  SheetImage quote = quoteOf("https://example.org/tides", "The sea comes in twice a day.");
  auto quotes = sources({quote});
  ASSERT_TRUE(quotes);
  ASSERT_EQ(quotes->size(), 1u);
  EXPECT_TRUE((*quotes)[0].onlyQuotes);
  EXPECT_EQ((*quotes)[0].symbol, "quote.opening");
  // The quote goes in first, yet the page becomes the source's origin, while the card list keeps
  // the input order.
  auto joined = sources({quote, a});
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->size(), 1u);
  EXPECT_FALSE((*joined)[0].onlyQuotes);
  EXPECT_EQ((*joined)[0].from, a.id);
  EXPECT_EQ((*joined)[0].cards, (std::vector<sheets::Uuid>{quote.id, a.id}));

  // The two cards of one page share a citation, so three cards give two lines. They are compared
  // for sorted order, not input order.
  auto lines = citations({a, other, b});
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), 2u);
  EXPECT_TRUE(std::is_sorted(lines->begin(), lines->end()));
}

TEST(SheetSources, ThingsTheCoreCannotReadAreAFailureNotAnEmptyList) {
  auto found = sources({unwritable()});
  EXPECT_FALSE(found);
  EXPECT_FALSE(citations({unwritable()}));
  EXPECT_FALSE(zoteroItem(unwritable(), std::nullopt, std::nullopt));
  // Nothing citable is an empty answer, which is not a failure.
  auto none = sources({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(SheetSources, SourcesAreMadeFromTheCoresRecords) {
  SheetImage quote = quoteOf("https://example.org/q", "Words");
  SheetImage page = cardFor(Card::Kind::page, "https://example.org/p", "Page");
  const std::vector<SheetImage> things{quote, page};
  // The card ids are listed page first, the reverse of the things vector, with a malformed one
  // between them. The expected {page, quote} therefore shows that the record's order wins and that
  // the bad id is dropped.
  auto record = [&](std::string from, std::vector<std::string> types) {
    service::ExportedSource e;
    e.id = "source";
    e.title = "Title";
    e.from = std::move(from);
    e.types = std::move(types);
    e.cards = {page.id.to_string(), "not an id", quote.id.to_string()};
    return e;
  };
  struct Case {
    const char* name;
    service::ExportedSource exported;
    std::string symbol;
  };
  const Case cases[] = {
      {"from a quote, whatever its types", record(quote.id.to_string(), {"book"}), "quote.opening"},
      {"first type", record(page.id.to_string(), {"book", "journalArticle"}), "book.closed"},
      {"no types", record(page.id.to_string(), {}), "globe"},
      {"type not in the table", record(page.id.to_string(), {"zine"}), "doc.text"},
      {"from no id", record("nothing", {"preprint"}), "doc.badge.clock"},
  };
  for (const auto& c : cases) {
    Source s = sourceFrom(c.exported, things);
    EXPECT_EQ(s.symbol, c.symbol) << c.name;
    EXPECT_EQ(s.cards, (std::vector<sheets::Uuid>{page.id, quote.id})) << c.name;
  }
  // An origin that does not parse as an id must not fall back to one of the known cards.
  Source fresh = sourceFrom(record("nothing", {}), things);
  EXPECT_NE(fresh.from, page.id);
  EXPECT_NE(fresh.from, quote.id);

  // Only an object is an item.
  const std::pair<std::optional<std::string>, bool> items[] = {{R"({"itemType":"book","title":"T"})", true},
                                                               {"[1, 2]", false},
                                                               {"{not json", false},
                                                               {std::nullopt, false}};
  // "[1, 2]" is valid JSON but an array, so parsing alone is not enough to yield an item.
  for (const auto& [bytes, made] : items) {
    service::ExportedSource e = record(page.id.to_string(), {});
    e.item = bytes;
    Source s = sourceFrom(e, things);
    EXPECT_EQ(s.item.has_value(), made) << bytes.value_or("none");
  }
}

TEST(SheetSources, ZoteroItemsLinkBackOnlyWithAnOrigin) {
  SheetImage page = cardFor(Card::Kind::paper, "https://doi.org/10.1000/xyz123", "On tides");
  auto plain = zoteroItem(page, std::nullopt, std::nullopt);
  ASSERT_TRUE(plain);
  auto typed = zoteroItem(page, std::string("book"), Origin{"vovadavare://sheet/ABC", "Harbour sheet"});
  ASSERT_TRUE(typed);
  // Searching the whole item as compact text finds the link in whichever field holds it.
  auto text = [](const core::json::Object& o) {
    return core::json::to_text(core::json::Value(o), core::json::Layout::Compact);
  };
  EXPECT_EQ(text(*plain).find("vovadavare://sheet/ABC"), std::string::npos);
  EXPECT_NE(text(*typed).find("vovadavare://sheet/ABC"), std::string::npos) << text(*typed);
  EXPECT_NE(text(*typed).find("book"), std::string::npos);
}

TEST(SheetSources, MarkdownIsTheHeadingAndTheSheet) {
  apptest::ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.images = {cardFor(Card::Kind::page, "https://example.org/tides", "Tides")};
  std::string text = noteText(sheet, "", std::nullopt);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. An
  // empty title still leaves the "# " heading and a blank line.
  EXPECT_EQ(text.rfind("# \n\n", 0), 0u) << text;
  EXPECT_NE(text.find("https://example.org/tides"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');

  // One unwritable card costs the note its whole body: the good card's link goes too, and only the
  // heading and a single newline remain.
  sheet.images.push_back(unwritable());
  EXPECT_EQ(noteText(sheet, "Harbour", std::nullopt), "# Harbour\n");
}

}  // namespace sheet_sources_test
}  // namespace exporting
