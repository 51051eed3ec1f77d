/*
 * Checks the word index, the text helpers around queries, and the list of findable things drawn
 * from a sheet. The index tests add records made by note() and then expect record positions back
 * from a search. The fixture builds its sheet node by node through push() and keeps the ids, so
 * that expected rows can be written in terms of them. From there the sheet travels as JSON text,
 * with the handwriting file as a second, optional text.
 */
#include "service/search.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/writing/writings.h"
#include "service/sheet_files.h"

namespace service {
namespace search_test {

// Sets only kind, date and title, so a search result can rest on nothing else. A date left at 0
// ranks behind the dated records.
Findable note(std::string title, double date = 0) {
  Findable record;
  record.kind = "note";
  record.date = date;
  record.title = std::move(title);
  return record;
}

// Positions run on across calls to add: the first batch takes 0 to 2, and Gamma and Alpine become
// 3 and 4. Adding an empty batch succeeds and uses up no position.
TEST(SearchService, WordIndexAddsCountsAndSearches) {
  WordIndex index;
  ASSERT_TRUE(index.add({}));
  EXPECT_EQ(*index.count(), 0u);
  ASSERT_TRUE(index.add({note("Alpha", 1), note("Beta"), note("Alphabet", 2)}));
  ASSERT_TRUE(index.add({note("Gamma"), note("Alpine")}));
  EXPECT_EQ(*index.count(), 5u);
  // Alphabet (2) comes before Alpha (0) because its date is later, although Alpha is the exact
  // word. Alpine shares only "alp" with the query and stays out.
  EXPECT_EQ(*index.search("alpha", 10), (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(*index.search("alpha", 0), std::vector<uint32_t>{});
  // A blank query, like a limit of 0, is answered with an empty list and not with an error.
  EXPECT_EQ(*index.search("   ", 10), std::vector<uint32_t>{});
  // All five records are of kind "note", which "kind:sticky" selects; the limit of 2 then keeps
  // the two latest, dated 2 and 1.
  EXPECT_EQ(*index.search("kind:sticky", 2), (std::vector<uint32_t>{2, 0}));
}

TEST(SearchService, WordIndexTakesCallsFromManyThreads) {
  WordIndex index;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // ASSERT_TRUE returns only from the thread's own lambda, so a failed call ends that
        // thread's loop and also shows up in the totals below.
        ASSERT_TRUE(index.add({note("shared words")}));
        ASSERT_TRUE(index.search("shared", 5));
      }
    });
  }
  // The counts are final only once every thread is joined, and destroying a thread that is still
  // joinable would end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(*index.count(), 200u);
  // 4 threads of 50 adds make 200 records; the limit of 1000 lies above that, so a lost record
  // can't hide behind it.
  EXPECT_EQ(index.search("words", 1000)->size(), 200u);
}

TEST(SearchService, TextFunctions) {
  EXPECT_EQ(typed_query(""), TypedQuery{});
  // "is:card" widens to seven kinds, the quoted pair stays one phrase, and 2017 becomes a year and
  // not a search word. Names and phrases come out in lower case.
  EXPECT_EQ(typed_query("is:card by:Ann \"Two Words\" 2017 rest"),
            (TypedQuery{{"rest"},
                        {"two words"},
                        {"ann"},
                        {},
                        {"quote", "paper", "link", "video", "post", "repo", "pdf"},
                        {2017}}));
  EXPECT_TRUE(words_near("colour", "color"));
  EXPECT_TRUE(words_near("Colour", "colour"));
  // Case is not folded here: "Colour" passes because it is one letter away from "colour", while
  // "COLOUR" differs in all six.
  EXPECT_FALSE(words_near("COLOUR", "colour"));
  EXPECT_FALSE(words_near("quan", "quantum"));
  // Digits inside a longer run such as 12345 don't count as a year, and 1799 is passed over, which
  // leaves 2015.
  EXPECT_EQ(year_in({"page 12345", "1799 or 2015"}), 2015);
  // The literal is split after \x94 because a hex escape takes in every hex digit that follows,
  // and the "Ba" of "Bayes" would be read as two more.
  EXPECT_EQ(split_words("Smith, J. (2019): na\xC3\xAFve\xE2\x80\x94"
                        "Bayes"),
            (std::vector<std::string>{"Smith", "J", "2019", "na\xC3\xAFve", "Bayes"}));
  // Folding lowers accented capitals too but keeps the accents, so the result still has them.
  EXPECT_EQ(fold("Cr\xC3\xA8me BR\xC3\x9BL\xC3\x89"
                 "E"),
            "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
            "e");
}

// A sheet with one thing of every kind, read through its JSON like the application hands it over.
class SearchServiceSheet : public ::testing::Test {
 protected:
  // The nodes go in as ink, quote, words, file, picture, note. That differs from the order of the
  // rows expected below, so the test also pins how the rows are arranged.
  void SetUp() override {
    sheet.id = core::Uuid::random();
    sheet.modified = 1700000000;
    // Ink, typed words and notes are all kinds of a stroke, so one helper serves the three.
    auto add_stroke = [&](decltype(core::doc::Stroke::kind) kind) {
      core::doc::Stroke stroke;
      stroke.tool = "pen";
      stroke.points = {{0, 0}};
      stroke.kind = std::move(kind);
      return push(stroke);
    };
    auto add_picture = [&](core::doc::Picture picture) {
      picture.w = picture.h = 10;
      return push(picture);
    };
    ink = add_stroke(core::doc::Ink{});
    core::Card card;
    card.kind = "quote";
    card.title = "A quote";
    card.site = "Site";
    card.summary = "quoted words";
    card.page = 12;
    card.icon = core::Uuid::random();
    icon = *card.icon;
    core::doc::Picture linked;
    linked.link = "https://example.org/a";
    linked.card = card;
    quote = add_picture(linked);
    core::doc::Words typed;
    typed.text = "typed words";
    words = add_stroke(typed);
    core::doc::Picture filed;
    filed.file = "report.pdf";
    file = add_picture(filed);
    core::doc::Picture seen;
    seen.words = "a cat";
    picture = add_picture(seen);
    core::doc::Note sticky;
    sticky.text = "sticky";
    sticky.paper = {1, 0.9, 0.5, 1};
    note = add_stroke(sticky);
  }

  std::string at(const core::Uuid& id) const { return id.to_string(); }

  // Gives each node a fresh id and returns it from the stored node, since the local one has been
  // moved from by then.
  core::Uuid push(decltype(core::doc::CoreNode::body) body) {
    core::doc::CoreNode node;
    node.id = core::Uuid::random();
    node.body = std::move(body);
    sheet.nodes.push_back(std::move(node));
    return sheet.nodes.back().id;
  }

  core::doc::CoreSheet sheet;
  core::Uuid ink, quote, icon, words, file, picture, note;
};

TEST_F(SearchServiceSheet, FindablesOfHandwritingListsEveryRecord) {
  double date = sheet.modified;
  // The second writing names no strokes and so must yield no row.
  std::string handwriting = core::writing::to_json({{{ink}, "hand written"}, {{}, "no strokes"}});
  auto found = findables_of_handwriting(sheet_to_json(sheet), handwriting);
  ASSERT_TRUE(found) << found.error().message;
  // Typed words and notes come first, then the pictures in sheet order, and handwriting last. Each
  // row carries the sheet's modified time as its date.
  std::vector<FindableThing> expected = {
      {at(words), {.kind = "words", .date = date, .text = "typed words"}, {}, {}, {}},
      {at(note), {.kind = "note", .date = date, .text = "sticky"}, {}, core::Rgba{1, 0.9, 0.5, 1}, {}},
      {at(quote),
       {.kind = "quote",
        .date = date,
        .title = "A quote",
        .site = "Site",
        .text = "quoted words",
        .link = "https://example.org/a"},
       12,
       {},
       at(icon)},
      {at(file), {.kind = "file", .date = date, .title = "report.pdf", .detail = "PDF"}, {}, {}, {}},
      {at(picture), {.kind = "picture", .date = date, .text = "a cat"}, {}, {}, at(picture)},
      {at(ink), {.kind = "handwriting", .date = date, .text = "hand written"}, {}, {}, {}},
  };
  EXPECT_EQ(*found, expected);
  // Ids cross as upper-case hyphenated texts.
  EXPECT_EQ(found->front().thing.size(), 36u);
  EXPECT_EQ(found->front().thing.find_first_of("abcdef"), std::string::npos);

  auto without = findables_of_handwriting(sheet_to_json(sheet), std::nullopt);
  ASSERT_TRUE(without);
  // Without a handwriting file only the last row falls away, which is why the expected list is cut
  // by one at its end.
  EXPECT_EQ(*without, std::vector<FindableThing>(expected.begin(), expected.end() - 1));
  auto unreadable = findables_of_handwriting(sheet_to_json(sheet), "{not json");
  ASSERT_TRUE(unreadable);
  // Handwriting text that can't be parsed counts as none and leaves 5 of the 6 rows, whereas a
  // sheet text that isn't a sheet fails the whole call.
  EXPECT_EQ(unreadable->size(), 5u);
  EXPECT_FALSE(findables_of_handwriting("[1, 2]", std::nullopt));
}

}  // namespace search_test
}  // namespace service
