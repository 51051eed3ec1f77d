// The interface's citation functions reach the core's readers and labels.
#include <gtest/gtest.h>

#include "service/citations.h"

namespace service {
namespace {

TEST(Citations, BibtexEntriesAndPlainText) {
  const auto entries =
      bib_text_entries("@string{j = {Jour}}\n@Article{k, title = {Caf\\'e}, journal = j # { X}}");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "article");
  EXPECT_EQ(entries[0].key, "k");
  EXPECT_EQ(*entries[0].raw("title"), "Caf\\'e");
  EXPECT_EQ(*entries[0].raw("journal"), "Jour X");
  EXPECT_EQ(bibtex_plain_text(*entries[0].raw("title")), "Café");
  EXPECT_TRUE(bib_text_entries("no entries").empty());
}

TEST(Citations, DatesAndLinks) {
  EXPECT_EQ(date_parts("15 Mar. 2020"), (std::vector<int32_t>{2020, 3, 15}));
  EXPECT_EQ(date_parts("n.d."), std::nullopt);
  EXPECT_EQ(citation_links_in_one("doi:10.1000/xyz."),
            (std::vector<std::string>{"https://doi.org/10.1000/xyz"}));
  EXPECT_EQ(citation_links("Lee (2020). A paper. arXiv:2101.01234v2"),
            (std::vector<std::string>{"https://arxiv.org/abs/2101.01234"}));
  EXPECT_EQ(citation_links("word"), std::nullopt);
}

TEST(Citations, Labels) {
  EXPECT_EQ(zotero_type_name("tvBroadcast"), "TV Broadcast");
  EXPECT_EQ(zotero_type_name("fooBar"), "Foo Bar");
  EXPECT_EQ(zotero_label("accessDate"), "Accessed");
  EXPECT_EQ(zotero_role_label("attorneyAgent"), "Attorney/Agent");
}

TEST(Citations, BibtexForms) {
  EXPECT_EQ(bibtex_escape("A&B"), "A\\&B");
  EXPECT_EQ(bibtex_protect("Deep Learning", false), "Deep {Learning}");
  EXPECT_EQ(bibtex_key({"Jane Doe"}, "2021", "The Art"), "doe2021art");
  auto authors =
      bibtex_authors(R"({"kind":"paper","size":"card","title":"T","site":"s","byline":"A and B"})");
  ASSERT_TRUE(authors.ok());
  EXPECT_EQ(*authors, (std::vector<std::string>{"A", "B"}));
  auto bad = bibtex_authors(R"({"kind":"paper"})");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("missing field `size`"), std::string::npos) << bad.error().message;
}

TEST(Citations, RisRecord) {
  auto ris = ris_record(R"({"type":"book","fields":{"title":"T"}})", "k");
  ASSERT_TRUE(ris.ok());
  EXPECT_EQ(*ris, "TY  - BOOK\nTI  - T\nID  - k\nER  - \n");
  auto bad = ris_record(R"({"type":"book"})", std::nullopt);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("missing field `fields`"), std::string::npos);
}

}  // namespace
}  // namespace service
