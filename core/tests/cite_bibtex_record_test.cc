// BibTeX and BibLaTeX entries made from records: entry types, people, containers, trailing fields,
// the note, the entry text and unique keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/cite/bibtex_record.h"

#include "core/cite/bibtex_read.h"

namespace core::cite::bibtex {
namespace cite_bibtex_record_test {

// Fills Record by position, leaving its last four members empty. If the members of Record are
// reordered, this line must follow.
Record make(std::string type, FieldMap fields, std::vector<Person> people = {},
            std::vector<std::string> tags = {}) {
  return {std::move(type), std::move(fields), std::move(people), std::move(tags), {}, {}, {}, {}};
}

// Returns the first field of that name. An absent field gives no value, which the tests tell apart
// from a field that is present but empty.
std::optional<std::string> get(const KindFields& e, std::string_view name) {
  for (const auto& [n, v] : e.fields) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// Each record goes through from_record twice, and the third argument selects BibLaTeX. The subtype
// is checked only there.
TEST(CiteBibtexRecord, KindsByDialect) {
  struct Case {
    Record record;
    std::string bibtex, biblatex;
    std::optional<std::string> subtype;  // BibLaTeX entrysubtype
  };
  const Person ed{"editor", "Ann", "Ed", {}};
  // A book with editors and no author is a "collection" in BibLaTeX but remains a "book" in
  // BibTeX. BibTeX picks between two thesis kinds by the wording of thesisType and falls back to
  // phdthesis when there is none. A type without a kind of its own becomes misc, with its name
  // kept as subtype. Entries 0, 1 and 10 are used again by index below, so new rows belong at the
  // end.
  const std::vector<Case> cases = {
      {make("book", {{"title", "B"}}, {ed, {"editor", "Bo", "Fa", {}}}), "book", "collection", std::nullopt},
      {make("thesis", {{"thesisType", "Master's Thesis"}}), "mastersthesis", "thesis", std::nullopt},
      {make("thesis", {{"thesisType", "PhD dissertation"}}), "phdthesis", "thesis", std::nullopt},
      {make("thesis", {}), "phdthesis", "thesis", std::nullopt},
      {make("blogPost", {}), "misc", "online", "blogPost"},
      {make("newspaperArticle", {}), "article", "article", "newspaper"},
      {make("journalArticle", {}), "article", "article", std::nullopt},
      {make("encyclopediaArticle", {}), "incollection", "inreference", std::nullopt},
      {make("presentation", {}), "misc", "unpublished", "presentation"},
      {make("podcast", {}), "misc", "audio", "podcast"},
      {make("email", {}), "misc", "letter", "email"},
      {make("unknownType", {}), "misc", "misc", "unknownType"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.type);
    EXPECT_EQ(from_record(c.record, std::nullopt, false, false).kind, c.bibtex);
    const KindFields lx = from_record(c.record, std::nullopt, true, false);
    EXPECT_EQ(lx.kind, c.biblatex);
    EXPECT_EQ(get(lx, "entrysubtype"), c.subtype);
  }
  const Record book = cases[0].record;
  EXPECT_EQ(get(from_record(book, std::nullopt, false, false), "editor"), "Ed, Ann and Fa, Bo");
  // BibLaTeX has one thesis kind, so the exact wording must survive in the type field.
  EXPECT_EQ(get(from_record(cases[1].record, std::nullopt, true, false), "type"), "Master's Thesis");
  EXPECT_EQ(get(from_record(cases[10].record, std::nullopt, true, false), "type"), "E-mail");
}

TEST(CiteBibtexRecord, FieldsInOrder) {
  // Holds rival and partly redundant values on purpose: both an issue and a number, a date with a
  // day, an access time, and an extra text whose first line is a citation key.
  const Record article = make(
      "journalArticle",
      {{"title", "Deep Nets"},
       {"publicationTitle", "Nature & Co"},
       {"date", "2021-03-05"},
       {"issue", "3"},
       {"number", "7"},
       {"pages", "10-20"},
       {"DOI", "10.1/a_b"},
       {"accessDate", "2022-01-02 10:00:00"},
       {"extra", "Citation Key: smith2020\ntex.note: x"}},
      {{"author", "John", "Smith", {}}, {"translator", "Tia", "Tr", {}}, {"reviewedAuthor", "Rev", "Ra", {}}},
      {"ml", "ai"});
  const KindFields bib = from_record(article, std::nullopt, false, false);
  // The list fixes the order as well as the values. Issue 3 wins over number 7, the date splits
  // into year and month without its day, and the access time is cut to a date. The ampersand in
  // the journal is escaped while the underscore in the DOI is left alone. The citation key line
  // does not reach the note.
  const BibFields want = {{"title", "Deep {Nets}"},
                          {"author", "Smith, John"},
                          {"translator", "Tr, Tia"},
                          {"collaborator", "Ra, Rev"},
                          {"journal", "Nature \\& Co"},
                          {"number", "3"},
                          {"pages", "10--20"},
                          {"year", "2021"},
                          {"month", "mar"},
                          {"doi", "10.1/a_b"},
                          {"urldate", "2022-01-02"},
                          {"keywords", "ml, ai"},
                          {"note", "tex.note: x"}};
  EXPECT_EQ(bib.fields, want);
  // The second argument supplies a url that the record itself lacks.
  const KindFields lx = from_record(article, "https://x.org", true, true);
  EXPECT_EQ(get(lx, "date"), "2021-03-05");
  EXPECT_EQ(get(lx, "year"), std::nullopt);
  EXPECT_EQ(get(lx, "journaltitle"), "Nature \\& Co");
  EXPECT_EQ(get(lx, "url"), "https://x.org");
  // BibLaTeX puts the reviewed author in editora and names the role in editoratype, where BibTeX
  // used a collaborator field.
  EXPECT_EQ(get(lx, "editora"), "Ra, Rev");
  EXPECT_EQ(get(lx, "editoratype"), "collaborator");
  // With the last argument true the title comes without the braces that guard its capitals.
  EXPECT_EQ(get(lx, "title"), "Deep Nets");

  // A case keeps volume, number and pages out of BibTeX and names its venue instead.
  const Record lawcase = make("case", {{"caseName", "Roe"},
                                       {"reporter", "U.S."},
                                       {"reporterVolume", "410"},
                                       {"firstPage", "113"},
                                       {"docketNumber", "70-18"}});
  const KindFields c = from_record(lawcase, std::nullopt, false, false);
  EXPECT_EQ(c.kind, "misc");
  EXPECT_EQ(get(c, "volume"), std::nullopt);
  EXPECT_EQ(get(c, "pages"), std::nullopt);
  EXPECT_EQ(get(c, "number"), std::nullopt);
  // The parts kept out of their own fields are joined here: volume 410, reporter, first page 113,
  // then the docket number after a comma.
  EXPECT_EQ(get(c, "howpublished"), "410 U.S. 113, 70-18");
  EXPECT_EQ(get(c, "type"), "Case");
  // Its title is its case name, so the note does not repeat it.
  EXPECT_EQ(get(c, "title"), protect("Roe", false));
  EXPECT_EQ(get(c, "note"), std::nullopt);

  // A preprint: no number or publisher; its repository is where it was published.
  const Record preprint = make("preprint", {{"title", "P"},
                                            {"repository", "arXiv"},
                                            {"number", "9"},
                                            {"publisher", "Cornell"},
                                            {"extra", "arXiv: 2101.1"}});
  const KindFields pb = from_record(preprint, std::nullopt, false, false);
  EXPECT_EQ(get(pb, "howpublished"), "arXiv");
  EXPECT_EQ(get(pb, "number"), std::nullopt);
  EXPECT_EQ(get(pb, "publisher"), std::nullopt);
  EXPECT_EQ(get(pb, "note"), "arXiv: 2101.1");
  // A false fifth argument leaves the arXiv line out of the note; the call without that argument
  // kept it.
  EXPECT_EQ(get(from_record(preprint, std::nullopt, false, false, false), "note"), std::nullopt);
  const KindFields pl = from_record(preprint, std::nullopt, true, false);
  EXPECT_EQ(get(pl, "titleaddon"), "arXiv");
  EXPECT_EQ(get(pl, "publisher"), std::nullopt);

  // An untitled letter's note is its description without brackets.
  const Record letter = make("letter", {}, {{"author", "A", "B", {}}, {"recipient", "C", "Lee", {}}});
  const auto n = get(from_record(letter, std::nullopt, false, false), "note");
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->starts_with("[") || n->ends_with("]"));
}

TEST(CiteBibtexRecord, EntryTextAndKeys) {
  EXPECT_EQ(entry_text("misc", "doe2021web", {{"title", "A Web Page"}, {"url", "u"}}),
            "@misc{doe2021web,\n  title = {A Web Page},\n  url = {u}\n}");
  // A month abbreviation is written bare so that BibTeX reads it as a macro, while any other text,
  // even "January", goes in braces.
  EXPECT_EQ(entry_text("misc", "k", {{"month", "jan"}, {"month", "January"}}),
            "@misc{k,\n  month = jan,\n  month = {January}\n}");
  // With no fields the comma after the key and both line breaks remain, which gives an empty line.
  EXPECT_EQ(entry_text("misc", "k", {}), "@misc{k,\n\n}");
  std::set<std::string> used;
  std::vector<std::string> keys;
  // unique_key adds each result to the set, so every call sees the earlier keys. The second use
  // gets "b" and the 26th gets "z"; with the letters used up, the 27th gets its number.
  for (int i = 0; i < 27; ++i) keys.push_back(unique_key("smith2020deep", used));
  EXPECT_EQ(keys[0], "smith2020deep");
  EXPECT_EQ(keys[1], "smith2020deepb");
  EXPECT_EQ(keys[2], "smith2020deepc");
  EXPECT_EQ(keys[25], "smith2020deepz");
  EXPECT_EQ(keys[26], "smith2020deep27");
  // Remembering the suffixes handed out per base gives the same keys, around keys taken before
  // and keys of other bases that look like suffixed ones.
  std::set<std::string> plain{"kc", "x"}, remembered = plain;
  SuffixesTaken taken;
  // Both versions run side by side on equal sets. "kc" is taken beforehand, so the run of suffixes
  // for "k" has to pass over it, and "kb" is asked for as a base after it has been handed out as a
  // suffixed key.
  for (const char* base : {"k", "k", "x", "k", "kb", "k", "x", "k"}) {
    EXPECT_EQ(unique_key(base, remembered, &taken), unique_key(base, plain)) << base;
  }
  // Equal sets at the end show that both versions also record the same keys.
  EXPECT_EQ(remembered, plain);
  // BibTeX reads keys without case: "Tib" after "TIB" would be a repeated entry.
  std::set<std::string> cased;
  EXPECT_EQ(unique_key("TIB", cased), "TIB");
  EXPECT_EQ(unique_key("Tib", cased), "Tibb");
  // Clashes with "Tibb" when case is ignored, so it is suffixed too; the key returned keeps the
  // case it was asked for in.
  EXPECT_EQ(unique_key("tibB", cased), "tibBb");
}

}  // namespace cite_bibtex_record_test
}  // namespace core::cite::bibtex

namespace core::cite::bibtex {
namespace cite_bibtex_record_test {

// Whatever a record holds, its entry reads back as one entry and leaves later entries whole, and
// the main fields come back.
TEST(CiteBibtexRecord, ReadBack) {
  // The values contain what could break an entry: a lone brace, a stray backslash, and line breaks
  // followed by text that looks like a new entry.
  const Record r = make("journalArticle",
                        {{"title", "A lone { brace \\ and 50% of #1"},
                         {"publicationTitle", "J"},
                         {"date", "2021-03-05"},
                         {"pages", "3-9"},
                         {"DOI", "10.1/{x}"},
                         {"url", "https://x.org/a}\n@misc{evil,"},
                         {"extra", "line\n@misc{evil2,"}},
                        {{"author", "Jane", "Doe", {}}, {"author", {}, {}, "ACME {Corp"}});
  for (bool biblatex : {false, true}) {
    const KindFields made = from_record(r, std::nullopt, biblatex, false);
    // The plain entry appended here shows whether the first one closes where it should.
    const std::string text = entry_text(made.kind, "k", made.fields) + "\n\n@misc{after,\n  title = {T}\n}\n";
    // More than two entries would mean that text inside a value had started one; fewer would mean
    // that the first entry had swallowed the second.
    EXPECT_EQ(bibtex_read::entries(text).size(), 2u) << text;
    const auto refs = bibtex_read::references(text);
    ASSERT_EQ(refs.size(), 2u) << text;
    const Record& back = refs[0].record;
    EXPECT_EQ(back.type, "journalArticle");
    // The lone brace comes back as \textbraceleft{} reads; BibTeX keeps no day.
    EXPECT_EQ(back.field("title"), "A lone { brace \\ and 50% of #1");
    EXPECT_EQ(back.field("date"), biblatex ? "2021-03-05" : "2021-03");
    EXPECT_EQ(back.field("pages"), "3-9");
    // Braces in a DOI are written percent-encoded and are not turned back on reading.
    EXPECT_EQ(back.field("DOI"), "10.1/%7Bx%7D");
    // The organisation's name has an unclosed brace of its own, which must not merge it with the
    // author before it or split it.
    ASSERT_EQ(back.people.size(), 2u);
    EXPECT_EQ(back.people[0].family, "Doe");
    EXPECT_EQ(refs[1].record.field("title"), "T");
  }
}

}  // namespace cite_bibtex_record_test
}  // namespace core::cite::bibtex
