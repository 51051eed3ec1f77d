// Reading BibTeX: LaTeX plain text, the scanner with its macros and groups, names, and entries
// turned into records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/bibtex_read.h"

namespace core::cite::bibtex_read {
namespace cite_bibtex_read_test {

// Each row is an independent plain_text call, so rows can be added or moved freely. In the C++
// literals two backslashes are one backslash of LaTeX. The results show the shared rules: grouping
// braces vanish, runs of blanks and line breaks become one space, and outer blanks are trimmed.
TEST(CiteLatexText, Passes) {
  // A blank after a symbol command is normally used up as its terminator, so "\alpha beta" gives
  // "αbeta", while "\textendash b" keeps the space. Hyphens are taken longest first: in "a----b"
  // three become an em dash and the fourth stays. An accent with nothing to sit on, as in "\'{}",
  // comes back as its own characters. An unknown command followed by a braced argument leaves just
  // the argument; without one it leaves its name.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {" {$~} {} ", ""},
      {"{The {DNA} of \\emph{Cells}}", "The DNA of Cells"},
      {"Caf\\'{e}", "Café"},
      {"Caf\\'e", "Café"},
      {"Caf{\\'e}", "Café"},
      {"\\c{c}", "ç"},
      {"\\v{s}", "š"},
      {"\\k a", "ą"},
      {"\\'\\i", "í"},
      {"\\'{}", "\\'"},
      {"Fran\\c cois", "François"},
      {"\\cite{x}", "x"},
      {"\\url{x}", "x"},
      {"pages 1--10", "pages 1–10"},
      {"a---b", "a—b"},
      {"a----b", "a—-b"},
      {"a\\textendash b", "a– b"},
      {"100\\% of \\$5 \\& more", "100% of $5 & more"},
      {"\\{x\\}", "{x}"},
      {"{x}", "x"},
      {"Dr.~Smith", "Dr. Smith"},
      {"\\textasciitilde", "~"},
      {"\\textbackslash", "\\"},
      {"$\\alpha$-helix", "α-helix"},
      {"\\alpha\\beta", "αβ"},
      {"\\alpha beta", "αbeta"},
      {"\\infty \\Lambda", "∞Λ"},
      {"\\foo bar", "foobar"},
      {"\\foo*{x}", "x"},
      {"\\LaTeX is", "LaTeXis"},
      {"a\\\\ \\,c", "a\\\\ c"},
      {"\x02\x03\x04\x05\x06", "${}~\\"},
      {"\\ss{} \\o \\AE", "ß øÆ"},
      {"\\\"{o}\\H{o}\\r a\\=e", "öőåē"},
      {"  a \n\t b  ", "a b"},
      {"\\", "\\"},
      {"\\'", "\\'"},
      // Text commands, font switches, control spaces and sort keys as BibTeX files use them.
      {"Where to find \\TeX{} file descriptions", "Where to find TeX file descriptions"},
      {"\\LaTeX{} and \\BibTeX, \\LaTeXe", "LaTeX and BibTeX, LaTeX2ε"},
      {"{\\em x} y {\\bf\\itshape z}", "x y z"},
      {"\\protect\\textit{a} \\small b", "a b"},
      {"Gro\\ss e", "Große"},
      {"a\\ b\\ \\ c", "a b c"},
      {"D.\\,E. Knuth, hy\\-phen", "D. E. Knuth, hyphen"},
      {"\\textbraceleft{}x\\textbraceright{}", "{x}"},
      {"\\unknown{} x", "unknown x"},
      {"\\unknown{arg} x", "arg x"},
      {"{\\noopsort{1985a}}1985", "1985"},
      {"\\noopsort {b{c}}a\\noop", "a"},
      {"\\S 3 \\dots", "§3 …"},
  };
  // The raw input is the failure message because the table rows carry no names.
  for (const auto& [raw, plain] : cases) EXPECT_EQ(plain_text(raw), plain) << raw;
}

TEST(CiteBibtexRead, LooksLikeBibtex) {
  // Blank lines, a % comment line and indentation may all stand before the first entry, with
  // either kind of line ending.
  EXPECT_TRUE(looks_like_bibtex("\n% comment\r\n  @article{k,}"));
  // Other text ahead of the "@" makes the answer false, even though a complete entry follows.
  EXPECT_FALSE(looks_like_bibtex("Title @article{k,}"));
  EXPECT_FALSE(looks_like_bibtex("  \n% only\n"));
}

// Runs read_fields on a body that starts just inside an entry's opening brace, so every body
// passed in must bring its own closing "}". The macro table holds the month names plus "pub",
// which lets a row test expansion without an @string entry.
std::vector<std::pair<std::string, std::string>> fields_of(const std::string& body) {
  size_t at = 0;
  Macros macros = month_macros();
  macros["pub"] = "ACM";
  return read_fields(body, at, '}', macros);
}

// The wanted lists are vectors, so the order of the fields is checked as well as their values.
TEST(CiteBibtexRead, FieldValues) {
  using F = std::vector<std::pair<std::string, std::string>>;
  // Values stay raw LaTeX here: inner braces and the escaped quote survive. Field names and macro
  // names ignore case, so "month = jan, Month = JAN" ends as one month field. A repeated field
  // takes its later value and its later place: title, x, title gives x and then title "Two". "acm"
  // stays as text because the macro is called "pub"; ACM is only its value. An unquoted value ends
  // at the first blank, so "Jane Doe" keeps "Jane".
  const std::pair<const char*, F> cases[] = {
      {"title = {A {B} C}}", {{"title", "A {B} C"}}},
      {"title = \"A {\"q\"} \\\" B\"}", {{"title", "A {\"q\"} \\\" B"}}},
      {"month = jan, Month = JAN}", {{"month", "January"}}},
      {"publisher = acm}", {{"publisher", "acm"}}},
      {"publisher = pub # { Press}}", {{"publisher", "ACM Press"}}},
      {"year = 2020, note = ,}", {{"year", "2020"}, {"note", ""}}},
      {"title = {One}, x = 1, title = {Two}}", {{"x", "1"}, {"title", "Two"}}},
      {"author = Jane Doe}", {{"author", "Jane"}}},
      {"junk ; title = {T}}", {{"title", "T"}}},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(fields_of(body), want) << body;
}

// One text mixes well-formed, odd and broken entries to show that a bad one does not spoil its
// neighbours. @string, @comment and @preamble yield no entry, nor does an "@" without a brace
// behind its word, which leaves seven.
TEST(CiteBibtexRead, Entries) {
  const auto e = entries(
      "@string{jn = {Journal of Tests}}\n"
      "@comment{anything @misc{no,}}\n"
      "@preamble{\"\\newcommand{x}\"}\n"
      "@Article{key1, title={A}, journal = jn}\n"
      "@ARTICLE (key2, title = {B})\n"
      "@misc\n{k3,}\n"
      "@book{  key 4 ,title={Open\n"
      "@book{b, title = {After}}\n"
      "@strings{s, title = {S}}\n"
      "@misc{k5\n title = {line}}\n"
      "an @ sign alone, and @x without a brace");
  // Stops the test on a wrong count, since the lines below index up to e[6].
  ASSERT_EQ(e.size(), 7u);
  // The kind is lower-cased, and jn has been replaced by the text that the @string entry gave it.
  EXPECT_EQ(e[0], (BibEntry{"article", "key1", {{"title", "A"}, {"journal", "Journal of Tests"}}}));
  // An entry opened with a round bracket is closed by a round bracket, and blanks may stand before
  // it.
  EXPECT_EQ(e[1], (BibEntry{"article", "key2", {{"title", "B"}}}));
  EXPECT_EQ(e[2], (BibEntry{"misc", "k3", {}}));
  // Blanks around the key are trimmed, but the one inside it is kept.
  EXPECT_EQ(e[3].key, "key 4");
  EXPECT_EQ(e[3].fields, (Fields{{"title", "Open"}}));  // cut short at the next entry
  EXPECT_EQ(e[4].fields, (Fields{{"title", "After"}}));
  // "@strings" has to be matched as a whole word: taken for "@string" it would define a macro and
  // yield no entry.
  EXPECT_EQ(e[5].kind, "strings");
  // No comma follows this key, so the line break has to end it.
  EXPECT_EQ(e[6].key, "k5");
  // An "@" inside a value that does not start a line stays in the value.
  EXPECT_EQ(entries("@misc{k, note = {mail me @home{x}}}")[0].fields, (Fields{{"note", "mail me @home{x}"}}));
  EXPECT_TRUE(entries("").empty());
  // A string keeps its outer blanks: joined after another piece it still reads as its own word.
  EXPECT_EQ(
      entries("@string{sym = \" Symposium\"}\n@misc{k, booktitle = \"Annual ACM\" # sym # \" \"}")[0].fields,
      (Fields{{"booktitle", "Annual ACM Symposium"}}));
}

// Splitting comes before LaTeX is turned into text, because braces are what protect an "and", a
// comma or a blank from being read as a separator.
TEST(CiteBibtexRead, Names) {
  using L = std::vector<std::string>;
  EXPECT_EQ(split_names("{Barnes and Noble} and Smith, John", Split::And),
            (L{"{Barnes and Noble}", "Smith, John"}));
  // An "and" with no name behind it separates nothing and stays in the piece.
  EXPECT_EQ(split_names("A and", Split::And), (L{"A and"}));
  EXPECT_EQ(split_names("Jane Doe AND John Roe", Split::And), (L{"Jane Doe", "John Roe"}));
  // The "and" inside "Anderson" does not split, since the separator must be a whole word; extra
  // blanks around it are dropped.
  EXPECT_EQ(split_names("Anderson and  Bob", Split::And), (L{"Anderson", "Bob"}));
  EXPECT_EQ(split_names("Doe , {Jr, x},John", Split::Comma), (L{"Doe", "{Jr, x}", "John"}));
  // Two blanks in a row separate once, yet a blank at the end still produces a last, empty piece.
  EXPECT_EQ(split_names("a  {b c} d ", Split::Words), (L{"a", "{b c}", "d", ""}));

  // A person has either given and family parts or one undivided name. The unset members matter:
  // the comparison then requires the part to be absent, not merely empty.
  struct Case {
    const char* name;
    std::optional<std::string> given, family, single;
  };
  // Without a comma, the family name begins at the first lower-case word after the given names, so
  // "Pia de La Roche" splits before "de"; with no such word it is the last word. That is also why
  // "{A} and {B}", handed over unsplit, gets the family "and B". With two commas the middle part
  // joins the given name: "Doe, Jr, John" gives "John, Jr". The blank that ends a command such as
  // \ss must not count as a word break, or "Große" would fall apart.
  const Case cases[] = {
      {"{World Health Organization}", {}, {}, "World Health Organization"},
      {"{A} and {B}", "A", "and B", {}},
      {"Smith", {}, "Smith", {}},
      {"van der Berg, Jan", "Jan", "van der Berg", {}},
      {"Doe, Jr, John", "John, Jr", "Doe", {}},
      {"Pia de La Roche", "Pia", "de La Roche", {}},
      {"Mary Ann Smith", "Mary Ann", "Smith", {}},
      {"Oda van Brem", "Oda", "van Brem", {}},
      {"Jos\\'e \\'Alvarez", "José", "Álvarez", {}},
      {"Ludwig {van Beethoven}", "Ludwig", "van Beethoven", {}},
      {"Hans Gro\\ss e", "Hans", "Große", {}},
      {"Gro\\ss e, Hans", "Hans", "Große", {}},
  };
  for (const Case& c : cases) {
    const auto p = person(c.name, "author");
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->given, c.given) << c.name;
    EXPECT_EQ(p->family, c.family) << c.name;
    EXPECT_EQ(p->name, c.single) << c.name;
  }
  // "Others" stands for people left out, so it makes no person, whatever its case.
  EXPECT_FALSE(person("Others", "author"));
  EXPECT_FALSE(person("  ", "author"));
  const std::string list = "A and others and B";
  // "others" is dropped in the middle of a list too, and the name after it is still read.
  EXPECT_EQ(people(&list, "editor").size(), 2u);
  // A null pointer means the entry lacks the field, and gives an empty list.
  EXPECT_TRUE(people(nullptr, "editor").empty());
  // Commas and semicolons both separate keywords, and empty pieces between them are dropped.
  EXPECT_EQ(split_keywords("a, b;; c ,"), (L{"a", "b", "c"}));
}

// Takes text holding exactly one entry through entries and entry_record. An empty result means
// either that the count was not one or that entry_record gave nothing, so a failing check may come
// from either step.
std::optional<Reference> one(const std::string& text) {
  const auto e = entries(text);
  if (e.size() != 1) return std::nullopt;
  return entry_record(e[0]);
}

TEST(CiteBibtexRead, EntryRecords) {
  // A note alone is too little to make a record here; the same unknown kind below succeeds once it
  // has a title.
  EXPECT_FALSE(one("@misc{k, note = {x}}"));
  EXPECT_FALSE(one("@whatever{k, note = {x}}"));
  auto r = one("@whatever{k, title = {T}}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->record.type, "document");
  // Comparing the whole map also proves that no other field was added.
  EXPECT_EQ(r->record.fields, (FieldMap{{"title", "T"}, {"citationKey", "k"}}));

  // An arXiv identifier found in the journal text turns a misc entry into a preprint. The journal
  // text itself is kept, and the identifier is also written to extra.
  r = one("@misc{k, title = {T}, journal = {arXiv preprint arXiv:2101.00001}}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->record.type, "preprint");
  EXPECT_EQ(r->arxiv, "2101.00001");
  EXPECT_EQ(r->record.fields.at("publicationTitle"), "arXiv preprint arXiv:2101.00001");
  EXPECT_EQ(r->record.fields.at("extra"), "arXiv: 2101.00001");

  // The identifier does not override a definite kind: an article stays a journal article and
  // carries the identifier in extra.
  r = one("@article{k, title = {T}, eprint = {2101.00001}, archiveprefix = {arXiv}}");
  EXPECT_EQ(r->record.type, "journalArticle");
  EXPECT_EQ(r->record.fields.at("extra"), "arXiv: 2101.00001");
  EXPECT_EQ(one("@article{k, title = {T}, entrysubtype = {magazine}}")->record.type, "magazineArticle");
  r = one("@misc{k, title = {T}, type = {Blog Post}}");
  EXPECT_EQ(r->record.type, "blogPost");
  // The type text was used up in choosing blogPost, so it must not be repeated as a field.
  EXPECT_FALSE(r->record.fields.contains("websiteType"));

  r = one("@phdthesis{k, title = {T}, school = {S}}");
  EXPECT_EQ(r->record.type, "thesis");
  EXPECT_EQ(r->record.fields.at("university"), "S");
  // No type field is given, so this wording comes from the entry kind.
  EXPECT_EQ(r->record.fields.at("thesisType"), "PhD thesis");
  EXPECT_EQ(r->venue, "S");

  r = one("@online{k, title = {T}, howpublished = {https://x.org}}");
  EXPECT_EQ(r->record.fields.at("url"), "https://x.org");
  r = one("@online{k, title = {T}, url = {https://a.org}, howpublished = {https://x.org}}");
  EXPECT_EQ(r->record.fields.at("url"), "https://a.org");
  // Title, url and citationKey make three: the howpublished address is dropped once a url is
  // there.
  EXPECT_EQ(r->record.fields.size(), 3u);

  // A month that cannot be read, such as 13 or "Spring", is left out and the year alone remains.
  // Readable months and days are padded to two digits, so jan and 5 give 2020-01-05.
  EXPECT_EQ(one("@book{k, title = {T}, year = 1999, month = 13}")->record.fields.at("date"), "1999");
  EXPECT_EQ(one("@book{k, title = {T}, year = 1999, month = {June}}")->record.fields.at("date"), "1999-06");
  EXPECT_EQ(one("@book{k, title = {T}, year = 2020, month = jan, day = 5}")->record.fields.at("date"),
            "2020-01-05");
  EXPECT_EQ(one("@book{k, title = {T}, year = 2020, month = {Spring}}")->record.fields.at("date"), "2020");

  r = one("@inproceedings{k, title = {T}, booktitle = {B}, pages = {1 -- 9}}");
  EXPECT_EQ(r->record.fields.at("proceedingsTitle"), "B");
  EXPECT_EQ(r->record.fields.at("pages"), "1-9");

  r = one("@article{k, title = {T}, author = {Oda van Brem and Others}}");
  ASSERT_EQ(r->record.people.size(), 1u);
  EXPECT_EQ(r->record.people[0], (Person{"author", "Oda", "van Brem", {}}));
  EXPECT_FALSE(one("@article{, title = {T}}")->record.fields.contains("citationKey"));

  // Roles depend on the record type: the author of a video becomes its director. The DOI loses its
  // resolver address but keeps the case of its "X".
  r =
      one("@video{k, title = {V}, author = {Ann Lee}, doi = {https://doi.org/10.1/X}, keywords = {a; b},"
          "editora = {Q}}");
  EXPECT_EQ(r->record.type, "videoRecording");
  EXPECT_EQ(r->record.people[0].role, "director");
  EXPECT_EQ(r->record.people[1].role, "contributor");
  EXPECT_EQ(r->record.fields.at("DOI"), "10.1/X");
  EXPECT_EQ(r->record.tags, (std::vector<std::string>{"a", "b"}));

  r = one("@letter{k, author = {A}, collaborator = {Lee}, note = {Letter to Lee. Kept.}}");
  EXPECT_EQ(r->record.people[1].role, "recipient");
  // "Letter to Lee." only describes the letter, so it is removed from the note and the remainder
  // goes to extra without its full stop.
  EXPECT_EQ(r->record.fields.at("extra"), "Kept");

  r = one("@jurisdiction{k, title = {Roe}, journal = {U.S.}, institution = {Court}}");
  EXPECT_EQ(r->record.fields,
            (FieldMap{{"caseName", "Roe"}, {"reporter", "U.S."}, {"court", "Court"}, {"citationKey", "k"}}));
}

TEST(CiteBibtexRead, Identifiers) {
  // A version counts only when digits follow the "v": "v2x" keeps "v2", and a bare "v" is dropped.
  EXPECT_EQ(arxiv_id_prefix(U"2101.00001v2x"), "2101.00001v2");
  EXPECT_EQ(arxiv_id_prefix(U"2101.0001v"), "2101.0001");
  EXPECT_EQ(arxiv_id_prefix(U"hep-th/9901001"), "hep-th/9901001");
  // The older form needs seven digits after the slash, and this has six.
  EXPECT_EQ(arxiv_id_prefix(U"hep-th/990100"), std::nullopt);
  EXPECT_EQ(arxiv_in_text("arXiv preprint arXiv:2101.00001"), "2101.00001");
  EXPECT_EQ(arxiv_in_text("ARXIV:  hep-th/9901001 and more"), "hep-th/9901001");
  EXPECT_EQ(arxiv_in_text("https://arxiv.org/abs/2101.00001v3"), "2101.00001v3");
  // The search goes on after an "arxiv:" that no identifier follows.
  EXPECT_EQ(arxiv_in_text("arxiv: none, arxiv:2101.00002"), "2101.00002");
  EXPECT_EQ(clean_doi("HTTPS://DX.DOI.ORG/10.1/a"), "10.1/a");
  EXPECT_EQ(clean_doi("doi:  10.1/a"), "10.1/a");
  // Only the DOI resolver's own address or a "doi:" label is stripped; another host's address is
  // left whole.
  EXPECT_EQ(clean_doi("https://example.org/10.1/a"), "https://example.org/10.1/a");
}

}  // namespace cite_bibtex_read_test
}  // namespace core::cite::bibtex_read
