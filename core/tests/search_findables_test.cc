/*
 * Checks how the nodes of a sheet turn into searchable records. Small builders make stroke and
 * picture nodes with fresh ids, a test lays them out on a sheet, and sheet_findables or
 * handwriting_findables returns findings that are compared by position. Nodes without searchable
 * content are skipped, so their place in the list decides which index an expectation must use. The
 * year search, year_in, is tested separately on plain lists of texts.
 */
#include "core/search/findables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core::search {
namespace search_findables_test {

// Taking the type of the kind field lets callers pass a note, an area, words, ink or a sticker and
// have it converted on the way in. The random id later ties a finding's thing back to its node.
doc::CoreNode stroke_node(decltype(doc::Stroke::kind) kind) {
  doc::Stroke stroke;
  stroke.kind = std::move(kind);
  doc::CoreNode node;
  node.id = Uuid::random();
  node.body = stroke;
  return node;
}

doc::Words typed(std::string text) {
  doc::Words words;
  words.text = std::move(text);
  return words;
}

doc::Note note(std::optional<std::string> text, Rgba paper) {
  doc::Note note;
  note.text = std::move(text);
  note.paper = paper;
  return note;
}

doc::Area area(std::optional<std::string> name) {
  doc::Area area;
  area.text = std::move(name);
  return area;
}

// The empty defaults let a call name just the fields its case needs.
struct PictureOf {
  std::optional<std::string> file{};
  std::optional<std::string> link{};
  std::optional<std::string> title{};
  std::optional<std::string> words{};
  std::optional<Card> card{};
};

doc::CoreNode picture_node(PictureOf of) {
  doc::Picture picture;
  picture.file = of.file;
  picture.link = of.link;
  picture.title = of.title;
  picture.words = of.words;
  picture.card = of.card;
  doc::CoreNode node;
  node.id = Uuid::random();
  node.body = picture;
  return node;
}

Card card_of(std::string kind) {
  Card card;
  card.kind = std::move(kind);
  card.title = "Title";
  return card;
}

TEST(SearchFindables, StrokesGiveWordsNotesAndAreas) {
  doc::CoreSheet sheet;
  sheet.modified = 1234.5;
  Rgba yellow{1, 1, 0, 1};
  // Seven strokes, three findings: ink, the sticker, the blank note and the unnamed area give
  // nothing, so the first finding comes from node 3.
  sheet.nodes = {
      stroke_node(doc::Ink{}),          stroke_node(doc::Sticker{"star"}),
      stroke_node(note("   ", yellow)), stroke_node(note("  keep me ", yellow)),
      stroke_node(area(std::nullopt)),  stroke_node(area("Ideas")),
      stroke_node(typed("typed")),
  };
  auto found = sheet_findables(sheet);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].thing, sheet.nodes[3].id);
  // Spaces decide whether a note is blank, but a kept note has its text stored untrimmed.
  EXPECT_EQ(found[0].findable, (Findable{.kind = "note", .date = 1234.5, .text = "  keep me "}));
  EXPECT_EQ(found[0].paper, yellow);
  EXPECT_EQ(found[1].findable, (Findable{.kind = "words", .date = 1234.5, .text = "Ideas"}));
  EXPECT_EQ(found[2].findable.text, "typed");
}

TEST(SearchFindables, PicturesFilesLinksAndCards) {
  doc::CoreSheet sheet;
  Uuid cover = Uuid::random();
  Card paper = card_of("paper");
  paper.site = "https://example.org";
  paper.byline = "Ann 1999";
  paper.detail = "Published 2019";
  paper.summary = "About it";
  paper.page = 3;
  paper.picture = cover;
  Card markdown = card_of("markdown");
  markdown.site = "Notes";
  Card https = card_of("article");
  https.site = "https";
  // The picture without fields, node 5, gives no finding, so from there on a finding's index is
  // one lower than its node's: found[5] is node 6.
  sheet.nodes = {
      stroke_node(typed("first pass")),
      picture_node({.link = "https://a.org/x", .words = "seen", .card = paper}),
      picture_node({.file = "docs/more/archive.tar.gz", .words = "inside"}),
      picture_node({.file = ".profile", .title = "Mine"}),
      picture_node({.link = "https://b.org", .title = "B", .words = "ignored"}),
      picture_node({}),
      picture_node({.words = "a cat"}),
      picture_node({.card = markdown}),
      picture_node({.card = https}),
  };
  auto found = sheet_findables(sheet);
  ASSERT_EQ(found.size(), 8u);
  EXPECT_EQ(found[0].findable.text, "first pass");  // strokes come first

  // The text joins the card's summary and the picture's words with a line break. The year 2019
  // comes from the detail although the byline holds 1999.
  EXPECT_EQ(found[1].findable, (Findable{.kind = "paper",
                                         .title = "Title",
                                         .byline = "Ann 1999",
                                         .text = "About it\nseen",
                                         .detail = "Published 2019",
                                         .link = "https://a.org/x",
                                         .year = 2019}));
  EXPECT_EQ(found[1].page, 3);
  EXPECT_EQ(found[1].thumbnail, cover);

  // The title is the last part of the path and the detail its last extension in capitals, GZ and
  // not TAR.GZ.
  EXPECT_EQ(found[2].findable,
            (Findable{.kind = "file", .title = "archive.tar.gz", .text = "inside", .detail = "GZ"}));
  // A leading dot starts no extension, so the detail is present but empty; a given title wins over
  // the file name.
  EXPECT_EQ(found[3].findable, (Findable{.kind = "file", .title = "Mine", .detail = ""}));
  EXPECT_EQ(found[4].findable, (Findable{.kind = "link", .title = "B", .link = "https://b.org"}));
  EXPECT_EQ(found[5].findable, (Findable{.kind = "picture", .text = "a cat"}));
  // A picture without a card is its own thumbnail.
  EXPECT_EQ(found[5].thumbnail, sheet.nodes[6].id);
  EXPECT_EQ(found[6].findable, (Findable{.kind = "page", .title = "Title", .site = "Notes"}));
  // An article counts as a link, and a site that is just https is dropped.
  EXPECT_EQ(found[7].findable, (Findable{.kind = "link", .title = "Title"}));
}

TEST(SearchFindables, HandwritingNeedsWordsAndStrokes) {
  doc::CoreSheet sheet;
  sheet.modified = 7;
  Uuid first = Uuid::random(), second = Uuid::random();
  // Groups without strokes or with blank text are dropped. The finding belongs to the first stroke
  // listed in its group, here the one named second.
  auto found = handwriting_findables(sheet, {{{}, "no strokes"}, {{first}, "  "}, {{second, first}, " hi "}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].thing, second);
  EXPECT_EQ(found[0].findable, (Findable{.kind = "handwriting", .date = 7, .text = " hi "}));
}

TEST(SearchFindables, YearInFindsTheFirstFreeStandingYear) {
  struct Case {
    std::vector<std::string> texts;
    std::optional<int32_t> year;
  };
  // A year must lie in range and have no letter, digit or underscore beside it: 12345 is passed
  // over, 1799 is too early and 2015 is taken. The first fit in list order wins, so 2001 beats the
  // 1999 after it.
  const Case cases[] = {
      {{"Published 2019"}, 2019},
      {{"1650", "2101"}, std::nullopt},
      {{"page 12345", "1799 or 2015"}, 2015},
      {{"ISBN-2019x"}, std::nullopt},
      {{"(2019)"}, 2019},
      {{"x2019", "_2019", "2019_", "20190"}, std::nullopt},
      {{"\xC3\xA9"
        "2019"},
       std::nullopt},  // an accented letter is a word character too
      {{"1700 then 1999"}, 1999},
      {{"2001", "1999"}, 2001},
      {{"199"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(year_in(c.texts), c.year) << c.texts.front();
}

}  // namespace search_findables_test
}  // namespace core::search
