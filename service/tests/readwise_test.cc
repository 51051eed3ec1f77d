/*
 * Checks the local copy of Readwise highlights and the functions around it. Pages of answers are
 * parsed into sources and highlights, merged into a ReadwiseCopy, saved, loaded and compared with
 * quotes on cards. The last test also turns highlights into cards and cards into highlights to
 * send.
 */
#include "service/readwise.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/records/card.h"

namespace service {
namespace readwise_test {

namespace fs = std::filesystem;

TEST(ReadwiseCopyObject, SavesAndLoads) {
  // The process id in the name keeps test runs that happen at the same time out of each other's
  // files.
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("readwise_copy_object." + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path file = dir / "deep" / "highlights.json";

  // A file that doesn't exist yet loads as an empty library, not as an error.
  EXPECT_EQ(ReadwiseCopy::load(file.string()).value()->library(), core::readwise::Library{});
  ReadwisePage page;
  page.sources.push_back(ReadwiseSource{5, "Book", std::nullopt, "books", {}, {}, {}, {}, {}, {}});
  page.highlights.push_back(ReadwiseHighlight{9, 5, "words", {}, {}, {}, {}, {}, {}, {}, false});
  page.deleted_highlights = {4};
  const auto empty = ReadwiseCopy::empty();
  // Merging returns a new copy and leaves the one it was called on as it was; the time 100.0 shows
  // up in the new copy's asked.
  const auto merged = empty->merge_page(page, 100.0);
  EXPECT_EQ(empty->asked(), std::nullopt);
  EXPECT_EQ(merged->asked(), 100.0);
  EXPECT_EQ(merged->deleted(), (std::vector<int64_t>{4}));
  // The folder "deep" doesn't exist before this, so save has to create it. Its .part file must be
  // gone once it succeeds.
  ASSERT_TRUE(merged->save(file.string()));
  EXPECT_FALSE(fs::exists(dir / "deep" / "highlights.json.part"));
  const auto loaded = ReadwiseCopy::load(file.string()).value();
  EXPECT_EQ(loaded->library(), merged->library());
  EXPECT_EQ(loaded->sources().size(), 1u);
  EXPECT_EQ(loaded->highlights_of(5).size(), 1u);

  // A damaged file fails rather than loading as a copy whose every quote looks deleted.
  std::ofstream(file) << R"({"highlights":{"1":{"id":1,"source":1}}})";
  EXPECT_FALSE(ReadwiseCopy::load(file.string()));

  // A part file that cannot be written fails the save and keeps the earlier file.
  std::ofstream(file) << "earlier";
  // A directory now sits where the part file belongs, so it can't be opened for writing.
  fs::create_directories(dir / "deep" / "highlights.json.part");
  const auto failed = merged->save(file.string());
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message.empty());
  std::ifstream in(file);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "earlier");
  fs::remove_all(dir);
}

TEST(ReadwiseCopyObject, Checks) {
  core::readwise::Library library;
  library.highlights[1] = ReadwiseHighlight{1, 1, "now", {}, {}, {}, {}, {}, {}, {}, false};
  library.deleted = {2};
  const ReadwiseCopy copy(library);
  // Card A's text "then" differs from the stored "now", so it is changed; B's highlight 2 is
  // listed as deleted. C's highlight 3 is unknown and D's text matches, so neither gives a
  // finding.
  const auto findings = copy.check(
      {{"A", 1, "then", {}, {}}, {"B", 2, "x", {}, {}}, {"C", 3, "x", {}, {}}, {"D", 1, "now", {}, {}}});
  EXPECT_EQ(findings, (std::vector<ReadwiseFinding>{core::readwise::Changed{"A", "now", std::nullopt},
                                                    core::readwise::Deleted{"B"}}));
}

}  // namespace readwise_test
}  // namespace service

namespace service {
namespace readwise_test {

TEST(ReadwiseFunctions, AnswersSourcesAndCards) {
  const ReadwisePage page =
      readwise_page(
          R"({"results":[{"user_book_id":3,"title":"Walden","source":"kindle","highlights":[{"id":9,"text":"Simplify.","location":4,"location_type":"page"}]}]})")
          .value();
  // Broken JSON and well-formed JSON of the wrong shape must both fail, so that they can't pass
  // for an empty page.
  for (const char* broken : {"", "[]", "{\"results\":", "null"})
    EXPECT_FALSE(readwise_page(broken)) << broken;
  ASSERT_EQ(page.sources.size(), 1u);
  ASSERT_EQ(page.highlights.size(), 1u);
  EXPECT_EQ(readwise_added(R"([{"modified_highlights":[456]}])"), 456);
  EXPECT_EQ(readwise_page_of(12345), "https://readwise.io/open/12345");
  EXPECT_EQ(readwise_link(page.sources[0]), "https://readwise.io/bookreview/3");
  EXPECT_EQ(readwise_via_name(page.sources[0]), "Kindle");
  // The host is compared without regard to case and subdomains count, but a name that merely ends
  // in the same letters does not.
  EXPECT_TRUE(readwise_is_own("https://WISE.Readwise.io/x"));
  EXPECT_FALSE(readwise_is_own("https://notreadwise.io/x"));
  EXPECT_EQ(locator(page.highlights[0]), "p. 4");
  EXPECT_EQ(readwise_source_record(page.sources[0]).value(),
            R"({"type":"book","fields":{"title":"Walden"},"people":[],"tags":[]})");

  auto card = readwise_highlight_card(page.highlights[0], page.sources[0]);
  ASSERT_TRUE(card);
  auto read = core::Card::from_json(*card);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->detail, "p. 4 \u00B7 Kindle");
  // The card remembers the highlight's id, which marks it as one that came from Readwise.
  EXPECT_EQ(read->readwise, 9);

  // The highlight's own card came from Readwise: nothing to send.
  EXPECT_EQ(readwise_card_for(*card, "ID", std::nullopt, std::nullopt, false).value(), std::nullopt);
  auto sent = readwise_card_for(R"({"kind":"quote","size":"card","title":"T","site":"","summary":"Words"})",
                                "AB-CD", "https://ex.com", "vovadavare://open?s=1", false);
  ASSERT_TRUE(sent);
  // The card's id is lowercased and appended to the sheet link, so "AB-CD" becomes &card=ab-cd and
  // the highlight leads back to its card.
  EXPECT_EQ(
      sent->value(),
      R"({"category":"articles","highlight_url":"vovadavare://open?s=1&card=ab-cd","source_type":"vovadavare",)"
      R"("source_url":"https://ex.com","text":"Words","title":"T"})");
  auto bad = readwise_card_for("{}", "ID", std::nullopt, std::nullopt, false);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("missing field `kind`")) << bad.error().message;
  EXPECT_EQ(readwise_cover_size({{10, 10}}, {1, 2}, 5), (std::vector<core::Spot>{{1, 2}}));
}

}  // namespace readwise_test
}  // namespace service
