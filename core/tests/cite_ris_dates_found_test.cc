// Date parts, RIS reading, and the papers found in pasted text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/dates.h"
#include "core/cite/found.h"
#include "core/cite/ris.h"

namespace core::cite {
namespace cite_ris_dates_found_test {

using Parts = std::optional<std::vector<int32_t>>;

// dates::parts answers year, then month, then day, and stops at the first part it can't read, so
// the vector holds one to three numbers or there is no answer at all. A text that opens with
// digits is read as a numeric date; otherwise a year is looked for among the words.
TEST(CiteDates, Parts) {
  // Numeric parts are not range checked: "2020-13-45" keeps 13 and 45, so a caller that needs a
  // real calendar day must check it. Worded dates are stricter: "Feb 30" keeps its day, "Feb 32"
  // loses it, and "5th" is no day because it is not a bare number. A month needs a whole name or a
  // short form such as "Sept", so "ma", "mayday" and "marches" leave just the year. A worded year
  // of 1450 or 2100 is refused, while the leading number "0042" passes as 42.
  const std::pair<const char*, Parts> cases[] = {
      {"1999", {{1999}}},
      {"1999-7", {{1999, 7}}},
      {"1999-07-", {{1999, 7}}},
      {"1999/07/4", {{1999, 7, 4}}},
      {"  2001-02-03  ", {{2001, 2, 3}}},
      {"2020-13-45", {{2020, 13, 45}}},
      {"2020-00", {{2020, 0}}},
      {"2020 May 5", {{2020}}},
      {"2020-05-17T10:00:00Z", {{2020, 5, 17}}},
      {"0042", {{42}}},
      {"Published 3 Feb 2010", {{2010, 2, 3}}},
      {"Feb 30 2010", {{2010, 2, 30}}},
      {"Feb 32 2010", {{2010, 2}}},
      {"2099 June", {{2099}}},
      {"June 2100", std::nullopt},
      {"March 2020", {{2020, 3}}},
      {"15 Mar. 2020", {{2020, 3, 15}}},
      {"March 5, 2020", {{2020, 3, 5}}},
      {"March 5th, 2020", {{2020, 3}}},
      {"Spring 2021", {{2021}}},
      {"Sept 2021", {{2021, 9}}},
      {"the ma mayday marches 2021", {{2021}}},
      {"circa 1450", std::nullopt},
      {"n.d.", std::nullopt},
      {"", std::nullopt},
      {"1984/1986", {{1984}}},
      {"1984-1986", {{1984}}},
      {"2020-03-01/2020-04-15", {{2020, 3, 1}}},
      {"1984/", {{1984}}},
      {"19845", {{1984}}},
  };
  // The input text is added to each failure, since a mismatch would otherwise not tell which row
  // of the table broke.
  for (const auto& [text, parts] : cases) EXPECT_EQ(dates::parts(text), parts) << text;
  // The end of a range: two numeric dates and nothing else.
  const std::pair<const char*, Parts> ends[] = {
      {"1984/1986", {{1986}}},      {"1984--1986", {{1986}}},
      {"1984\u20131986", {{1986}}}, {"2020-03-01/2020-04", {{2020, 4}}},
      {"1984/", std::nullopt},      {"1984/1986 or so", std::nullopt},
      {"2020-03", std::nullopt},    {"March 1984/1986", std::nullopt},
  };
  // Both sides must be numeric and nothing may follow, so "March 1984/1986" and "1984/1986 or so"
  // have no end. "2020-03" has none either: its dash joins a year to a month. A slash, a double
  // hyphen or an en dash can part the two dates.
  for (const auto& [text, parts] : ends) EXPECT_EQ(dates::range_end(text), parts) << text;
}

TEST(CiteRis, Recognised) {
  // Detection skips a byte order mark, blank lines and indentation, then wants the type line
  // first. One or two spaces may stand before the dash but not three, and the value must be a
  // single word, with trailing blanks allowed.
  const std::pair<const char*, bool> cases[] = {
      {"\xEF\xBB\xBF\n\n  TY  - JOUR\nER  -", true},
      {"TY - BOOK  \t", true},
      {"TY  - JOUR x", false},
      {"TY   - JOUR", false},
      {"TY  -", false},
      {"TY  - ", false},
      {"% TY  - JOUR", false},
      {"@article{k,}", false},
      {"", false},
  };
  for (const auto& [text, yes] : cases) EXPECT_EQ(ris::is_ris(text), yes) << text;
}

TEST(CiteRis, Entries) {
  using ris::RisEntry;
  // One input covers the ways a record can begin and end. ER closes the first, and "ignored" then
  // belongs to no record. The doubled TY BOOK yields one entry, not two. A new TY closes the book
  // without an ER, and the end of the text closes the chapter.
  const auto e = ris::records(
      "\xEF\xBB\xBFTY  - JOUR\r\nAU  - Doe, Jane\r\nAB  - first\r\n  second  \r\nER  -\r\n"
      "ignored\nTY  - BOOK\nTY  - BOOK\nTI  - A\nsecond\nty  - x\n"
      "TY  - CHAP\nTI  - B\n");
  // This must be an ASSERT, because the lines below index the vector and would read past its end
  // if fewer records came back.
  ASSERT_EQ(e.size(), 3u);
  // A line without a tag continues the value above it: it is trimmed and joined with a line break,
  // and the CR of each CRLF is gone.
  EXPECT_EQ(e[0], (RisEntry{{"TY", "JOUR"}, {"AU", "Doe, Jane"}, {"AB", "first\nsecond"}}));
  // Tags are upper case, so "ty  - x" is taken as more title text and not as the start of another
  // record.
  EXPECT_EQ(e[1], (RisEntry{{"TY", "BOOK"}, {"TI", "A\nsecond\nty  - x"}}));
  EXPECT_EQ(e[2], (RisEntry{{"TY", "CHAP"}, {"TI", "B"}}));
  EXPECT_TRUE(ris::records("TY  - JOUR\nmore\nER  -").size() == 1);
  // A loose line straight after TY is dropped. Were it joined on like other continuations, the
  // type would become "JOUR\nmore" and match no known code.
  EXPECT_EQ(ris::records("TY  - JOUR\nmore\nER  -")[0], (RisEntry{{"TY", "JOUR"}}));
}

// Parses text that must hold exactly one record. An empty answer can mean a wrong number of
// records or a record that ris::read refused, so a test that expects nullopt can't tell the two
// apart. The string beside the record is its citation key, empty when there is no ID line.
std::optional<std::pair<Record, std::string>> read(const std::string& text) {
  const auto e = ris::records(text);
  if (e.size() != 1) return std::nullopt;
  return ris::read(e[0]);
}

TEST(CiteRis, Records) {
  auto r = read("TY  - JOUR\nAU  - Doe, Jane\nER  -");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.type, "journalArticle");
  EXPECT_EQ(r->first.people, (std::vector<Person>{{"author", "Jane", "Doe", {}}}));
  EXPECT_EQ(r->second, "");
  // A type and a keyword alone are too little to make a record, though a type with an ID is
  // enough, as a later check in this test shows.
  EXPECT_FALSE(read("TY  - JOUR\nKW  - tag\nER  -"));

  // Wraps the given lines in a journal article and looks up one field. It answers nullopt for an
  // unread record as well as for a missing field, so a check for a missing field needs lines that
  // surely make a record.
  const auto field = [](const std::string& lines, const char* name) -> std::optional<std::string> {
    auto rec = read("TY  - JOUR\n" + lines + "\nER  -");
    if (!rec) return std::nullopt;
    auto v = rec->first.field(name);
    // The value is copied into a string of its own because rec is local and is gone once the
    // lambda returns.
    return v ? std::optional<std::string>(*v) : std::nullopt;
  };
  EXPECT_EQ(field("SP  - 123\nEP  - 130", "pages"), "123-130");
  // A start page that already holds a range wins, and EP is ignored; joining them would give
  // "123-130-999". Equal start and end pages collapse to one number, as the next check shows.
  EXPECT_EQ(field("SP  - 123-130\nEP  - 999", "pages"), "123-130");
  EXPECT_EQ(field("SP  - 5\nEP  - 5", "pages"), "5");
  // EP without SP gives no pages. The title is there so that the record itself is read and the
  // nullopt speaks of the field.
  EXPECT_EQ(field("EP  - 5\nTI  - t", "pages"), std::nullopt);
  // DA decides over PY: the month survives although PY gives the bare year.
  EXPECT_EQ(field("DA  - 2020/03//\nPY  - 2020", "date"), "2020-03");
  EXPECT_EQ(field("Y2  - 2021/05/04/10:30", "accessDate"), "2021-05-04");
  EXPECT_EQ(field("M3  - 10.1000/xyz", "DOI"), "10.1000/xyz");
  // M3 serves as the DOI when it looks like one, but DO wins even when it comes later, and its
  // "doi:" prefix is taken off.
  EXPECT_EQ(field("M3  - 10.1000/xyz\nDO  - doi:10.2/a", "DOI"), "10.2/a");
  EXPECT_EQ(field("M1  - 7", "issue"), "7");
  // Once IS has filled the issue, M1 has no field left and goes to extra with M2 and the notes,
  // one per line. "Random" names no field, so that note stays whole, label included.
  EXPECT_EQ(field("M1  - 7\nIS  - 2\nM2  - two\nN1  - Random: text\nN1  - no colon", "extra"),
            "7\ntwo\nRandom: text\nno colon");
  EXPECT_EQ(field("N1  - Publisher: Acme", "publisher"), "Acme");
  // A labelled note fills a field that is still empty; it does not replace what a proper tag has
  // set.
  EXPECT_EQ(field("PB  - First\nN1  - Publisher: Acme", "publisher"), "First");
  EXPECT_EQ(field("AB  - line one\n  line two", "abstractNote"), "line one\nline two");
  // Titles are single line, so the break becomes a space, while the abstract above keeps its own.
  EXPECT_EQ(field("TI  - A\nsecond", "title"), "A second");
  EXPECT_EQ(field("ID  - smith2020", "citationKey"), "smith2020");
  EXPECT_EQ(read("TY  - JOUR\nID  - smith2020\nER  -")->second, "smith2020");

  // The same SP tag lands in a different field by type: a page count for a book, the first page
  // for a case.
  EXPECT_EQ(read("TY  - BOOK\nSP  - 320\nER  -")->first.fields.at("numPages"), "320");
  EXPECT_EQ(read("TY  - CASE\nSP  - 12\nER  -")->first.fields.at("firstPage"), "12");
  // Several item types share the ICOMM code, so the "Item Type" note decides which one comes back.
  EXPECT_EQ(read("TY  - ICOMM\nN1  - Item Type: Forum Post\nTI  - t\nER  -")->first.type, "forumPost");
  const auto book = read("TY  - BOOK\nN1  - Series Editor: Roe, Ann\nER  -")->first;
  EXPECT_EQ(book.people, (std::vector<Person>{{"seriesEditor", "Ann", "Roe", {}}}));
  EXPECT_EQ(read("TY  - JOUR\nA2  - Roe, Ann\nER  -")->first.people[0].role, "editor");
  // A2 depends on the type too: an editor for an article, a contributor for a thesis.
  EXPECT_EQ(read("TY  - THES\nA2  - Roe, Ann\nER  -")->first.people[0].role, "contributor");
  EXPECT_EQ(read("TY  - jour\nTI  - t\nER  -")->first.type, "journalArticle");
  EXPECT_EQ(read("TY  - XYZ\nTI  - t\nER  -")->first.type, "document");
  EXPECT_EQ(read("TY  - VIDEO\nAU  - Lee, A\nER  -")->first.people[0].role, "director");
}

TEST(CiteRis, Tables) {
  // A target with "@" in front is a person's role, and one without is a field name. No target
  // means the tag has no fixed place for that type. M1 has none for an article, so its use as an
  // issue in the Records test is not this function's answer.
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"CY", "conferencePaper", std::nullopt}, {"CY", "book", "place"},
      {"C1", "conferencePaper", "place"},      {"A4", "case", "@counsel"},
      {"A4", "film", "@contributor"},          {"A4", "book", "@translator"},
      {"M1", "journalArticle", std::nullopt},  {"PB", "film", "distributor"},
      {"PB", "report", "institution"},         {"PB", "case", "court"},
      {"PB", "artwork", std::nullopt},         {"XX", "book", std::nullopt},
      {"IS", "dataset", std::nullopt},         {"TI", "email", "subject"},
  };
  for (const auto& [tag, type, target] : cases)
    EXPECT_EQ(ris::field(tag, type), target) << tag << " " << type;

  // Parts are kept from the left until one fails: "2020//15/" loses its day because the month is
  // empty, and "2020/40/1" loses both month and day. Text with a year passes through unchanged,
  // and text without one gives no date.
  const std::pair<const char*, std::optional<std::string>> dates[] = {
      {"2020/03/15/", "2020-03-15"}, {"2020/3//", "2020-03"},  {"2020", "2020"},
      {"March 2020", "March 2020"},  {"spring", std::nullopt}, {"2021/13/", "2021-13"},
      {"2020//15/", "2020"},         {"2020/40/1", "2020"},
  };
  for (const auto& [text, date] : dates) EXPECT_EQ(ris::read_date(text), date) << text;

  // The split is at the first comma alone, so a suffix stays with the given name. If nothing
  // stands between the first comma and the next, the person gets a single name, and an empty
  // family name gives no person.
  EXPECT_EQ(ris::read_person("Smith, John, Jr.", "author"), (Person{"author", "John, Jr.", "Smith", {}}));
  EXPECT_EQ(ris::read_person("Plato", "author"), Person::named("author", "Plato"));
  EXPECT_EQ(ris::read_person("Smith,", "author"), Person::named("author", "Smith"));
  EXPECT_EQ(ris::read_person("Smith, , John", "author"), Person::named("author", "Smith"));
  EXPECT_EQ(ris::read_person(" , John", "author"), std::nullopt);
}

TEST(CiteRis, LineHelpers) {
  ris::RisEntry lines;
  // The last argument says whether line breaks may stay. A blank value adds no line. With false,
  // CR and LF each become a space, hence the two spaces in "a  b". Even with true, a break is
  // turned into a space when the next line looks like a tag, as "ER  - x" would end the record
  // when read back.
  ris::push_line(lines, "AB", "  ", true);
  ris::push_line(lines, "AB", "line one\nER  - x", true);
  ris::push_line(lines, "AB", "a\nb", true);
  ris::push_line(lines, "AB", "a\r\nb", false);
  EXPECT_EQ(lines, (ris::RisEntry{{"AB", "line one ER  - x"}, {"AB", "a\nb"}, {"AB", "a  b"}}));
  const ris::RisEntry notes = {{"N1", ""}, {"N1", "x\r\ny"}, {"N2", "z"}};
  // The empty first N1 is passed over here, and it adds no line below. Notes are split at LF
  // alone, which leaves the CR on "x".
  EXPECT_EQ(ris::first_value(notes, "N1"), "x\r\ny");
  EXPECT_EQ(ris::note_lines(ris::values_of(notes, {"N1"})), (std::vector<std::string>{"x\r", "y"}));
}

TEST(CiteFound, LinksInOne) {
  using L = std::vector<std::string>;
  // DOIs are matched without regard to case and the first spelling is kept. Any DOI outranks an
  // arXiv id, except that a 10.48550 DOI is itself turned into an arXiv link. Versions such as v3
  // are dropped. The registrant needs at least four digits but fewer than ten, and no letter may
  // touch the "10." from the left.
  const std::pair<const char*, L> cases[] = {
      {"See 10.1234/ABC and 10.1234/abc again", {"https://doi.org/10.1234/ABC"}},
      {"10.1234/x with arXiv:2101.01234", {"https://doi.org/10.1234/x"}},
      {"only arXiv:2101.01234", {"https://arxiv.org/abs/2101.01234"}},
      {"See 10.1234/abc.def).", {"https://doi.org/10.1234/abc.def"}},
      {"x10.1234/abc", {}},
      {"10.123/abc", {}},
      {"10.1234567890/abc", {}},
      {"10.1234/)", {"https://doi.org/10.1234/"}},
      {"10.1234/ x", {}},
      {"arXiv: 2101.01234v3", {"https://arxiv.org/abs/2101.01234"}},
      {"arXiv:2101.01234v", {"https://arxiv.org/abs/2101.01234"}},
      {"10.48550/arXiv.2101.01234", {"https://arxiv.org/abs/2101.01234"}},
      {"https://arxiv.org/pdf/math.GT/0309136 and arxiv:hep-th/9901001v2",
       {"https://arxiv.org/abs/math.GT/0309136", "https://arxiv.org/abs/hep-th/9901001"}},
      {"doi 10.1000/a\"b 10.1000/é[1]", {"https://doi.org/10.1000/a", "https://doi.org/10.1000/%C3%A9%5B1"}},
      {"nothing here", {}},
  };
  // Closing punctuation is trimmed after the match, so "10.1234/)" still counts and ends at the
  // slash, while "10.1234/ x" has nothing after the slash and is no DOI. Non-ASCII letters are
  // percent-encoded as UTF-8 bytes.
  for (const auto& [text, want] : cases) EXPECT_EQ(found::links_in_one(text), want) << text;
}

TEST(CiteFound, References) {
  using L = std::vector<std::string>;
  EXPECT_EQ(found::links("10.1234/abc"), std::nullopt);
  // Text is taken as references when each has a year and a link. One bare DOI is not enough, and
  // in the next check a single line without a link makes the whole answer nullopt rather than a
  // shorter list.
  EXPECT_EQ(found::links("A (2001) 10.1000/a\nB (2002) 10.1000/b\r\nC (2003) 10.1000/c"),
            (L{"https://doi.org/10.1000/a", "https://doi.org/10.1000/b", "https://doi.org/10.1000/c"}));
  EXPECT_EQ(found::links("A (2001) 10.1000/a\nB (2002)\nC (2003) 10.1000/c"), std::nullopt);
  // A reference may be spread over lines: no line here has both a year and a link, but together
  // they make one.
  EXPECT_EQ(found::links("Doe, J.\nA paper (2001).\n10.1000/a"), (L{"https://doi.org/10.1000/a"}));
  EXPECT_EQ(found::links("   "), std::nullopt);

  // A year runs from 1800 to 2099 and must stand free of other digits and letters: "(2021)"
  // counts, "12021" and "2021a" don't.
  const std::pair<const char*, bool> years[] = {{"(2021)", true}, {"1999-2000", true}, {"12021", false},
                                                {"2100", false},  {"1799", false},     {"2021a", false},
                                                {"1800", true},   {"x", false}};
  for (const auto& [text, yes] : years) EXPECT_EQ(found::has_year(text), yes) << text;

  EXPECT_EQ(found::kept_query_pieces({"utm_source=x", "id=3", "ref", "REF=1", ""}),
            (std::vector<std::string_view>{"id=3", "REF=1"}));
  // CR and LF each end a piece, so a CRLF leaves an empty piece between its neighbours.
  EXPECT_EQ(found::trimmed_pieces(" a \r\n\tb"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(found::chars_through(U"abcé", 100), "abcé");
  // The number is not a plain length: 1 still yields nine of the ten characters. Past the end of
  // the text, as with 100 above, the whole text comes back as UTF-8.
  EXPECT_EQ(found::chars_through(U"0123456789", 1), "012345678");
}

}  // namespace cite_ris_dates_found_test
}  // namespace core::cite
