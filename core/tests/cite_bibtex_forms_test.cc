// The value forms of written BibTeX: escaping, titles, names, authors, pages, dates and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/bibtex.h"
#include "core/cite/bibtex_read.h"

namespace core::cite::bibtex {
namespace cite_bibtex_forms_test {

TEST(CiteBibtexForms, Escape) {
  EXPECT_EQ(escape("50% of A&B_c #1 $2"), "50\\% of A\\&B\\_c \\#1 \\$2");
  EXPECT_EQ(escape("a\nb\rc"), "a b c");
  EXPECT_EQ(escape("\\^~"), "\\textbackslash{}\\textasciicircum{}\\textasciitilde{}");
  EXPECT_EQ(escape("{a}"), "\\{a\\}");
  // A brace without its partner would unbalance the entry for bibtex and biber.
  EXPECT_EQ(escape("a { b"), "a \\textbraceleft{} b");
  EXPECT_EQ(escape("} {x} {"), "\\textbraceright{} \\{x\\} \\textbraceleft{}");
  // Read back, an unmatched brace swallows no later entry.
  const auto entries =
      bibtex_read::entries("@misc{a, title = {" + escape("lone {") + "}}\n@misc{b, title = {B}}");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].key, "b");
}

TEST(CiteBibtexForms, Titles) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"Deep Learning for DNA Sequencing", false, "Deep {Learning} for {DNA} {Sequencing}"},
      {"Deep Learning for DNA Sequencing", true, "Deep Learning for {DNA} Sequencing"},
      {"iOS apps", true, "{iOS} apps"},
      {"The Origin of Species", true, "The Origin of Species"},
      // A word without letters leaves the next one the first; capitals are letters' alone.
      {"2001: A Space Odyssey", false, "2001: A {Space} {Odyssey}"},
      {"3D printing", true, "3D printing"},
      {"the 3D printer", false, "the {3D} printer"},
      {"on (Deep) nets", false, "on ({Deep}) nets"},
      {"DNA-based über  eBay", false, "{DNA-based} über  {eBay}"},
      {"50% Off", false, "50\\% Off"},
      {"about 50% Off", false, "about 50\\% {Off}"},
  };
  for (const auto& [title, biblatex, want] : cases) EXPECT_EQ(protect(title, biblatex), want) << title;
}

TEST(CiteBibtexForms, Names) {
  const Person doe{"author", "John", "Doe", {}};
  const Person roe{"author", std::nullopt, "Roe", {}};
  const Person jr{"author", "John, Jr.", "Smith", {}};
  const Person who = Person::named("author", "World Health Organization");
  const Person many{"author", "A, B, C", "Doe", {}};
  const Person amp{"author", "", "Black & Decker", {}};
  const Person sons{"author", "John", "Smith and Sons", {}};
  const Person comma{"author", "Ann", "Barnes, Noble", {}};
  BibFields fields;
  name_list(fields, "author", {});
  EXPECT_TRUE(fields.empty());
  name_list(fields, "author", {&doe, &roe});
  name_list(fields, "editor", {&jr, &who, &many, &amp, &sons, &comma});
  EXPECT_EQ(fields, (BibFields{{"author", "Doe, John and {Roe}"},
                               {"editor",
                                "Smith, Jr., John and {World Health Organization} and Doe, {A, B, C} and "
                                "{Black \\& Decker} and {Smith and Sons}, John and {Barnes, Noble}, Ann"}}));
  // What is written reads back into the same people: a part holding "and" or a comma is braced.
  const auto back = bibtex_read::people(&fields[1].second, "editor");
  ASSERT_EQ(back.size(), 6u);
  EXPECT_EQ(back[0].given, "John, Jr.");
  EXPECT_EQ(back[1].name, "World Health Organization");
  EXPECT_EQ(back[2].given, "A, B, C");
  EXPECT_EQ(back[4].family, "Smith and Sons");
  EXPECT_EQ(back[5].family, "Barnes, Noble");
}

TEST(CiteBibtexForms, CardAuthors) {
  Card paper;
  paper.kind = "paper";
  paper.byline = "Ada Lovelace, Charles Babbage and Mary Somerville et al.";
  EXPECT_EQ(authors(paper),
            (std::vector<std::string>{"Ada Lovelace", "Charles Babbage", "Mary Somerville", "others"}));
  Card page;
  page.kind = "page";
  page.byline = " The Guardian ";
  EXPECT_EQ(authors(page), std::vector<std::string>{"{The Guardian}"});
  page.authors = std::vector<std::string>{"A & B"};
  EXPECT_EQ(authors(page), std::vector<std::string>{"A \\& B"});
  EXPECT_EQ(authors(Card{}), std::nullopt);
}

TEST(CiteBibtexForms, PagesDatesKeys) {
  const std::pair<const char*, const char*> pages[] = {
      {"12-15", "12--15"}, {"12–15", "12--15"}, {"12--15", "12--15"},    {"A-3", "A-3"},
      {"12-", "12-"},      {"e1234", "e1234"},  {"100–110", "100--110"}, {"-5", "-5"},
  };
  for (const auto& [in, out] : pages) EXPECT_EQ(pages_form(in), out) << in;
  EXPECT_EQ(date_text("2021-3-5"), "2021-03-05");
  EXPECT_EQ(date_text("March 2021"), "2021-03");
  EXPECT_EQ(date_text("0042"), "0042");
  EXPECT_EQ(date_text("circa 2021"), "2021");
  EXPECT_EQ(date_text("n.d."), std::nullopt);
  EXPECT_EQ(date_text("1984/1986"), "1984/1986");
  EXPECT_EQ(date_text("2020-3-1--2020-4"), "2020-03-01/2020-04");
  EXPECT_EQ(month_of("1984/1986"), std::nullopt);
  EXPECT_EQ(month_of("2021-03-05"), "mar");
  EXPECT_EQ(month_of("2021-13"), std::nullopt);
  EXPECT_EQ(month_of("2021"), std::nullopt);

  EXPECT_EQ(key_for({"Jane Doe"}, "2021", "The Art of Computer Programming"), "doe2021art");
  EXPECT_EQ(key_for({}, std::nullopt, "The of and"), "source");
  EXPECT_EQ(key_for({"others"}, "2020", "On Things"), "2020things");
  EXPECT_EQ(key_for({"{The Guardian}"}, std::nullopt, "News"), "guardiannews");
  EXPECT_EQ(key_for({"Hans Müller"}, "1999", "Über alles"), "muller1999uber");
  EXPECT_EQ(key_for({"Lovelace, Ada", "others"}, "1843", "The analytical engine"), "lovelace1843analytical");
  EXPECT_EQ(key_for({"van Gogh, Vincent"}, std::nullopt, "Letters"), "goghletters");
  EXPECT_EQ(key_slug("Müller"), "muller");
  EXPECT_EQ(key_slug("Δελτα-1"), "delta1");
  EXPECT_EQ(extra_note_lines("Citation Key: x\narXiv: 1234.5678\nItem Type: book\nNotes: y\n", false),
            (std::vector<std::string_view>{"Notes: y", ""}));
  EXPECT_EQ(extra_note_lines("arXiv: 1234.5678", true), (std::vector<std::string_view>{"arXiv: 1234.5678"}));
}

}  // namespace cite_bibtex_forms_test
}  // namespace core::cite::bibtex
