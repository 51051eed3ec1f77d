/*
 * Checks how JSON answers about a Zotero library become notes, attachments, PDF choices,
 * collection paths and citation text. Child items are parsed into a list of notes and attachments,
 * from which one PDF can be picked, while another call goes straight from raw pages to a PDF for
 * each parent. Two tests share one sample answer and pick from its parsed list by position, so
 * adding or moving an entry there shifts their indexes. Text that isn't the expected JSON gives
 * empty results and no error, and it doesn't spoil the good pages beside it.
 */
#include "core/cite/zotero_answers.h"

#include <gtest/gtest.h>

namespace core::cite::zotero {
namespace cite_zotero_answers_test {

// A children answer with every link mode, as the web API and the desktop server send it.
constexpr std::string_view kChildren = R"([
  {"key":"N1","data":{"itemType":"note","note":"<p>Read &amp; think</p>","parentItem":"P1"}},
  {"key":"N2","data":{"itemType":"note","note":""}},
  {"key":"A1","data":{"itemType":"attachment","title":"","filename":"paper.pdf","linkMode":"linked_url",
                      "contentType":"application/pdf","url":"https://ex.com/p.pdf","parentItem":"P1"}},
  {"key":"A2","data":{"itemType":"attachment","contentType":"application/pdf","parentItem":"P1"}},
  {"key":"A3","data":{"itemType":"attachment","title":"Full Text","linkMode":"linked_file","filename":"x.pdf",
                      "contentType":"application/pdf","url":"","parentItem":"P2"}},
  {"key":"A4","data":{"itemType":"attachment","title":"Snap","linkMode":"imported_url","filename":"s.pdf",
                      "contentType":"application/pdf","parentItem":"P2"}},
  {"key":"A5","data":{"itemType":"attachment","title":"Caps","linkMode":"imported_file",
                      "contentType":"application/PDF","parentItem":"P3"}},
  {"key":"A6","data":{"itemType":"attachment","filename":"","linkMode":"imported_file","contentType":"","parentItem":"P3"}},
  {"key":"X","data":{"itemType":"journalArticle"}},
  {"key":7,"data":{"itemType":"note","note":"no key"}},
  {"data":{"itemType":"note","note":"no key"}},
  {"key":"Y","data":"text"}
])";

TEST(ZoteroAnswers, ChildrenOfEveryKind) {
  const std::vector<Child> got = children(kChildren);
  // Seven of the twelve entries remain: the empty note, the article, the two without a text key
  // and the one whose data is not an object are dropped. The positions used below rest on this.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(std::get<Note>(got[0]), (Note{"N1", "<p>Read &amp; think</p>"}));
  const auto& a1 = std::get<Attachment>(got[1]);
  // An empty title gives way to the file name.
  EXPECT_EQ(a1.title, "paper.pdf");
  EXPECT_FALSE(a1.is_file);
  EXPECT_EQ(a1.link, "https://ex.com/p.pdf");
  const auto& a2 = std::get<Attachment>(got[2]);
  // With neither title nor file name the word "Attachment" is used. The last entry differs: its
  // file name is present but empty, and that empty string becomes the title.
  EXPECT_EQ(a2.title, "Attachment");
  EXPECT_EQ(a2.link_mode, std::nullopt);
  const auto& a3 = std::get<Attachment>(got[3]);
  EXPECT_TRUE(a3.is_file);
  EXPECT_EQ(a3.link, std::nullopt);  // an empty link is no link
  EXPECT_EQ(a3.filename, "x.pdf");
  EXPECT_TRUE(std::get<Attachment>(got[4]).is_file);
  const auto& a6 = std::get<Attachment>(got[6]);
  EXPECT_EQ(a6.title, "");
  EXPECT_EQ(a6.kind, "");
  for (const std::string_view bad : {"", "not json", "{}", R"({"key":"N1"})", "\"x\""}) {
    EXPECT_TRUE(children(bad).empty()) << bad;
  }
}

TEST(ZoteroAnswers, PdfChoice) {
  const std::vector<Child> all = children(kChildren);
  // The desktop takes the first PDF that is not a linked URL (no link mode counts); the web API
  // only a stored file.
  EXPECT_EQ(pdf(all, false), (Pdf{"A2", std::nullopt}));
  // A2 has no link mode and A3 is a linked file, so the first stored PDF is A4.
  EXPECT_EQ(pdf(all, true), (Pdf{"A4", "s.pdf"}));
  const std::vector<Child> linked_only = {all[1]};
  EXPECT_EQ(pdf(linked_only, false), std::nullopt);
  EXPECT_EQ(pdf(linked_only, true), std::nullopt);
  const std::vector<Child> linked_file = {all[3]};
  EXPECT_EQ(pdf(linked_file, false), (Pdf{"A3", "x.pdf"}));
  EXPECT_EQ(pdf(linked_file, true), std::nullopt);
  const std::vector<Child> capitals = {all[5]};
  // The content type is compared with its case. The looser desktop rule is used here, so it is the
  // capitals that rule this file out.
  EXPECT_EQ(pdf(capitals, false), std::nullopt);

  const std::string page2 =
      R"([{"key":"B1","data":{"itemType":"attachment","linkMode":"imported_file","contentType":"application/pdf","parentItem":"P1"}}])";
  // Answers follow the order of the parents asked for, not of the pages. P2 comes first with A4,
  // and P1 gets B1 from the second page because its earlier attachments are not stored files. P3
  // and P9 have no PDF and are left out.
  EXPECT_EQ(pdfs({kChildren, page2, "junk"}, {"P3", "P2", "P1", "P9"}),
            (std::vector<Pdf>{{"A4", "s.pdf"}, {"B1", std::nullopt}}));
}

TEST(ZoteroAnswers, CollectionPaths) {
  const std::string page1 = R"([
    {"key":"A","data":{"name":"Alpha","parentCollection":false}},
    {"key":"B","data":{"name":"Beta","parentCollection":"A"}},
    {"key":"L1","data":{"name":"Loop one","parentCollection":"L2"}},
    {"key":"T10","data":{"name":"Thesis 10"}},
    {"key":"bad","data":{"name":3}}
  ])";
  const std::string page2 = R"([
    {"key":"C","data":{"name":"Gamma","parentCollection":"B"}},
    {"key":"L2","data":{"name":"Loop two","parentCollection":"L1"}},
    {"key":"T9","data":{"name":"thesis 9","parentCollection":"gone"}}
  ])";
  // Parents are looked up across all pages: C is on the second page and its ancestors are on the
  // first.
  const auto got =
      collection_paths({page1, page2, "not json", "{}"}, {"C", "T10", "missing", "T9", "L1", "bad"});
  // The unknown key and the collection whose name is a number are dropped, leaving four of six.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Collection{"C", "Alpha \u25B8 Beta \u25B8 Gamma"}));
  std::string loop = "Loop one";
  // Two collections that are each other's parent would be climbed for ever, so the walk stops at
  // twelve names. The loop adds eleven names in front of the first, alternating between the two.
  for (int i = 1; i < 12; ++i) loop = std::string(i % 2 ? "Loop two" : "Loop one") + " \u25B8 " + loop;
  EXPECT_EQ(got[1], (Collection{"L1", loop}));
  // A parent that isn't in the answers is ignored, and the path starts at the collection itself.
  // The order is by path, ignoring case and comparing numbers by value, so 9 comes before 10.
  EXPECT_EQ(got[2], (Collection{"T9", "thesis 9"}));
  EXPECT_EQ(got[3], (Collection{"T10", "Thesis 10"}));
}

TEST(ZoteroAnswers, CitedText) {
  using O = std::optional<std::string_view>;
  const std::string bib = "<div class=\"csl-entry\">Smith, J. (2020). <i>Title</i> &amp; more.</div>\n";
  // The plain text loses its tags and outer blanks, while the HTML is handed back untouched, line
  // break included.
  EXPECT_EQ(cited(O(bib), O("(Smith, 2020)")), (Cited{"Smith, J. (2020). Title & more.", bib}));
  // Markup with no text in it counts as empty, so the short citation takes over for both text and
  // HTML.
  EXPECT_EQ(cited(O("<div><span></span></div>"), O("(Smith, 2020)")),
            (Cited{"(Smith, 2020)", "(Smith, 2020)"}));
  EXPECT_EQ(cited(O(" <b> </b>\n"), O("")), std::nullopt);
  EXPECT_EQ(cited(O(), O()), std::nullopt);
  // Tags are removed before entities are decoded, or the decoded "<x>" would be lost as a tag. The
  // ampersand is decoded first, so "&amp;lt;" ends as "<". Lines are trimmed, empty ones dropped
  // and the rest joined by one space, but blanks inside a line stay, as in "x  z". An unclosed "<"
  // and an empty "<>" are text, and an entity such as "&copy;" is left as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"1 < 2", "1 < 2"},
      {"a<>b", "a<>b"},
      {"&amp;lt;x&amp;gt;", "<x>"},
      {"it&#39;s&nbsp;&quot;ok&quot; &copy;", "it's \"ok\" &copy;"},
      {"  line one \r\n\r\n\t line\u2028two  ", "line one line two"},
      {"<p>a</p><p>b</p>", "ab"},
      {"x < y > z", "x  z"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(cited(O(html), O())->text, text) << html;
}

}  // namespace cite_zotero_answers_test
}  // namespace core::cite::zotero
