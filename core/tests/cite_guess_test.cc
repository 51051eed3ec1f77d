// The guesser's small text operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/csl.h"
#include "core/cite/guess.h"
#include "core/cite/links.h"
#include "core/cite/quotes.h"

namespace core::cite {
namespace cite_guess_test {

// byline_name takes the first piece between middle dots that can be a name. Blank pieces, star
// ratings, years, reading times and the numeral sign "Ⅻ" are passed over, so the fourth byline
// gives "Bo" with its spaces trimmed. When no piece is left the answer is nullopt, not an empty
// name.
TEST(CiteGuess, TextOperations) {
  EXPECT_TRUE(guess::mentions_conference("Proc. CONFERENCE on X"));
  EXPECT_FALSE(guess::mentions_conference("Journal"));
  EXPECT_EQ(guess::byline_name("Jane Doe · 2021 · 12 min read"), "Jane Doe");
  EXPECT_EQ(guess::byline_name("★★★★☆ · Ann Lee"), "Ann Lee");
  EXPECT_EQ(guess::byline_name("2024 · 5 min"), std::nullopt);
  EXPECT_EQ(guess::byline_name(" ·  · Ⅻ ·  Bo "), "Bo");
  // Names are cut at the given separator and also at "and". Empty pieces are dropped, so neither
  // the doubled comma nor the trailing "and" yields a name.
  EXPECT_EQ(guess::author_names("A, B and C, , D and ", ", "),
            (std::vector<std::string>{"A", "B", "C", "D"}));

  Record r{"blogPost", {{"blogTitle", "Old"}}, {}, {}, {}, {}, {}, {}};
  // The name given is a base name. For a blog post "publicationTitle" stands for "blogTitle", so
  // "New" replaces "Old" instead of adding a second field. A base name without a counterpart in
  // the type and an empty value both leave the record as it was.
  guess::set_type_field(r, "publicationTitle", "New");
  guess::set_type_field(r, "publisher", "P");  // a blog post has no publisher
  guess::set_type_field(r, "date", "");
  guess::set_type_field(r, "url", "https://x.org");
  EXPECT_EQ(r.fields, (FieldMap{{"blogTitle", "New"}, {"url", "https://x.org"}}));
}

TEST(CiteGuess, QueryValues) {
  const auto link = [](const char* text) { return links::parse(text)->url; };
  // The parameter must be present with a value that is not empty: "file=" counts as missing. Its
  // name is compared after percent-decoding, so "f%69le" is read as "file".
  EXPECT_TRUE(links::has_query_value(link("obsidian://open?file=a+b&vault=V"), "file"));
  EXPECT_FALSE(links::has_query_value(link("obsidian://open?file=&vault=V"), "file"));
  EXPECT_FALSE(links::has_query_value(link("obsidian://open"), "file"));
  EXPECT_TRUE(links::has_query_value(link("https://x.org/?f%69le=1"), "file"));
}

TEST(GuessTypeForLink, EverySiteOfTheTableGivesItsRowsType) {
  // A site listed again further down keeps its first row's type.
  std::vector<std::string_view> seen;
  for (const auto& row : guess::site_table()) {
    for (std::string_view site : row.sites) {
      // The search has to come before the push, or each site would find itself and the loop would
      // check nothing.
      bool earlier = std::find(seen.begin(), seen.end(), site) != seen.end();
      seen.push_back(site);
      if (earlier) continue;
      std::string host(site.substr(0, site.find('/')));
      std::string prefix =
          site.find('/') == std::string_view::npos ? "" : std::string(site.substr(site.find('/')));
      for (const std::string& link :
           {"https://" + host + prefix + "/item-7", "https://www." + host + prefix + "/x"})
        EXPECT_EQ(guess::type_for_link(link), std::string(row.type)) << link;
    }
  }
}

TEST(GuessTypeForLink, RulesOutsideTheTable) {
  struct Row {
    const char* link;
    std::optional<std::string> type;
  };
  // Several rows stand in pairs that mark the edge of a rule. A PDF on congress.gov is a report
  // although other bill pages there are bills, and the ending is matched in any case. A host must
  // match at a dot, so "notwikipedia.org" gets no type. The path "/datasets2/x" still counts as a
  // dataset, since the path is compared as plain text and not by whole segments. Escapes are
  // decoded first, so "/%62log/x" is read as "/blog/x".
  for (const auto& row : std::vector<Row>{
           {"https://arxiv.org/abs/2101.00001", "preprint"},
           {"https://huggingface.co/datasets/squad", "dataset"},
           {"https://huggingface.co/bert-base", "computerProgram"},
           {"https://www.npr.org/programs/fresh-air/", "radioBroadcast"},
           {"https://www.npr.org/2024/01/01/story", "newspaperArticle"},
           {"https://www.gao.gov/assets/gao-24-1.pdf", "report"},
           {"https://www.congress.gov/bill/117th/H.PDF", "report"},
           {"https://congress.gov/bill/117th-congress/house-bill/1", "bill"},
           {"https://de.wikipedia.org/wiki/Moor", "encyclopediaArticle"},
           {"https://notwikipedia.org/wiki/Moor", std::nullopt},
           {"https://blog.example.com/post", "blogPost"},
           {"https://example.com/team/blog/post", "blogPost"},
           {"https://example.edu/library/dissertations/42", "thesis"},
           {"https://example.edu/Theses/42", "thesis"},
           {"https://data.example.gov/page", "report"},
           {"https://example.int/page", "report"},
           {"https://kaggle.com/datasets2/x", "dataset"},
           {"https://kaggle.com/competitions/x", std::nullopt},
           {"https://W3.ORG/TR/css", "standard"},
           {"https://example.com/%62log/x", "blogPost"},
           {"not a link", std::nullopt},
           {"mailto:a@b.org", std::nullopt},
       })
    EXPECT_EQ(guess::type_for_link(row.link), row.type) << row.link;
}

TEST(GuessTypes, NearAndChosenByKind) {
  // The asked type stands first in its own list, followed by the types it could be exchanged for.
  // An unknown type is not refused: it is listed as given, with "webpage" after it.
  EXPECT_EQ(guess::near("report"),
            (std::vector<std::string>{"report", "webpage", "blogPost", "newspaperArticle", "magazineArticle",
                                      "encyclopediaArticle", "forumPost"}));
  EXPECT_EQ(guess::near("journalArticle"),
            (std::vector<std::string>{"journalArticle", "preprint", "conferencePaper", "bookSection", "book",
                                      "report", "thesis"}));
  EXPECT_EQ(guess::near("nothingKnown"), (std::vector<std::string>{"nothingKnown", "webpage"}));

  struct Row {
    std::string kind, title, site, link, detail, first;
  };
  // The rows for one kind show which clue wins. For a paper, an arXiv link, a 10.48550 DOI or a
  // site with a type of its own settles the matter. With an ordinary DOI, "Proceedings" in the
  // title or "Conference" in the site name makes it a conference paper, and otherwise it is a
  // journal article. With none of these clues it is a document. For a PDF, words in the title such
  // as "Report" or "Thesis" are used too.
  for (const auto& row : std::vector<Row>{
           {"paper", "A", "", "https://arxiv.org/abs/2101.00001v2", "", "preprint"},
           {"paper", "A", "", "https://example.com/p", "doi:10.48550/x", "preprint"},
           {"paper", "A", "", "https://zenodo.org/record/1", "", "dataset"},
           {"paper", "Proceedings of Things", "", "https://example.com/p", "doi:10.1/x", "conferencePaper"},
           {"paper", "A", "Intl. Conference", "https://example.com/p", "doi:10.1/x", "conferencePaper"},
           {"paper", "A", "", "https://example.com/p", "doi:10.1/x", "journalArticle"},
           {"paper", "A", "", "https://example.com/p", "", "document"},
           {"video", "A", "", "https://www.ted.com/talks/x", "", "presentation"},
           {"video", "A", "", "https://vimeo.com/1", "", "videoRecording"},
           {"image", "A", "", "https://www.openstreetmap.org/#map", "", "map"},
           {"image", "A", "", "https://example.com/a.png", "", "artwork"},
           {"repo", "A", "", "https://zenodo.org/record/1", "", "dataset"},
           {"repo", "A", "", "https://gitlab.com/a/b", "", "computerProgram"},
           {"post", "A", "", "https://medium.com/@a/x", "", "blogPost"},
           {"post", "A", "", "https://example.com/x", "", "forumPost"},
           {"pdf", "Annual Report 2021", "", "https://example.com/r.pdf", "", "report"},
           {"pdf", "A Thesis on Moss", "", "https://example.com/r.pdf", "", "thesis"},
           {"pdf", "A", "", "https://example.com/r.pdf", "doi:10.1/x", "journalArticle"},
           {"pdf", "A", "", "https://example.com/r.pdf", "", "document"},
           {"page", "A", "", "https://example.com/x", "doi:10.1/x", "journalArticle"},
           {"page", "A", "", "https://example.com/x", "", "webpage"},
       }) {
    Card card;
    card.kind = row.kind;
    card.title = row.title;
    card.site = row.site;
    // An empty detail in a row means that the card has none, so the member is left unset instead
    // of being set to an empty string.
    if (!row.detail.empty()) card.detail = row.detail;
    CitedThing thing;
    // CitedThing holds plain pointers to the card and the link. Both must stay alive until types()
    // has returned, which holds here because they live for the whole turn of the loop.
    thing.card = &card;
    thing.link = &row.link;
    // Only the first entry is compared, as that is the type a thing gets when none is chosen.
    EXPECT_EQ(guess::types(thing).front(), row.first) << row.kind << " " << row.link;
  }
}

// A file kept on the sheet names no web address: it is cited as a document, in CSL JSON too.
TEST(GuessTypeForLink, AFileWithoutALinkIsADocument) {
  struct Row {
    const char* name;
    std::optional<std::string> kind, link, file;
    std::string first, csl;
  };
  const std::string file = "0B7E8D1C-3F0A-4E5B-9C2D-1A6B7C8D9E0F/notes.txt";
  // Having a file does not decide the type by itself: the same file with a web address is a
  // webpage. An empty link must act like a missing one, and a card of kind "markdown" must not
  // change the answer.
  for (const auto& row : std::vector<Row>{
           {"a plain file", std::nullopt, std::nullopt, file, "document", "document"},
           {"a file with an empty link", std::nullopt, std::string(), file, "document", "document"},
           {"a Markdown file's card", std::string("markdown"), std::nullopt, file, "document", "document"},
           {"a file with an address", std::nullopt, std::string("https://example.com/notes.txt"), file,
            "webpage", "webpage"},
           {"a link alone", std::nullopt, std::string("https://example.com/x"), std::nullopt, "webpage",
            "webpage"},
       }) {
    Card card;
    card.title = "Notes";
    CitedThing thing;
    if (row.kind) {
      card.kind = *row.kind;
      thing.card = &card;
    }
    // For the row with the empty link this stores a pointer that is not null but leads to an empty
    // string. A test for null alone would therefore take that row for a linked thing.
    if (row.link) thing.link = &*row.link;
    if (row.file) thing.file = &*row.file;
    // Only the row without a file is given a title. The first, second and fourth rows have neither
    // card nor title, and record() must still succeed for them, so a file is enough to make a
    // record.
    if (!row.file) thing.title = &card.title;
    EXPECT_EQ(guess::types(thing).front(), row.first) << row.name;
    auto record = guess::record(thing, std::nullopt, "2026-12-14");
    ASSERT_TRUE(record) << row.name;
    // The record's type and its CSL type are checked separately, because the CSL name comes from a
    // second mapping that could go wrong on its own.
    EXPECT_EQ(csl::item(*record, "k")["type"].as_string(), row.csl) << row.name;
  }
}

TEST(GuessRecord, FieldsAndPeopleFromTheCard) {
  // The lambda stores the addresses of its arguments. Cards and links must therefore be named
  // variables that outlive the thing; a string literal passed as the link would make a temporary
  // and leave a dangling pointer.
  auto thing_of = [](const Card& card, const std::string& link) {
    CitedThing thing;
    thing.card = &card;
    thing.link = &link;
    return thing;
  };
  const std::string today = "2026-12-14";

  // No title at all, or a type the table does not know: nothing.
  Card untitled;
  untitled.kind = "page";
  std::string page_link = "https://example.com/x";
  EXPECT_EQ(guess::record(thing_of(untitled, page_link), std::nullopt, today), std::nullopt);
  Card titled = untitled;
  titled.title = "Moss";
  EXPECT_EQ(guess::record(thing_of(titled, page_link), "noSuchType", today), std::nullopt);

  // A paper with a byline of several names on arXiv.
  Card paper;
  paper.kind = "paper";
  paper.title = "Moss in Winter";
  paper.byline = "A. Smith, B. Jones and C. Wu et al.";
  // One detail line feeds two fields: "2021" becomes the date, and the tagged piece becomes the
  // archive ID without its version, so "arXiv:2101.00001v3" is kept as "arXiv:2101.00001".
  paper.detail = "2021 · arXiv:2101.00001v3";
  paper.summary = "About moss.";
  std::string arxiv_link = "https://arxiv.org/abs/2101.00001v3";
  auto r = guess::record(thing_of(paper, arxiv_link), std::nullopt, today);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, "preprint");
  EXPECT_EQ(r->field("repository"), "arXiv");
  EXPECT_EQ(r->field("archiveID"), "arXiv:2101.00001");
  EXPECT_EQ(r->field("date"), "2021");
  EXPECT_EQ(r->field("abstractNote"), "About moss.");
  // The preprint gets no access date even though today is passed in, while the post made further
  // down from the same card does get one.
  EXPECT_EQ(r->field("accessDate"), std::nullopt);
  // The byline is cut into Smith, Jones and Wu. The closing "et al." must not become a fourth
  // person or stick to the family name "Wu".
  ASSERT_EQ(r->people.size(), 3u);
  EXPECT_EQ(r->people[2].given, "C.");
  EXPECT_EQ(r->people[2].family, "Wu");

  // The same byline on a post is one name; a handle and a single word stay whole.
  Card post = paper;
  // The copy keeps the paper's byline, so the kind is what changes how it is read. The last word
  // becomes the family name and all before it the given name, which is why "al." ends up as a
  // family name here.
  post.kind = "post";
  post.detail.reset();
  std::string post_link = "https://example.com/p";
  r = guess::record(thing_of(post, post_link), std::nullopt, today);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->people.size(), 1u);
  EXPECT_EQ(r->people[0].given, "A. Smith, B. Jones and C. Wu et");
  EXPECT_EQ(r->people[0].family, "al.");
  EXPECT_EQ(r->field("accessDate"), today);
  for (const char* name : {"@moss_fan", "Plato"}) {
    post.byline = name;
    r = guess::record(thing_of(post, post_link), std::nullopt, today);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->people.at(0).name, name);
  }

  // A repository: GitHub names itself; elsewhere the site is the publisher.
  Card repo;
  repo.kind = "repo";
  repo.title = "mosskit";
  repo.site = "GitLab";
  // The language is the piece that is neither the star count nor the year, so "Rust" is found
  // between the two.
  repo.detail = "★ 1.2k · Rust · 2023";
  // Both links are used with the same card, whose site says "GitLab". The GitHub link must win
  // over that site name, and the other link must fall back to it.
  std::string github = "https://github.com/a/mosskit", gitlab = "https://gitlab.com/a/mosskit";
  r = guess::record(thing_of(repo, github), std::nullopt, today);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->field("company"), "GitHub");
  EXPECT_EQ(r->field("programmingLanguage"), "Rust");
  r = guess::record(thing_of(repo, gitlab), std::nullopt, today);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->field("company"), "GitLab");

  // A thing with a record keeps it, retyped when asked, with the link added as its url.
  CitedThing kept = thing_of(titled, page_link);
  // The record's title differs from the card's on purpose: "Kept" must survive although the card
  // says "Moss".
  Record own;
  own.type = "journalArticle";
  own.fields.emplace("title", "Kept");
  kept.record = own;
  r = guess::record(kept, std::nullopt, today);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->field("title"), "Kept");
  EXPECT_EQ(r->field("url"), page_link);
  // A Readwise link is not written as the url. That the field is absent here also shows that the
  // call before worked on a copy: had it stored the url in kept.record, the field would still be
  // there.
  std::string readwise = "https://readwise.io/bookreview/1";
  kept.link = &readwise;
  r = guess::record(kept, std::nullopt, today);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->field("url"), std::nullopt);
}

}  // namespace cite_guess_test
}  // namespace core::cite
