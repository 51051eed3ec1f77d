// The BibTeX and BibLaTeX entries of a sheet's things.
#include "core/cite/bibtex_entries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/convert.h"
#include "core/records/sheet.h"

namespace core::cite::bibtex {
namespace cite_bibtex_entries_test {

class CiteBibtexEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(std::string(VOVA_SOURCE_DIR) + "/core/tests/cite_bibtex_sheet.json");
    std::stringstream text;
    text << in.rdbuf();
    auto file = SheetV1::from_json(text.str());
    ASSERT_TRUE(file) << file.error().message();
    auto sheet = convert::sheet_from_file(*file);
    ASSERT_TRUE(sheet);
    sheet_ = std::move(*sheet);
    things_ = cited_things(sheet_, std::nullopt);
  }
  doc::CoreSheet sheet_;
  std::vector<CitedThing> things_;
};

TEST_F(CiteBibtexEntries, SheetInKeyOrder) {
  const std::vector<std::string> want = {
      "@misc{annual,\n  title = {annual report}\n}",
      "@misc{doe2021arxiv,\n  title = {An {Arxiv} {Paper}},\n  author = {Doe},\n  year = {2021},\n"
      "  doi = {10.48550/x},\n  eprint = {2101.01234},\n  archiveprefix = {arXiv},\n"
      "  url = {https://arxiv.org/abs/2101.01234v2}\n}",
      "@article{lecun2015deep,\n  title = {Deep {Learning}},\n  author = {Yann LeCun and Geoffrey Hinton},\n"
      "  journal = {Nature},\n  year = {2015},\n  doi = {10.1038/nature14539},\n"
      "  url = {https://example.org/nature},\n  abstract = {Summary \\textbraceleft{}x}\n}",
      "@article{mykey,\n  title = {Zotero {Paper}},\n  author = {Smith, Ann},\n  year = {2020},\n"
      "  doi = {10.1000/ABC}\n}",
      "@misc{read,\n  title = {Read {Later}},\n  howpublished = {Blog}\n}",
  };
  EXPECT_EQ(entries(things_, false, true), want);
  const auto lx = entries(things_, true, false);
  ASSERT_EQ(lx.size(), 5u);
  EXPECT_NE(lx[2].find("journaltitle = {Nature}"), std::string::npos) << lx[2];
  EXPECT_EQ(lx[2].find("abstract"), std::string::npos);
  EXPECT_EQ(file({}, false, false), "\n");
  EXPECT_EQ(file({things_[5], things_[6], things_[7]}, false, false), "\n");
  const std::string one = file({things_[8]}, false, false);
  EXPECT_EQ(one, want[0] + "\n");
}

TEST(CiteBibtexKeys, Clean) {
  EXPECT_EQ(clean_key(" a,b{c}\"d#e%f'g(h)i=j\\k~l\tm\u00A0n\u00E9 "), "abcdefghijklmn\u00E9");
  EXPECT_EQ(clean_key("{}"), "");
}

}  // namespace cite_bibtex_entries_test
}  // namespace core::cite::bibtex
