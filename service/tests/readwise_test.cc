#include "service/readwise.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace service {
namespace {

namespace fs = std::filesystem;

TEST(ReadwiseCopyObject, SavesAndLoads) {
  const fs::path dir = fs::path(::testing::TempDir()) / "readwise_copy_object";
  fs::remove_all(dir);
  const fs::path file = dir / "deep" / "highlights.json";

  EXPECT_EQ(ReadwiseCopy::load(file.string())->library(), core::readwise::Library{});
  ReadwisePage page;
  page.sources.push_back(ReadwiseSource{5, "Book", std::nullopt, "books", {}, {}, {}, {}, {}, {}});
  page.highlights.push_back(ReadwiseHighlight{9, 5, "words", {}, {}, {}, {}, {}, {}, {}, false});
  page.deleted_highlights = {4};
  const auto empty = ReadwiseCopy::empty();
  const auto merged = empty->merge_page(page, 100.0);
  EXPECT_EQ(empty->asked(), std::nullopt);
  EXPECT_EQ(merged->asked(), 100.0);
  EXPECT_EQ(merged->deleted(), (std::vector<int64_t>{4}));
  ASSERT_TRUE(merged->save(file.string()));
  EXPECT_FALSE(fs::exists(dir / "deep" / "highlights.json.part"));
  const auto loaded = ReadwiseCopy::load(file.string());
  EXPECT_EQ(loaded->library(), merged->library());
  EXPECT_EQ(loaded->sources().size(), 1u);
  EXPECT_EQ(loaded->highlights_of(5).size(), 1u);

  // A damaged file loads empty.
  std::ofstream(file) << R"({"highlights":{"1":{"id":1,"source":1}}})";
  EXPECT_EQ(ReadwiseCopy::load(file.string())->highlights().size(), 0u);

  // A part file that cannot be written fails the save and keeps the earlier file.
  std::ofstream(file) << "earlier";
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
  const auto findings = copy.check(
      {{"A", 1, "then", {}, {}}, {"B", 2, "x", {}, {}}, {"C", 3, "x", {}, {}}, {"D", 1, "now", {}, {}}});
  EXPECT_EQ(findings, (std::vector<ReadwiseFinding>{core::readwise::Changed{"A", "now", std::nullopt},
                                                    core::readwise::Deleted{"B"}}));
}

}  // namespace
}  // namespace service
