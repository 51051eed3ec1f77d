// The things of a sheet as sources: source lines, sentences, the sorted list and its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/quotes.h"

namespace core::cite {
namespace cite_quotes_test {

// Builds cards and sheets in memory and pins the exact text of their source lines. This helper
// makes a card with a kind, title and site; thing and picture wrap a card, a title, a link or a
// file into a sheet node. quote_line is checked on single cards first, then cited_things,
// source_sentence, source_list, quote_sentences and sentences_by_thing on whole sheets, and last
// the entry_order comparison, whose order the expected source list also shows. The tests share no
// state.
Card card(std::string kind, std::string title, std::string site = "") {
  Card c;
  c.kind = std::move(kind);
  c.size = "card";
  c.title = std::move(title);
  c.site = std::move(site);
  return c;
}

TEST(CiteQuotes, QuoteLines) {
  Card quote = card("quote", "Notes", "Example Press");
  quote.summary = "Small things matter";
  quote.byline = "A. Writer";
  EXPECT_EQ(quote_line(quote, std::nullopt), "“Small things matter” — A. Writer. Notes. Example Press.");

  // The site here repeats the start of the link, or all of it, so the line drops it. A title that
  // already ends in a mark gets no full stop: "Home?" stays, "Home" becomes "Home.".
  EXPECT_EQ(quote_line(card("link", "Home?", "https://x.org"), "https://x.org/a"), "Home? https://x.org/a");
  EXPECT_EQ(quote_line(card("link", "Home", "x.org/a"), "x.org/a"), "Home. x.org/a");
  // Neither a pdf card nor a link card with a page shows its site, and the page number is not
  // printed either.
  EXPECT_EQ(quote_line(card("pdf", "Doc", "Site"), std::nullopt), "Doc.");
  Card paged = card("link", "Doc", "Site");
  paged.page = 3;
  EXPECT_EQ(quote_line(paged, std::nullopt), "Doc.");

  // A paper puts the byline before the title and the detail after the site; the link card below
  // leaves its detail out.
  Card paper = card("paper", "On sheets", "Journal of Boards");
  paper.byline = "Lee, Kim";
  paper.detail = "12(3)";
  EXPECT_EQ(quote_line(paper, "https://doi.org/10.1/x"),
            "Lee, Kim. On sheets. Journal of Boards. 12(3). https://doi.org/10.1/x");
  // Blanks around the title are trimmed before its last character decides on the full stop, and a
  // site of blanks alone adds nothing.
  Card linkcard = card("link", " Wow! ", " ");
  linkcard.detail = "not shown";
  EXPECT_EQ(quote_line(linkcard, std::nullopt), "Wow!");
  // Sheet and obsidian titles get no full stop, with or without a link.
  EXPECT_EQ(quote_line(card("sheet", "Plans"), "vovadavare://open?sheet=1"),
            "Plans vovadavare://open?sheet=1");
  EXPECT_EQ(quote_line(card("obsidian", "Note"), std::nullopt), "Note");
  // This link is left out of the line, though a link card normally ends with it.
  EXPECT_EQ(quote_line(card("link", "Highlight"), "https://readwise.io/bookreview/1"), "Highlight.");
  // With no byline, title or site the dash and its space still stand at the end.
  Card empty_quote = card("quote", "");
  empty_quote.summary = "Words";
  EXPECT_EQ(quote_line(empty_quote, std::nullopt), "“Words” — ");
}

// The id is derived from the name, so a test can compute it again to look a node up, as SourceList
// does for "f".
doc::CoreNode thing(std::string id_name, doc::Picture picture) {
  doc::CoreNode node;
  node.id = Uuid::from_name(Uuid(), id_name);
  node.body = std::move(picture);
  return node;
}

// An unset title and an empty one differ: unset falls back to the file's name, empty stays empty.
doc::Picture picture(std::optional<std::string> title, std::optional<std::string> link,
                     std::optional<std::string> file = std::nullopt, std::optional<Card> c = std::nullopt) {
  doc::Picture p;
  p.title = std::move(title);
  p.link = std::move(link);
  p.file = std::move(file);
  p.card = std::move(c);
  return p;
}

TEST(CiteQuotes, Sentences) {
  doc::CoreSheet sheet;
  // The sentence takes the file name without folder or last extension: "report.final.pdf" gives
  // "report.final.", while the leading dot of ".notes" starts no extension.
  sheet.nodes.push_back(thing("a", picture(std::nullopt, std::nullopt, "files/Report two.pdf")));
  sheet.nodes.push_back(thing("b", picture("Draft", "L")));
  sheet.nodes.push_back(thing("c", picture("", "L")));
  sheet.nodes.push_back(thing("d", picture(std::nullopt, std::nullopt, "files/.notes")));
  sheet.nodes.push_back(thing("e", picture(std::nullopt, std::nullopt, "report.final.pdf")));
  // A stroke is no source: six nodes give five things, in sheet order.
  doc::CoreNode stroke;
  stroke.body = doc::Stroke{};
  sheet.nodes.push_back(stroke);
  const auto things = cited_things(sheet, std::nullopt);
  ASSERT_EQ(things.size(), 5u);
  std::vector<std::string> sentences;
  for (const auto& t : things) sentences.push_back(source_sentence(t));
  EXPECT_EQ(sentences,
            (std::vector<std::string>{"Report two.", "Draft. L", " L", ".notes.", "report.final."}));
  // No selection means the whole sheet, but an empty selection means nothing.
  EXPECT_TRUE(cited_things(sheet, std::vector<Uuid>{}).empty());
  EXPECT_EQ(cited_things(sheet, std::vector<Uuid>{things[1].id}).size(), 1u);
}

TEST(CiteQuotes, SourceList) {
  doc::CoreSheet sheet;
  // Nodes a and b differ only in the record, and their equal sentences become one line of the
  // list.
  Card with_record = card("link", "Same", "Site");
  with_record.record = json::Value(json::Object{{"type", "book"}, {"fields", json::Object{}}});
  sheet.nodes.push_back(thing("a", picture(std::nullopt, "https://x.org", std::nullopt, with_record)));
  sheet.nodes.push_back(
      thing("b", picture(std::nullopt, "https://x.org", std::nullopt, card("link", "Same", "Site"))));
  sheet.nodes.push_back(thing("c", picture("Item 10", std::nullopt, "f")));
  sheet.nodes.push_back(thing("d", picture("Item 9", std::nullopt, "f")));
  sheet.nodes.push_back(thing("e", picture("item 9", std::nullopt, "f")));
  sheet.nodes.push_back(thing("f", picture("Sheet", std::nullopt, std::nullopt, card("sheet", "S"))));
  sheet.nodes.push_back(thing("g", picture("Vault", "obsidian://open?vault=V&file=N")));
  sheet.nodes.push_back(thing("h", picture("Nothing to cite", std::nullopt)));
  sheet.nodes.push_back(thing("i", picture("", std::nullopt, "f")));
  EXPECT_TRUE(cited_things(sheet, std::nullopt)[0].record);
  // Four lines from nine nodes: a and b merge, the sheet card f and vault note g are left out, h
  // has neither link nor file, and the sentence of i is empty.
  EXPECT_EQ(source_list(sheet, std::nullopt),
            (std::vector<std::string>{"Item 9.", "item 9.", "Item 10.", "Same. Site. https://x.org"}));
  // Duplicates stay here, so a to e count as five.
  EXPECT_EQ(quote_sentences(sheet, std::nullopt).size(), 5u);
  const auto by_thing = sentences_by_thing(sheet);
  EXPECT_EQ(by_thing.size(), 7u);  // the sheet card and the vault note stay; empty sentences do not
  // The card's title "S" is used, not the picture's "Sheet".
  EXPECT_EQ(by_thing.at(Uuid::from_name(Uuid(), "f")), "S");
}

TEST(CiteQuotes, EntryOrder) {
  // Digit runs compare by value, so 2 comes before 10. Case only breaks a tie: "Item 9" precedes
  // "item 9", yet both precede "Item 10". Equal values put the one with leading zeros first, and
  // "É" sorts after "f", not beside "e".
  const std::pair<const char*, const char*> less[] = {
      {"Paper 2", "Paper 10"},
      {"Item 9", "item 9"},
      {"item 9", "Item 10"},
      {"a", "ab"},
      {"Chapter 007", "Chapter 7"},
      {"x0", "x1"},
      {"f", "É"},
  };
  // Both directions are checked, since a sort needs the comparison to change sign when its
  // arguments are swapped.
  for (const auto& [a, b] : less) {
    EXPECT_TRUE(entry_order(a, b) < 0) << a << " < " << b;
    EXPECT_TRUE(entry_order(b, a) > 0) << b << " > " << a;
  }
  EXPECT_TRUE(entry_order("same", "same") == 0);
}

}  // namespace cite_quotes_test
}  // namespace core::cite
