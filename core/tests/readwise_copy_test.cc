/*
 * Checks the operations on a local Library: merging a page of changes, comparing a saved quote
 * with the copy, searching, and listing a source's highlights in reading order. The helpers build
 * small sources and highlights, and each test fills its own Library before calling one operation.
 * Results are mostly compared as id lists, which pins both membership and order.
 */
#include "core/readwise/copy.h"

#include <gtest/gtest.h>

namespace core::readwise {
namespace readwise_copy_test {

Source source(int64_t id, std::string title, std::optional<std::string> author = std::nullopt) {
  Source s;
  s.id = id;
  s.title = std::move(title);
  s.author = std::move(author);
  s.category = "books";
  return s;
}

// The time stays optional because a highlight without one has its own place in the reading order.
Highlight highlight(int64_t id, int64_t source, std::string text, std::optional<double> at = std::nullopt) {
  Highlight h;
  h.id = id;
  h.source = source;
  h.text = std::move(text);
  h.highlighted = at;
  return h;
}

std::vector<int64_t> ids(const std::vector<Highlight>& hs) {
  std::vector<int64_t> out;
  for (const Highlight& h : hs) out.push_back(h.id);
  return out;
}

TEST(ReadwiseCopy, MergePages) {
  Library copy;
  copy.sources[1] = source(1, "One");
  copy.highlights[10] = highlight(10, 1, "a");
  copy.highlights[11] = highlight(11, 1, "b");
  copy.highlights[20] = highlight(20, 2, "c");
  // Id 30 starts out as deleted, and the page below brings it back. The merge must then drop it
  // from the deleted set, or the highlight would be both present and gone.
  copy.deleted = {30};
  Page page;
  page.sources = {source(2, "Two"), source(1, "One again")};
  page.highlights = {highlight(30, 2, "back"), highlight(31, 2, "new and gone")};
  // Id 31 arrives and is deleted in the same page, so deletions must be applied after additions.
  // Id 99 was never in the copy but is still remembered as deleted.
  page.deleted_highlights = {31, 99};
  page.deleted_sources = {1};
  const Library merged = merge_page(copy, page, 60.5);
  EXPECT_EQ(merged.asked, 60.5);
  // Source 1 is both updated and deleted by the page. Deletion wins and takes its highlights 10
  // and 11 along, which is why they appear in the deleted set below.
  EXPECT_EQ(merged.sources.size(), 1u);
  EXPECT_EQ(merged.sources.at(2).title, "Two");
  EXPECT_EQ(ids({merged.highlights.at(20), merged.highlights.at(30)}), (std::vector<int64_t>{20, 30}));
  EXPECT_EQ(merged.highlights.size(), 2u);
  EXPECT_EQ(merged.deleted, (std::set<int64_t>{10, 11, 31, 99}));
  // The copy merged into is left as it was.
  EXPECT_EQ(copy.highlights.size(), 3u);
  EXPECT_EQ(copy.asked, std::nullopt);
}

TEST(ReadwiseCopy, CheckQuotes) {
  Library copy;
  Highlight h = highlight(1, 1, "Words");
  h.note = "n";
  copy.highlights[1] = h;
  copy.highlights[2] = highlight(2, 1, "Plain");
  copy.deleted = {3};
  struct Case {
    Quote quote;
    std::optional<Finding> finding;
  };
  // A finding carries the copy's current text and note, not the quote's. The marker "Deleted in
  // Readwise" on a quote whose highlight exists again gives Changed even when the words match,
  // while a different marker such as "Elsewhere" gives nothing. A deleted highlight is reported
  // only until the quote has the marker, and id 4, unknown to both lists, is left alone.
  const Case cases[] = {
      {{"A", 1, "Words", "n", std::nullopt}, std::nullopt},
      {{"A", 1, "words", "n", std::nullopt}, Changed{"A", "Words", "n"}},
      {{"A", 1, std::nullopt, "n", std::nullopt}, Changed{"A", "Words", "n"}},
      {{"A", 1, "Words", std::nullopt, std::nullopt}, Changed{"A", "Words", "n"}},
      {{"B", 2, "Plain", "old note", std::nullopt}, Changed{"B", "Plain", std::nullopt}},
      {{"B", 2, "Plain", std::nullopt, "Deleted in Readwise"}, Changed{"B", "Plain", std::nullopt}},
      {{"B", 2, "Plain", std::nullopt, "Elsewhere"}, std::nullopt},
      {{"C", 3, "x", std::nullopt, std::nullopt}, Deleted{"C"}},
      {{"C", 3, "x", std::nullopt, "Deleted in Readwise"}, std::nullopt},
      {{"D", 4, "x", std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_quote(copy, c.quote), c.finding) << c.quote.id << c.quote.readwise;
}

TEST(ReadwiseCopy, Find) {
  Library copy;
  for (int64_t id = 1; id <= 6; ++id) copy.sources[id] = source(id, "Cats book " + std::to_string(id));
  copy.sources[7] = source(7, "Dogs", "Ann Lee");
  copy.sources[8] = source(8, "Cats without highlights");
  // Source id s gets s highlights, so sources 6, 5, 4, 3 hold the most; 3 ties with nothing.
  int64_t next = 100;
  for (int64_t s = 1; s <= 6; ++s) {
    // The id doubles as the highlight time, so ids 100 to 120 rise with recency. Source 6 gets 115
    // to 120.
    for (int64_t i = 0; i < s; ++i) copy.highlights[next] = highlight(next, s, "text", double(next)), ++next;
  }
  copy.highlights[1] = highlight(1, 7, "Cats love napping", 5.0);
  copy.highlights[2] = highlight(2, 7, "Napping dogs", 50.0);
  copy.highlights[2].tags = {"cats"};
  copy.highlights[3] = highlight(3, 99, "Orphan cat naps");

  // With no search words the newest highlights come back, cut to the limit, and no sources are
  // listed.
  const Found all = find(copy, {}, 3);
  EXPECT_TRUE(all.sources.empty());
  EXPECT_EQ(ids(all.highlights), (std::vector<int64_t>{120, 119, 118}));

  // Every word has to match somewhere. Highlight 2 is newer, 50 against 5, but finds "cats" only
  // in its tags, so highlight 1, with both words in its text, goes first.
  const Found cats = find(copy, {"cats", "napping"}, 100);
  // Direct matches first, then those matching through tags or source, each newest first.
  EXPECT_EQ(ids(cats.highlights), (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(cats.sources.empty());

  // The limit of 0 applies to highlights alone. Six sources match both words, yet only the four
  // with the most highlights are returned.
  const Found books = find(copy, {"cats", "book"}, 0);
  EXPECT_TRUE(books.highlights.empty());
  ASSERT_EQ(books.sources.size(), 4u);
  EXPECT_EQ(books.sources[0].source.id, 6);
  EXPECT_EQ(books.sources[0].highlights, 6u);
  EXPECT_EQ(books.sources[3].source.id, 3);

  // "ann lee" is one term with a space in it and matches the author regardless of case. Both
  // highlights match through their source, so the newer one leads.
  const Found by_author = find(copy, {"ann lee"}, 10);
  EXPECT_EQ(ids(by_author.highlights), (std::vector<int64_t>{2, 1}));
  ASSERT_EQ(by_author.sources.size(), 1u);
  EXPECT_EQ(by_author.sources[0].highlights, 2u);

  // Highlight 3 points to source 99, which the copy lacks. The search must cope with that and
  // still match its text.
  EXPECT_EQ(ids(find(copy, {"naps"}, 10).highlights), (std::vector<int64_t>{3}));
}

TEST(ReadwiseCopy, ReadingOrder) {
  Library copy;
  auto put = [&](int64_t id, std::optional<int64_t> location, std::optional<double> at) {
    Highlight h = highlight(id, 1, "x", at);
    h.location = location;
    copy.highlights[id] = h;
  };
  put(1, 5, std::nullopt);
  put(2, std::nullopt, 10.0);
  put(3, 2, std::nullopt);
  put(4, std::nullopt, std::nullopt);
  put(5, 2, 1.0);
  put(6, 2, std::nullopt);
  copy.highlights[7] = highlight(7, 2, "other source");
  // Highlights with a location come first, by location. Equal locations are ordered by time,
  // missing times ahead, then by id: 3 and 6 have no time, so they precede 5. Those without a
  // location follow by the same rule, giving 4 before 2.
  EXPECT_EQ(ids(highlights_of(copy, 1)), (std::vector<int64_t>{3, 6, 5, 1, 4, 2}));
  EXPECT_TRUE(highlights_of(copy, 42).empty());
}

}  // namespace readwise_copy_test
}  // namespace core::readwise
