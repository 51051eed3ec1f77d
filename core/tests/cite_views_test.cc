// What is shown of a record: titles, people, years, venues, fields, details and its extra lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/views.h"

namespace core::cite {
namespace cite_views_test {

// Builds a person with one name and no given name at all, which is not the same as an empty given
// name.
Person family(std::string role, std::string name) {
  return {std::move(role), std::nullopt, std::move(name), {}};
}

// As people and the last four members are filled by position, this depends on the order of
// Record's members.
Record make_record(std::string type, FieldMap fields, std::vector<Person> people = {}) {
  return {std::move(type), std::move(fields), std::move(people), {}, {}, {}, {}, {}};
}

// Turns people into their shown names so that lists can be compared as text. It reads through the
// pointers, so the people they point to must still be alive.
std::vector<std::string> names(const std::vector<const Person*>& people) {
  std::vector<std::string> out;
  for (const Person* p : people) out.push_back(p->shown());
  return out;
}

TEST(CiteViews, OpenLinkAndExtra) {
  Record r = make_record(
      "book", {{"extra", "Vovadavare: vovadavare://open?workspace=W&sheet=S\nSeen at the library"}});
  // The labelled line in extra carries the link, and the same line is hidden from what is shown,
  // leaving the ordinary notes.
  EXPECT_EQ(open_link(r), "vovadavare://open?workspace=W&sheet=S");
  EXPECT_EQ(extra_shown(r), "Seen at the library");
  // The match is exact: the label needs its capital and a space after the colon, "open" may not
  // run on into "opener", and the web address may not go on past "open" with a further path.
  const char* not_links[] = {"vovadavare: vovadavare://open", "Vovadavare:vovadavare://open",
                             "Vovadavare: vovadavare://opener", "Vovadavare: https://vovadavare.app/open/x"};
  for (const char* line : not_links) {
    const Record n = make_record("book", {{"extra", line}});
    EXPECT_EQ(open_link(n), std::nullopt) << line;
    // A line that fails to be a link must stay visible, or the user's text would vanish without
    // being used.
    EXPECT_EQ(extra_shown(n), line);
  }
  EXPECT_EQ(link_from_line("Vovadavare:  https://vovadavare.app/open  "), "https://vovadavare.app/open");
  // The final line break leaves an empty last line, which is kept in the list.
  EXPECT_EQ(extra_lines("Vovadavare: vovadavare://open?sheet=1\nnote\n"),
            (std::vector<std::string_view>{"note", ""}));

  Record s = make_record("book", {{"extra", "Note\n"}});
  set_open_link(s, "vovadavare://open?x=1");
  // The break at the end of the note is reused, so no blank line comes between the note and the
  // link.
  EXPECT_EQ(s.fields.at("extra"), "Note\nVovadavare: vovadavare://open?x=1");
  set_open_link(s, std::nullopt);
  // Removing the link takes the break before it as well, so the field ends as "Note" and not as
  // the "Note\n" it began with.
  EXPECT_EQ(s.fields.at("extra"), "Note");
  Record only = make_record("book", {{"extra", "Vovadavare: vovadavare://open"}});
  set_open_link(only, std::nullopt);
  // When the link was all there was, the whole field is erased rather than left empty.
  EXPECT_FALSE(only.fields.contains("extra"));
}

TEST(CiteViews, CitationKeys) {
  EXPECT_EQ(citation_key(make_record("book", {{"extra", "CITATION KEY: smith2020"}})), "smith2020");
  // The label matches in any case, and a label with a blank value is passed over in favour of a
  // later one.
  EXPECT_EQ(citation_key(make_record("book", {{"extra", "Citation Key:   \ncitation key: later"}})), "later");
  // A citationKey field that is present wins over extra even when empty, so the answer is an empty
  // string and not nullopt. Callers have to tell the two apart.
  EXPECT_EQ(citation_key(make_record("book", {{"citationKey", ""}, {"extra", "citation key: x"}})), "");
  EXPECT_EQ(citation_key(make_record("book", {})), std::nullopt);
}

TEST(CiteViews, DisplayTitles) {
  // A named case shows its reporter before its court, and a reporter that is present but empty
  // still counts, hence "A ()". Without a name, court, date and author stand in brackets. Up to
  // three recipients are listed in full, and a fourth shortens them to "A et al.". Other types
  // fall back to "Untitled" when the title is missing or empty.
  const std::pair<Record, const char*> cases[] = {
      {make_record("case", {{"caseName", "Alpha v. Beta"}, {"reporter", "U.S."}, {"court", "C"}}),
       "Alpha v. Beta (U.S.)"},
      {make_record("case", {{"caseName", "Alpha v. Beta"}, {"court", "Supreme Court"}}),
       "Alpha v. Beta (Supreme Court)"},
      {make_record("case", {{"caseName", "A"}, {"reporter", ""}}), "A ()"},
      {make_record("case", {{"court", "Court of Appeal"}, {"dateDecided", "2001-05-02"}},
                   {family("author", "Smith")}),
       "[Court of Appeal, 2001-05-02, Smith]"},
      {make_record("case", {}), "[Case]"},
      {make_record("letter", {}, {family("recipient", "Lee"), family("recipient", "Kim")}),
       "[Letter to Lee and Kim]"},
      {make_record("letter", {},
                   {family("recipient", "Lee"), family("recipient", "Kim"), family("recipient", "Ng")}),
       "[Letter to Lee, Kim, and Ng]"},
      {make_record("letter", {},
                   {family("recipient", "A"), family("recipient", "B"), family("recipient", "C"),
                    family("recipient", "D")}),
       "[Letter to A et al.]"},
      {make_record("letter", {}), "[Letter]"},
      {make_record("interview", {}, {family("interviewee", "X")}), "[Interview]"},
      {make_record("interview", {{"title", "Talk"}}, {family("interviewer", "X")}), "Talk"},
      {make_record("journalArticle", {}), "Untitled"},
      {make_record("journalArticle", {{"title", ""}}), "Untitled"},
  };
  for (const auto& [record, title] : cases) EXPECT_EQ(display_title(record), title);
}

TEST(CiteViews, Years) {
  // The first free-standing year from 1500 to 2099 is taken, so 2100 is skipped and 2099 found.
  // Letters, digits and underscores next to it spoil a match, and so does the non-ASCII "é".
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2019-04-01", "2019"}, {"circa 1890s", std::nullopt}, {"v12019", std::nullopt},
      {"1499", std::nullopt}, {"In 2100 or 2099", "2099"},   {"1500", "1500"},
      {"(2021)", "2021"},     {"2021_", std::nullopt},       {"é2021", std::nullopt},
  };
  for (const auto& [text, year] : cases) EXPECT_EQ(first_year(text), year) << text;
  // The case keeps its date under its own field name, and the year is still found there.
  EXPECT_EQ(record_year(make_record("case", {{"dateDecided", "May 1999"}})), "1999");
  EXPECT_EQ(record_year(make_record("book", {})), std::nullopt);
}

TEST(CiteViews, PeopleAndVenue) {
  const Record hearing = make_record("hearing", {}, {family("contributor", "Ng")});
  EXPECT_EQ(names(makers(hearing)), std::vector<std::string>{"Ng"});
  // For a hearing the contributor is the maker, so the name shows up where an author's would.
  EXPECT_EQ(short_authors(hearing), "Ng");
  const Record edited = make_record("book", {}, {family("editor", "Ed")});
  // Editors don't count as makers of a book, yet named_people and short_authors turn to them when
  // there is no author.
  EXPECT_TRUE(makers(edited).empty());
  EXPECT_EQ(names(editors(edited)), std::vector<std::string>{"Ed"});
  EXPECT_EQ(names(named_people(edited)), std::vector<std::string>{"Ed"});
  EXPECT_EQ(short_authors(edited), "Ed");
  const Record film = make_record("film", {}, {family("scriptwriter", "S"), family("translator", "T")});
  // The scriptwriter stands in when the film has no director, while the translator is not counted.
  EXPECT_EQ(names(makers(film)), std::vector<std::string>{"S"});
  const Record three =
      make_record("book", {}, {family("author", "A"), family("author", "B"), family("author", "C")});
  // Three authors are already shortened here, whereas a letter's title lists three recipients in
  // full.
  EXPECT_EQ(short_authors(three), "A et al.");
  EXPECT_EQ(short_authors(make_record("book", {})), std::nullopt);
  EXPECT_EQ(contributor_names(&edited), std::vector<std::string>{"Ed"});
  EXPECT_TRUE(contributor_names(nullptr).empty());

  const std::vector<Person> people = {family("author", "A"), family("Editor", "B"), family("", "C"),
                                      family("editor", "D")};
  EXPECT_EQ(primary_creators(people).size(), 3u);
  const Record letter = make_record("letter", {},
                                    {family("recipient", "A"),
                                     family("recipient", "B"),
                                     family("recipient", "C"),
                                     {"recipient", "Ann", "", {}}});
  EXPECT_EQ(people_phrase(letter, "recipient", "to"), "to A et al.");
  EXPECT_EQ(people_phrase(letter, "interviewer", "by"), std::nullopt);
  // With an empty family name the given name is used, so a person is not shown as blank.
  EXPECT_EQ(short_name({"x", "Ann", "", {}}), "Ann");

  // The blog's title goes before its publisher.
  EXPECT_EQ(container_title(make_record("blogPost", {{"blogTitle", "B"}, {"publisher", "P"}})), "B");
  EXPECT_EQ(container_title(make_record("thesis", {{"university", "U"}})), "U");
  // A field that is present but empty is answered as it stands; nullopt is kept for a record
  // without such a field.
  EXPECT_EQ(container_title(make_record("thesis", {{"institution", ""}})), "");
  EXPECT_EQ(container_title(make_record("book", {})), std::nullopt);
}

TEST(CiteViews, ShownFields) {
  // Title, case name and abstract are left out. The type's own fields come first in the type's
  // order, so court stands before dateDecided, and unknown fields follow by name, even when empty.
  const Record r = make_record("case", {{"caseName", "A"},
                                        {"title", "T"},
                                        {"abstractNote", "x"},
                                        {"dateDecided", "d"},
                                        {"court", "c"},
                                        {"foo", ""},
                                        {"bar", "b"}});
  const std::vector<FieldPair> want = {{"court", "c"}, {"dateDecided", "d"}, {"bar", "b"}, {"foo", ""}};
  EXPECT_EQ(shown_fields(r), want);
  // An unknown type still gets an order: date and publisher come ahead of "a", which would be
  // first by name alone.
  const Record unknown =
      make_record("fooBar", {{"title", "T"}, {"date", "d"}, {"publisher", "p"}, {"a", "1"}});
  EXPECT_EQ(shown_fields(unknown), (std::vector<FieldPair>{{"date", "d"}, {"publisher", "p"}, {"a", "1"}}));
}

TEST(CiteViews, TypeDetails) {
  using List = std::vector<std::string>;
  // Empty parts leave no trace: an empty pages value adds no "pp.", and an issue without a volume
  // is "(3)". A letter type of "Letter" is not shown because it repeats the item type, while
  // "Postcard" is. A volume on a plain document is ignored, as that type has no details.
  const std::pair<Record, List> cases[] = {
      {make_record("journalArticle", {{"volume", "12"}, {"issue", "3"}, {"pages", "45-67"}}),
       {"12(3)", "pp. 45-67"}},
      {make_record("journalArticle", {{"pages", "45-67"}}), {"pp. 45-67"}},
      {make_record("journalArticle", {{"issue", "3"}, {"pages", ""}}), {"(3)"}},
      {make_record("book", {{"edition", "2"}, {"numPages", "300"}}), {"2nd ed.", "300 pp."}},
      {make_record("book", {{"edition", "third"}}), {"third ed."}},
      {make_record("book", {{"edition", "2nd edn"}}), {"2nd edn"}},
      {make_record("book", {{"edition", ""}}), {}},
      {make_record("email", {}), {}},
      {make_record("email", {}, {family("recipient", "Lee"), family("recipient", "Kim")}),
       {"to Lee and Kim"}},
      {make_record("letter", {{"letterType", "Letter"}}, {family("recipient", "Lee")}), {"to Lee"}},
      {make_record("letter", {{"letterType", "Postcard"}}), {"Postcard"}},
      {make_record("interview", {{"interviewMedium", "Radio"}}, {family("interviewer", "Q")}),
       {"by Q", "Radio"}},
      {make_record("film", {{"videoRecordingFormat", "DVD"}, {"runningTime", "90 min"}}), {"DVD", "90 min"}},
      {make_record("case", {{"reporterVolume", "5"}, {"firstPage", "12"}, {"docketNumber", "D-1"}}),
       {"5 12", "D-1"}},
      {make_record("statute", {{"code", "U.S.C."}, {"codeNumber", "42"}, {"section", "1983"}}),
       {"U.S.C. 42", "s. 1983"}},
      {make_record("report", {{"reportType", "Tech"}, {"reportNumber", "7"}}), {"Tech", "No. 7"}},
      {make_record("computerProgram", {{"versionNumber", "1.2"}, {"system", "Linux"}}), {"v1.2", "Linux"}},
      {make_record("standard", {{"number", "ISO 1"}, {"versionNumber", "V2"}}), {"ISO 1", "V2"}},
      {make_record("document", {{"volume", "1"}}), {}},
  };
  // The record's type is printed on failure; where several rows share a type, the compared lists
  // tell them apart.
  for (const auto& [record, details] : cases) EXPECT_EQ(type_details(record), details) << record.type;
}

TEST(CiteViews, EditionAndVersionLabels) {
  // Whole numbers get an ordinal: 11, 12 and 13 take "th", and so do 111 and 112, while 21 and 102
  // go by their last digit. A number is written anew, so "+2" and "02" both give "2nd". Text that
  // doesn't parse in full, such as "1 " or a number too large to hold, keeps its form and gets "
  // ed." added. The rows left unchanged already have "ed" in them.
  const std::pair<const char*, const char*> editions[] = {
      {"1", "1st ed."},
      {"2", "2nd ed."},
      {"3", "3rd ed."},
      {"4", "4th ed."},
      {"11", "11th ed."},
      {"12", "12th ed."},
      {"13", "13th ed."},
      {"21", "21st ed."},
      {"102", "102nd ed."},
      {"111", "111th ed."},
      {"112", "112th ed."},
      {"+2", "2nd ed."},
      {"02", "2nd ed."},
      {"0", "0th ed."},
      {"-1", "-1th ed."},
      {"Revised", "Revised"},
      {"2nd edition", "2nd edition"},
      {"2nd", "2nd ed."},
      {"First", "First ed."},
      {"", " ed."},
      {"99999999999999999999", "99999999999999999999 ed."},
      {"+-1", "+-1 ed."},
      {"1 ", "1  ed."},
  };
  for (const auto& [edition, label] : editions) EXPECT_EQ(edition_label(edition), label) << edition;
  EXPECT_EQ(version_label("1.2"), "v1.2");
  // A version that already begins with "v" in either case is left alone, which avoids "vV2" and
  // "vversion 3".
  EXPECT_EQ(version_label("V2"), "V2");
  EXPECT_EQ(version_label("version 3"), "version 3");
}

TEST(CiteViews, Sentences) {
  EXPECT_EQ(as_sentence({"  Hello  "}), "Hello.");
  // Closing punctuation is kept, so a question doesn't become "Why?.".
  EXPECT_EQ(as_sentence({"Why?"}), "Why?");
  EXPECT_EQ(as_sentence({"", "   ", "ok"}), "ok.");
  // With nothing but missing and blank parts there is no sentence, rather than a lone full stop.
  EXPECT_EQ(as_sentence({std::nullopt, " "}), std::nullopt);
}

TEST(CiteViews, OrderedFields) {
  const Record r =
      make_record("book", {{"title", "T"}, {"abstractNote", "A"}, {"b", "2"}, {"a", "1"}, {"z", "0"}});
  // Listed fields come in list order and the rest follow by name. Title and abstract are left out
  // even though the list names them, and a listed field the record lacks is skipped.
  EXPECT_EQ(ordered_fields(r, {"title", "z", "missing", "abstractNote", "b"}, "caseName"),
            (std::vector<FieldPair>{{"z", "0"}, {"b", "2"}, {"a", "1"}}));
}

TEST(CiteViews, UniqueKeys) {
  std::map<std::string, Record> records;
  // Three records ask for the same key, so the order of the ids decides which one keeps it bare.
  for (const char* id : {"1", "2", "3"}) records[id] = make_record("book", {{"citationKey", "k"}});
  records["4"] = make_record("book", {{"title", "The Art of Things"}, {"date", "May 2021"}},
                             {{"author", "Jane", "Doe", {}}});
  records["5"] = make_record("case", {{"caseName", "Roe v. Wade"}});
  // A key already in use counts as taken, so the fourth record can't have "doe2021art" and gets a
  // "b". That key is built from family name, year and the first title word after "The".
  std::set<std::string> used = {"doe2021art"};
  const auto keyed = unique_keys({"1", "2", "missing", "3", "4", "5"}, records, used);
  std::vector<std::string> keys;
  for (const auto& [key, record] : keyed) keys.push_back(key);
  // The missing id gives no entry and uses up no suffix. The case has neither author nor date, so
  // its key is the first word of its name.
  EXPECT_EQ(keys, (std::vector<std::string>{"k", "kb", "kc", "doe2021artb", "roe"}));
  // The records are moved out of the map into the answer, so a caller must not look them up there
  // afterwards.
  EXPECT_TRUE(records.empty());
  // After "z" come the numbers from 27; "a" and 26 are never used.
  std::set<std::string> many;
  std::map<std::string, Record> same;
  std::vector<std::string> order;
  // 28 records are the fewest that show two numbered suffixes: index 0 is the bare "s", indexes 1
  // to 25 take "b" to "z", and indexes 26 and 27 take 27 and 28.
  for (int i = 0; i < 28; ++i) {
    order.push_back(std::to_string(i));
    same[order.back()] = make_record("book", {{"citationKey", "s"}});
  }
  const auto all = unique_keys(order, same, many);
  EXPECT_EQ(all[25].first, "sz");
  EXPECT_EQ(all[26].first, "s27");
  EXPECT_EQ(all[27].first, "s28");
}

}  // namespace cite_views_test
}  // namespace core::cite
