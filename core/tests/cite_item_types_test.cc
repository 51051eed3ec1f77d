// The item-type table, its labels and lookups, retyping, and the type checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cite/item_types.h"

namespace core::cite {
namespace cite_item_types_test {

TEST(CiteItemTypes, TableAndOwnFields) {
  const auto& types = item_types();
  ASSERT_EQ(types.size(), 37u);
  EXPECT_EQ(types.begin()->first, "artwork");
  EXPECT_EQ(types.rbegin()->first, "webpage");
  const ItemType& artwork = *item_type("artwork");
  // The order of the fields is part of the table, so the first four are compared as a sequence and
  // not as a set.
  EXPECT_EQ((std::vector<std::string>(artwork.fields.begin(), artwork.fields.begin() + 4)),
            (std::vector<std::string>{"title", "abstractNote", "artworkMedium", "artworkSize"}));
  // The two maps mirror each other: one leads from the type's own field name to the shared base
  // name, the other back. A new own field needs an entry in both.
  EXPECT_EQ(artwork.base_for_own.at("artworkMedium"), "medium");
  EXPECT_EQ(artwork.own_for_base.at("medium"), "artworkMedium");
  const ItemType& dataset = *item_type("dataset");
  EXPECT_EQ(dataset.own_for_base.size(), 4u);
  EXPECT_EQ(dataset.own_for_base.at("place"), "repositoryLocation");
  for (const auto& [key, t] : types) EXPECT_EQ(t.fields.back(), "extra") << key;

  const std::tuple<const char*, const char*, std::optional<std::string>> own[] = {
      {"blogPost", "publicationTitle", "blogTitle"},
      {"journalArticle", "publicationTitle", "publicationTitle"},
      {"artwork", "publisher", std::nullopt},
      {"case", "title", "caseName"},
      {"patent", "date", "issueDate"},
      {"case", "edition", std::nullopt},
      {"fooBar", "title", std::nullopt},
  };
  // An empty answer means that the type has no such field, or that the type is unknown. A field
  // that has no special name in the type answers with the base name itself, as "publicationTitle"
  // does for a journal article.
  for (const auto& [type, base, want] : own) EXPECT_EQ(own_field(type, base), want) << type << " " << base;
  EXPECT_EQ(base_field("blogTitle", "blogPost"), "publicationTitle");
  EXPECT_EQ(base_field("firstPage", "case"), "pages");
  EXPECT_EQ(base_field("title", "journalArticle"), "title");
  // The third argument is used only when the type lacks the field: a conference paper has
  // "proceedingsTitle", but a thesis has nothing for it and gets "bookTitle". Without a third
  // argument the base name itself comes back.
  EXPECT_EQ(type_field_or("conferencePaper", "publicationTitle", "bookTitle"), "proceedingsTitle");
  EXPECT_EQ(type_field_or("thesis", "publicationTitle", "bookTitle"), "bookTitle");
  EXPECT_EQ(type_field_or("nothing", "publicationTitle"), "publicationTitle");

  // maker and primary_role can differ for one type: a video recording's maker is its director, yet
  // its primary role is "creator". An unknown type falls back to "author".
  const std::pair<const char*, const char*> makers[] = {
      {"videoRecording", "director"}, {"film", "director"},       {"radioBroadcast", "creator"},
      {"bookSection", "author"},      {"hearing", "contributor"}, {"fooBar", "author"}};
  for (const auto& [type, role] : makers) EXPECT_EQ(maker(type), role) << type;
  EXPECT_EQ(primary_role("videoRecording"), "creator");
}

TEST(CiteItemTypes, Labels) {
  // Some labels come from a list because the key alone would give the wrong words:
  // "computerProgram" is shown as "Software". Keys not known there are split into words, as
  // "fooBar" shows.
  const std::pair<const char*, const char*> types[] = {
      {"computerProgram", "Software"}, {"email", "E-mail"},   {"webpage", "Web Page"},
      {"tvBroadcast", "TV Broadcast"}, {"fooBar", "Foo Bar"},
  };
  for (const auto& [key, label] : types) EXPECT_EQ(item_type_label(key), label);
  const std::pair<const char*, const char*> fields[] = {
      {"rights", "License"},  {"numPages", "# of Pages"},
      {"letterType", "Type"}, {"partTitle", "Part Title"},
      {"fooBar", "Foo Bar"},  {"url", "URL"},
      {"DOI", "DOI"},         {"bookTitle", "Book Title"},
  };
  for (const auto& [key, label] : fields) EXPECT_EQ(field_label(key), label);
  EXPECT_EQ(role_label("interviewee"), "Interview With");
  EXPECT_EQ(role_label("wordsBy"), "Words By");
  EXPECT_EQ(role_label("someRole"), "Some Role");
  // A new word starts at a capital, but a run of capitals stays together, so "myURL" becomes "My
  // URL". The first letter is raised by Unicode rules and may grow: "ß" turns into "SS". The
  // result for "tvBroadcast" is "Tv Broadcast", which is why item_type_label needs its own entry
  // for "TV Broadcast".
  const std::pair<const char*, const char*> generic[] = {
      {"abstractNote", "Abstract Note"},
      {"accessDate", "Access Date"},
      {"DOI", "DOI"},
      {"myURL", "My URL"},
      {"tvBroadcast", "Tv Broadcast"},
      {"url", "Url"},
      {"", ""},
      {"éa", "Éa"},
      {"ßx", "SSx"},
  };
  for (const auto& [key, label] : generic) EXPECT_EQ(generic_label(key), label) << key;
}

TEST(CiteItemTypes, ListedByLabel) {
  std::vector<std::string> keys;
  for (const auto& [key, t] : item_types()) keys.push_back(key);
  // Sorting is by label and not by key, so "computerProgram" stands under S as "Software", between
  // "Report" and "Standard". Capitals sort before small letters, which puts "TV Broadcast" ahead
  // of "Thesis".
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return compare_item_types(a, b); });
  EXPECT_EQ(keys.front(), "artwork");
  EXPECT_EQ(keys.back(), "webpage");
  // A key that is missing gives the size of the list, so it would look as if it came last instead
  // of failing by itself.
  const auto pos = [&](std::string_view k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
  EXPECT_LT(pos("tvBroadcast"), pos("thesis"));
  EXPECT_LT(pos("email"), pos("encyclopediaArticle"));
  EXPECT_LT(pos("report"), pos("computerProgram"));
  EXPECT_LT(pos("computerProgram"), pos("standard"));
}

TEST(CiteItemTypes, FieldByBaseName) {
  // The record holds both the type's own name and the base name. The own name is read first, and
  // the base name is used only once "caseName" has been erased. For an unknown type the name is
  // looked up just as it is given.
  Record r{"case", {{"caseName", "Alpha"}, {"title", "X"}}, {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(field(r, "title"), "Alpha");
  r.fields.erase("caseName");
  EXPECT_EQ(field(r, "title"), "X");
  const Record unknown{"fooBar", {{"publicationTitle", "P"}}, {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(field(unknown, "publicationTitle"), "P");
  EXPECT_EQ(field(unknown, "date"), std::nullopt);
}

TEST(CiteItemTypes, Retype) {
  Record article{"journalArticle",
                 {{"publicationTitle", "Nature"}, {"pages", "1-5"}, {"issue", "2"}, {"extra", "Kept"}},
                 {{"author", {}, "A", {}}, {"editor", {}, "B", {}}, {"reviewedAuthor", {}, "C", {}}},
                 {"t"},
                 "2020",
                 "2021",
                 std::vector<std::string>{"C1"},
                 std::nullopt};
  // Fields travel by way of their base names, so "publicationTitle" arrives as "bookTitle". A book
  // section has no issue, and the value is saved as the line "Issue: 2" below the text already in
  // "extra". A role the new type lacks becomes "contributor". Tags are carried over, but the added
  // date and the collections are not.
  const Record section = retype(article, "bookSection");
  EXPECT_EQ(section.type, "bookSection");
  EXPECT_EQ(section.fields.at("bookTitle"), "Nature");
  EXPECT_EQ(section.fields.at("pages"), "1-5");
  EXPECT_EQ(section.fields.at("extra"), "Kept\nIssue: 2");
  EXPECT_FALSE(section.fields.contains("issue"));
  ASSERT_EQ(section.people.size(), 3u);
  EXPECT_EQ(section.people[0].role, "author");
  EXPECT_EQ(section.people[1].role, "editor");
  EXPECT_EQ(section.people[2].role, "contributor");
  EXPECT_EQ(section.tags, article.tags);
  EXPECT_FALSE(section.added || section.collections);

  const Record as_case =
      retype({"book", {{"title", "T"}}, {{"author", {}, "A", {}}}, {}, {}, {}, {}, {}}, "case");
  EXPECT_EQ(as_case.fields.at("caseName"), "T");
  EXPECT_EQ(as_case.people[0].role, "author");
  // The interviewee is the main person of an interview and so becomes the book's author, unlike
  // the reviewed author above, who is only a contributor.
  const Record interview{"interview", {}, {{"interviewee", {}, "I", {}}}, {}, {}, {}, {}, {}};
  EXPECT_EQ(retype(interview, "book").people[0].role, "author");

  // Two fields landing on one target: the first in name order stays, the other leaves no line.
  const Record two{"journalArticle", {{"date", "2001"}, {"dateDecided", "1999"}}, {}, {}, {}, {}, {}, {}};
  const Record case2 = retype(two, "case");
  EXPECT_EQ(case2.fields.at("dateDecided"), "2001");
  EXPECT_FALSE(case2.fields.contains("extra"));

  // An unknown target and the type the record already has both return it unchanged, with the added
  // date and collections that a real change would drop.
  EXPECT_EQ(retype(article, "fooBar"), article);
  EXPECT_EQ(retype(article, "journalArticle"), article);
}

TEST(CiteItemTypes, TypeChecks) {
  const std::vector<std::string_view> papers = {"preprint", "dataset",  "thesis",         "report",
                                                "book",     "standard", "computerProgram"};
  // The name must match an entry exactly, case included. A missing name is accepted as input and
  // gives nothing.
  EXPECT_EQ(listed_name("thesis", papers), "thesis");
  EXPECT_EQ(listed_name("Thesis", papers), std::nullopt);
  EXPECT_EQ(listed_name(std::nullopt, papers), std::nullopt);
  // A letter type that is just the word "letter", in any case, says nothing beyond the item type
  // and is dropped. Longer text stays as written, and an empty string stays an empty string
  // instead of turning into nullopt.
  EXPECT_EQ(letter_type("LeTTer"), std::nullopt);
  EXPECT_EQ(letter_type("letter"), std::nullopt);
  EXPECT_EQ(letter_type("Letter to the editor"), "Letter to the editor");
  EXPECT_EQ(letter_type(""), "");
  EXPECT_EQ(letter_type(std::nullopt), std::nullopt);
}

}  // namespace cite_item_types_test
}  // namespace core::cite
