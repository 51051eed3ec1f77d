/*
 * Covers the conversions between highlights and cards: choosing links and names, turning a source
 * into a citation record, building a card from a highlight, and building the payload that sends a
 * quote card back. It also checks the grid that places items on a sheet. source_of supplies a
 * source with a fixed id and title, so the expected values differ only by category, link, author
 * and via.
 */
#include "core/readwise/sources.h"

#include <gtest/gtest.h>

#include "core/json/writer.h"
#include "core/records/card.h"

namespace core::readwise {
namespace readwise_sources_test {

Source source_of(std::string category, std::optional<std::string> url = std::nullopt,
                 std::optional<std::string> author = std::nullopt) {
  Source s;
  s.id = 7;
  s.title = "Walden";
  s.category = std::move(category);
  s.url = std::move(url);
  s.author = std::move(author);
  return s;
}

TEST(ReadwiseSources, Links) {
  EXPECT_EQ(page_of(12345), "https://readwise.io/open/12345");
  // link_of tries url first, then readwise_url, then an address built from the id, and the steps
  // below add these in reverse order. Presence is what counts: an empty url still wins and gives
  // an empty link.
  Source s = source_of("books");
  EXPECT_EQ(link_of(s), "https://readwise.io/bookreview/7");
  s.readwise_url = "https://readwise.io/bookreview/77";
  EXPECT_EQ(link_of(s), "https://readwise.io/bookreview/77");
  s.url = "";
  EXPECT_EQ(link_of(s), "");
  EXPECT_EQ(site_host("https://WWW.Example.com/a"), "example.com");
  EXPECT_EQ(site_host("mailto:a@b.c"), std::nullopt);
  EXPECT_EQ(site_host("nope"), std::nullopt);
}

TEST(ReadwiseSources, ViaNames) {
  // Some names need a table: splitting "o_reilly" at the underscore could not produce the
  // apostrophe, nor "api_article" the words "the web". Other names are split at underscores, each
  // word getting a capital first letter and lowercase after it, so "my_APP" becomes "My App". The
  // last case has a two-byte first letter and breaks if capitalising works on single bytes.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"Kindle", "Kindle"},         {"o_reilly", "O\u2019Reilly"},
      {"api_article", "the web"},   {"my_reading_app", "My Reading App"},
      {"my_APP", "My App"},         {"", std::nullopt},
      {std::nullopt, std::nullopt}, {"\xC3\xA9t\xC3\xA9_x", "\xC3\x89t\xC3\xA9 X"},
  };
  for (const auto& [via, name] : cases) {
    Source s = source_of("books");
    s.via = via;
    EXPECT_EQ(via_name(s), name) << via.value_or("-");
  }
}

TEST(ReadwiseSources, SourceRecords) {
  // An article without a link cannot be called a web page, so it becomes a plain document with
  // just a title.
  const cite::Record doc = source_record(source_of("articles"));
  EXPECT_EQ(doc.type, "document");
  EXPECT_EQ(doc.fields, (cite::FieldMap{{"title", "Walden"}}));

  const cite::Record blog = source_record(source_of("articles", "https://www.plain.example/post"));
  EXPECT_EQ(blog.type, "webpage");
  EXPECT_EQ(blog.fields, (cite::FieldMap{{"title", "Walden"},
                                         {"url", "https://www.plain.example/post"},
                                         {"websiteTitle", "plain.example"}}));

  // Other categories take the type the link's site suggests; a site without one is a web page.
  const std::pair<std::string, std::string> by_link[] = {
      {"https://www.youtube.com/watch?v=x", "videoRecording"},
      {"https://arxiv.org/abs/2101.00001", "preprint"},
      {"https://www.nytimes.com/2024/01/01/story.html", "newspaperArticle"},
      {"https://unknown.example/page", "webpage"},
  };
  for (const auto& [link, type] : by_link) {
    EXPECT_EQ(source_record(source_of("articles", link)).type, type) << link;
    EXPECT_EQ(source_record(source_of("supplementals", link)).type, type) << link;
  }
  const cite::Record news = source_record(source_of("articles", "https://www.nytimes.com/a.html"));
  // The host lands in the field that suits the type: publicationTitle for a newspaper article,
  // websiteTitle for a web page.
  EXPECT_EQ(news.fields, (cite::FieldMap{{"title", "Walden"},
                                         {"url", "https://www.nytimes.com/a.html"},
                                         {"publicationTitle", "nytimes.com"}}));

  const cite::Record book =
      source_record(source_of("books", std::nullopt, "Ada Lovelace and Charles Babbage"));
  EXPECT_EQ(book.type, "book");
  // The author text is split at "and", and in a name of several words the last one becomes the
  // family name.
  EXPECT_EQ(book.people, (std::vector<cite::Person>{{"author", "Ada", "Lovelace", std::nullopt},
                                                    {"author", "Charles", "Babbage", std::nullopt}}));
  // A handle is kept whole as a single name even when the person after the comma is split into
  // given and family parts.
  EXPECT_EQ(source_record(source_of("tweets", std::nullopt, "@someone, Ada King")).people,
            (std::vector<cite::Person>{cite::Person::named("author", "@someone"),
                                       {"author", "Ada", "King", std::nullopt}}));
  // The comma before "and" must not produce an empty person or one called "and C". The role also
  // follows the category, here podcaster instead of author.
  EXPECT_EQ(
      source_record(source_of("podcasts", std::nullopt, "A, B, and C")).people,
      (std::vector<cite::Person>{cite::Person::named("podcaster", "A"), cite::Person::named("podcaster", "B"),
                                 cite::Person::named("podcaster", "C")}));
  EXPECT_EQ(source_record(source_of("tweets")).type, "forumPost");
  EXPECT_TRUE(source_record(source_of("books", std::nullopt, "Plato")).people.front().name == "Plato");
}

TEST(ReadwiseSources, LocatorsAndCards) {
  // The type is matched exactly, so "Page" with a capital gives no locator, and neither do zero or
  // negative positions. Time offsets are seconds shown as minutes and seconds: 754 is 12 * 60 +
  // 34, hence 12:34. Minutes do not roll over into hours, so 3600 reads 60:00.
  auto at = [](std::optional<int64_t> location, std::optional<std::string> type) {
    Highlight h;
    h.location = location;
    h.location_type = std::move(type);
    return locator(h);
  };
  EXPECT_EQ(at(12, "page"), "p. 12");
  EXPECT_EQ(at(1234, "location"), "loc. 1,234");
  EXPECT_EQ(at(999, "location"), "loc. 999");
  EXPECT_EQ(at(1000000, "location"), "loc. 1,000,000");
  EXPECT_EQ(at(754, "time_offset"), "12:34");
  EXPECT_EQ(at(65, "time_offset"), "1:05");
  EXPECT_EQ(at(3600, "time_offset"), "60:00");
  EXPECT_EQ(at(0, "page"), std::nullopt);
  EXPECT_EQ(at(-3, "page"), std::nullopt);
  EXPECT_EQ(at(3, "Page"), std::nullopt);
  EXPECT_EQ(at(3, std::nullopt), std::nullopt);

  Highlight h;
  h.id = 42;
  h.source = 7;
  h.text = "Simplify.";
  h.note = "yes";
  h.location = 7;
  h.location_type = "page";
  Source kindle = source_of("books", std::nullopt, "Henry David Thoreau");
  kindle.via = "kindle";
  const Card card = highlight_card(h, kindle);
  EXPECT_EQ(card.kind, "quote");
  EXPECT_EQ(card.site, "Kindle");
  // The via name joins the locator in the detail line when there is one. Without a locator or a
  // via name, as in the last card below, the detail is nullopt rather than an empty string.
  EXPECT_EQ(card.detail, "p. 7 \u00B7 Kindle");
  EXPECT_EQ(card.byline, "Henry David Thoreau");
  EXPECT_EQ(card.summary, "Simplify.");
  EXPECT_EQ(card.note, "yes");
  EXPECT_EQ(card.readwise, 42);
  ASSERT_TRUE(card.record);
  // The card stores its record as a JSON value, so it is read back into a Record before comparing.
  EXPECT_EQ(*cite::Record::from_value(*card.record), source_record(kindle));

  const Card linked = highlight_card(h, source_of("articles", "https://www.ex.com/a"));
  // Here the site comes from the link's host, and the source without link or via further down
  // falls back to "Readwise".
  EXPECT_EQ(linked.site, "ex.com");
  EXPECT_EQ(linked.detail, "p. 7");
  Highlight bare = h;
  bare.location.reset();
  const Card plain = highlight_card(bare, source_of("books"));
  EXPECT_EQ(plain.site, "Readwise");
  EXPECT_EQ(plain.detail, std::nullopt);
}

TEST(ReadwiseSources, HighlightPayloads) {
  Card quote;
  quote.kind = "quote";
  quote.title = "Walden, p. 12";
  quote.summary = "  Simplify.  ";
  quote.byline = "Thoreau";
  quote.note = "";
  quote.page = 12;
  // The payload differs from the card in several ways: the summary is trimmed, the page suffix
  // leaves the title, the empty note is omitted, and the card id is lowercased and appended to the
  // sheet link. A card without a record is sent as an article.
  auto payload = highlight_for(quote, "ABCD-EF", "https://ex.com/w", false, "vovadavare://open?sheet=S");
  ASSERT_TRUE(payload);
  EXPECT_EQ(
      json::to_text(*payload, json::Layout::Compact),
      R"({"author":"Thoreau","category":"articles","highlight_url":"vovadavare://open?sheet=S&card=abcd-ef",)"
      R"("location":12,"location_type":"page","source_type":"vovadavare","source_url":"https://ex.com/w",)"
      R"("text":"Simplify.","title":"Walden"})");

  // The page suffix is removed only after a space, with a number, and with some title left in
  // front. "p. 3" therefore stays whole, as do "Walden,p. 1" and "Walden p. x".
  const std::pair<const char*, const char*> titles[] = {{"Walden p.12", "Walden"},
                                                        {"p. 3", "p. 3"},
                                                        {"Walden,p. 1", "Walden,p. 1"},
                                                        {"Walden p. x", "Walden p. x"}};
  for (const auto& [title, sent] : titles) {
    quote.title = title;
    EXPECT_EQ(highlight_for(quote, "x", std::nullopt, false, std::nullopt)->get("title").as_string(), sent)
        << title;
  }
  // Once a record is present its title decides: the empty one gives no title, and the card's own
  // title is not used instead. The mailto link is left out because it is not a web address.
  quote.record = json::Value(json::Object{{"type", "book"}, {"fields", json::Object{{"title", ""}}}});
  auto untitled = highlight_for(quote, "x", "mailto:a@b.c", false, std::nullopt);
  EXPECT_TRUE(untitled->get("title").is_null());
  EXPECT_TRUE(untitled->get("source_url").is_null());
  EXPECT_EQ(untitled->get("category").as_string(), "books");

  // Long text is cut to 8191 characters instead of being refused.
  quote.summary = std::string(9000, 'a');
  EXPECT_EQ(highlight_for(quote, "x", std::nullopt, false, std::nullopt)->get("text").as_string()->size(),
            8191u);

  // Each case below changes one thing about a quote that would otherwise be sent: blank text, an
  // existing readwise id, the fourth argument set to true, or a kind other than "quote". Any one
  // of them suffices for nullopt.
  Card blank = quote;
  blank.summary = " \n ";
  EXPECT_EQ(highlight_for(blank, "x", std::nullopt, false, std::nullopt), std::nullopt);
  Card sent = quote;
  sent.readwise = 5;
  EXPECT_EQ(highlight_for(sent, "x", std::nullopt, false, std::nullopt), std::nullopt);
  EXPECT_EQ(highlight_for(quote, "x", std::nullopt, true, std::nullopt), std::nullopt);
  Card paper = quote;
  paper.kind = "paper";
  EXPECT_EQ(highlight_for(paper, "x", std::nullopt, false, std::nullopt), std::nullopt);
}

TEST(ReadwiseSources, Grid) {
  EXPECT_TRUE(grid({}, {0, 0}, 10).empty());
  // Four items take three columns, and the last row fills from the left. Columns are 100 + 10
  // apart, so x runs -110, 0, 110. Row heights include the gap, 70 + 10 and 40 + 10. With y
  // growing upward the block's top is at 65, so the row centres are 65 - 40 = 25 and 65 - 80 - 25
  // = -40.
  const auto four = grid({{100, 50}, {80, 70}, {60, 30}, {90, 40}}, {0, 0}, 10);
  // W = 100, rows of heights 80 and 50, 130 in all.
  EXPECT_EQ(four, (std::vector<Spot>{{-110, 25}, {0, 25}, {110, 25}, {-110, -40}}));
  // Two items share one row around the centre (5, 5). The wider one sets the column width of 20,
  // so the centres sit 10 to either side.
  EXPECT_EQ(grid({{10, 10}, {20, 20}}, {5, 5}, 0), (std::vector<Spot>{{-5, 5}, {15, 5}}));
}

}  // namespace readwise_sources_test
}  // namespace core::readwise
