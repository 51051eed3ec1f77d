// What is shown of a record: titles, people, years, venues, fields, details and its extra lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/views.h"

namespace core::cite {
namespace {

Person family(std::string role, std::string name) {
  return {std::move(role), std::nullopt, std::move(name), {}};
}

Record make(std::string type, FieldMap fields, std::vector<Person> people = {}) {
  return {std::move(type), std::move(fields), std::move(people), {}, {}, {}, {}, {}};
}

std::vector<std::string> names(const std::vector<const Person*>& people) {
  std::vector<std::string> out;
  for (const Person* p : people) out.push_back(p->shown());
  return out;
}

TEST(CiteViews, OpenLinkAndExtra) {
  Record r =
      make("book", {{"extra", "Vovadavare: vovadavare://open?workspace=W&sheet=S\nSeen at the library"}});
  EXPECT_EQ(open_link(r), "vovadavare://open?workspace=W&sheet=S");
  EXPECT_EQ(extra_shown(r), "Seen at the library");
  const char* not_links[] = {"vovadavare: vovadavare://open", "Vovadavare:vovadavare://open",
                             "Vovadavare: vovadavare://opener", "Vovadavare: https://vovadavare.app/open/x"};
  for (const char* line : not_links) {
    const Record n = make("book", {{"extra", line}});
    EXPECT_EQ(open_link(n), std::nullopt) << line;
    EXPECT_EQ(extra_shown(n), line);
  }
  EXPECT_EQ(link_from_line("Vovadavare:  https://vovadavare.app/open  "), "https://vovadavare.app/open");
  EXPECT_EQ(extra_lines("Vovadavare: vovadavare://open?sheet=1\nnote\n"),
            (std::vector<std::string_view>{"note", ""}));

  Record s = make("book", {{"extra", "Note\n"}});
  set_open_link(s, "vovadavare://open?x=1");
  EXPECT_EQ(s.fields.at("extra"), "Note\nVovadavare: vovadavare://open?x=1");
  set_open_link(s, std::nullopt);
  EXPECT_EQ(s.fields.at("extra"), "Note");
  Record only = make("book", {{"extra", "Vovadavare: vovadavare://open"}});
  set_open_link(only, std::nullopt);
  EXPECT_FALSE(only.fields.contains("extra"));
}

TEST(CiteViews, CitationKeys) {
  EXPECT_EQ(citation_key(make("book", {{"extra", "CITATION KEY: smith2020"}})), "smith2020");
  EXPECT_EQ(citation_key(make("book", {{"extra", "Citation Key:   \ncitation key: later"}})), "later");
  EXPECT_EQ(citation_key(make("book", {{"citationKey", ""}, {"extra", "citation key: x"}})), "");
  EXPECT_EQ(citation_key(make("book", {})), std::nullopt);
}

TEST(CiteViews, DisplayTitles) {
  const std::pair<Record, const char*> cases[] = {
      {make("case", {{"caseName", "Alpha v. Beta"}, {"reporter", "U.S."}, {"court", "C"}}),
       "Alpha v. Beta (U.S.)"},
      {make("case", {{"caseName", "Alpha v. Beta"}, {"court", "Supreme Court"}}),
       "Alpha v. Beta (Supreme Court)"},
      {make("case", {{"caseName", "A"}, {"reporter", ""}}), "A ()"},
      {make("case", {{"court", "Court of Appeal"}, {"dateDecided", "2001-05-02"}},
            {family("author", "Smith")}),
       "[Court of Appeal, 2001-05-02, Smith]"},
      {make("case", {}), "[Case]"},
      {make("letter", {}, {family("recipient", "Lee"), family("recipient", "Kim")}),
       "[Letter to Lee and Kim]"},
      {make("letter", {},
            {family("recipient", "Lee"), family("recipient", "Kim"), family("recipient", "Ng")}),
       "[Letter to Lee, Kim, and Ng]"},
      {make("letter", {},
            {family("recipient", "A"), family("recipient", "B"), family("recipient", "C"),
             family("recipient", "D")}),
       "[Letter to A et al.]"},
      {make("letter", {}), "[Letter]"},
      {make("interview", {}, {family("interviewee", "X")}), "[Interview]"},
      {make("interview", {{"title", "Talk"}}, {family("interviewer", "X")}), "Talk"},
      {make("journalArticle", {}), "Untitled"},
      {make("journalArticle", {{"title", ""}}), "Untitled"},
  };
  for (const auto& [record, title] : cases) EXPECT_EQ(display_title(record), title);
}

TEST(CiteViews, Years) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2019-04-01", "2019"}, {"circa 1890s", std::nullopt}, {"v12019", std::nullopt},
      {"1499", std::nullopt}, {"In 2100 or 2099", "2099"},   {"1500", "1500"},
      {"(2021)", "2021"},     {"2021_", std::nullopt},       {"é2021", std::nullopt},
  };
  for (const auto& [text, year] : cases) EXPECT_EQ(first_year(text), year) << text;
  EXPECT_EQ(record_year(make("case", {{"dateDecided", "May 1999"}})), "1999");
  EXPECT_EQ(record_year(make("book", {})), std::nullopt);
}

TEST(CiteViews, PeopleAndVenue) {
  const Record hearing = make("hearing", {}, {family("contributor", "Ng")});
  EXPECT_EQ(names(makers(hearing)), std::vector<std::string>{"Ng"});
  EXPECT_EQ(short_authors(hearing), "Ng");
  const Record edited = make("book", {}, {family("editor", "Ed")});
  EXPECT_TRUE(makers(edited).empty());
  EXPECT_EQ(names(editors(edited)), std::vector<std::string>{"Ed"});
  EXPECT_EQ(names(named_people(edited)), std::vector<std::string>{"Ed"});
  EXPECT_EQ(short_authors(edited), "Ed");
  const Record film = make("film", {}, {family("scriptwriter", "S"), family("translator", "T")});
  EXPECT_EQ(names(makers(film)), std::vector<std::string>{"S"});
  const Record three =
      make("book", {}, {family("author", "A"), family("author", "B"), family("author", "C")});
  EXPECT_EQ(short_authors(three), "A et al.");
  EXPECT_EQ(short_authors(make("book", {})), std::nullopt);

  const std::vector<Person> people = {family("author", "A"), family("Editor", "B"), family("", "C"),
                                      family("editor", "D")};
  EXPECT_EQ(primary_creators(people).size(), 3u);
  const Record letter = make("letter", {},
                             {family("recipient", "A"),
                              family("recipient", "B"),
                              family("recipient", "C"),
                              {"recipient", "Ann", "", {}}});
  EXPECT_EQ(people_phrase(letter, "recipient", "to"), "to A et al.");
  EXPECT_EQ(people_phrase(letter, "interviewer", "by"), std::nullopt);
  EXPECT_EQ(short_name({"x", "Ann", "", {}}), "Ann");

  EXPECT_EQ(container_title(make("blogPost", {{"blogTitle", "B"}, {"publisher", "P"}})), "B");
  EXPECT_EQ(container_title(make("thesis", {{"university", "U"}})), "U");
  EXPECT_EQ(container_title(make("thesis", {{"institution", ""}})), "");
  EXPECT_EQ(container_title(make("book", {})), std::nullopt);
}

TEST(CiteViews, ShownFields) {
  const Record r = make("case", {{"caseName", "A"},
                                 {"title", "T"},
                                 {"abstractNote", "x"},
                                 {"dateDecided", "d"},
                                 {"court", "c"},
                                 {"foo", ""},
                                 {"bar", "b"}});
  const std::vector<FieldPair> want = {{"court", "c"}, {"dateDecided", "d"}, {"bar", "b"}, {"foo", ""}};
  EXPECT_EQ(shown_fields(r), want);
  const Record unknown = make("fooBar", {{"title", "T"}, {"date", "d"}, {"publisher", "p"}, {"a", "1"}});
  EXPECT_EQ(shown_fields(unknown), (std::vector<FieldPair>{{"date", "d"}, {"publisher", "p"}, {"a", "1"}}));
}

TEST(CiteViews, TypeDetails) {
  using List = std::vector<std::string>;
  const std::pair<Record, List> cases[] = {
      {make("journalArticle", {{"volume", "12"}, {"issue", "3"}, {"pages", "45-67"}}),
       {"12(3)", "pp. 45-67"}},
      {make("journalArticle", {{"pages", "45-67"}}), {"pp. 45-67"}},
      {make("journalArticle", {{"issue", "3"}, {"pages", ""}}), {"(3)"}},
      {make("book", {{"edition", "2"}, {"numPages", "300"}}), {"2nd ed.", "300 pp."}},
      {make("book", {{"edition", "third"}}), {"third ed."}},
      {make("book", {{"edition", "2nd edn"}}), {"2nd edn"}},
      {make("book", {{"edition", ""}}), {}},
      {make("email", {}), {}},
      {make("email", {}, {family("recipient", "Lee"), family("recipient", "Kim")}), {"to Lee and Kim"}},
      {make("letter", {{"letterType", "Letter"}}, {family("recipient", "Lee")}), {"to Lee"}},
      {make("letter", {{"letterType", "Postcard"}}), {"Postcard"}},
      {make("interview", {{"interviewMedium", "Radio"}}, {family("interviewer", "Q")}), {"by Q", "Radio"}},
      {make("film", {{"videoRecordingFormat", "DVD"}, {"runningTime", "90 min"}}), {"DVD", "90 min"}},
      {make("case", {{"reporterVolume", "5"}, {"firstPage", "12"}, {"docketNumber", "D-1"}}),
       {"5 12", "D-1"}},
      {make("statute", {{"code", "U.S.C."}, {"codeNumber", "42"}, {"section", "1983"}}),
       {"U.S.C. 42", "s. 1983"}},
      {make("report", {{"reportType", "Tech"}, {"reportNumber", "7"}}), {"Tech", "No. 7"}},
      {make("computerProgram", {{"versionNumber", "1.2"}, {"system", "Linux"}}), {"v1.2", "Linux"}},
      {make("standard", {{"number", "ISO 1"}, {"versionNumber", "V2"}}), {"ISO 1", "V2"}},
      {make("document", {{"volume", "1"}}), {}},
  };
  for (const auto& [record, details] : cases) EXPECT_EQ(type_details(record), details) << record.type;
}

TEST(CiteViews, EditionAndVersionLabels) {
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
  EXPECT_EQ(version_label("V2"), "V2");
  EXPECT_EQ(version_label("version 3"), "version 3");
}

TEST(CiteViews, Sentences) {
  EXPECT_EQ(as_sentence({"  Hello  "}), "Hello.");
  EXPECT_EQ(as_sentence({"Why?"}), "Why?");
  EXPECT_EQ(as_sentence({"", "   ", "ok"}), "ok.");
  EXPECT_EQ(as_sentence({std::nullopt, " "}), std::nullopt);
}

TEST(CiteViews, OrderedFields) {
  const Record r = make("book", {{"title", "T"}, {"abstractNote", "A"}, {"b", "2"}, {"a", "1"}, {"z", "0"}});
  EXPECT_EQ(ordered_fields(r, {"title", "z", "missing", "abstractNote", "b"}, "caseName"),
            (std::vector<FieldPair>{{"z", "0"}, {"b", "2"}, {"a", "1"}}));
}

}  // namespace
}  // namespace core::cite
