// The citation record's JSON forms and a person's display name.
#include <gtest/gtest.h>

#include <string>

#include "core/cite/record.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace core::cite {
namespace cite_record_test {

// Pins how Record is read from objects and arrays, which inputs it refuses and with what message,
// and how a person's name is shown. This helper writes a record on one line with sorted keys, so
// that expected text can be compared exactly. Record::from_json reads text and Record::from_value
// an already parsed value; the tests run both on the same input where they can.
std::string compact(const Record& r) { return json::to_text(r.serialize(), json::Layout::Compact); }

TEST(CiteRecord, WritesSortedKeysAndLeavesOutUnsetOptionals) {
  auto r = Record::from_json(R"({"type":"book","fields":{}})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r->people.empty() && r->tags.empty() && !r->added && !r->collections);
  EXPECT_EQ(compact(*r), R"({"fields":{},"people":[],"tags":[],"type":"book"})");

  // A null "added" or "related" counts as unset and is not written back, while the empty
  // "collections" is set and stays. The unknown "version" and "key" are dropped. Keys are sorted
  // inside each person too, so family comes before role.
  const auto full = Record::from_json(
      R"({"version":3,"type":"journalArticle","fields":{"title":"T","abstract":""},"added":null,)"
      R"("people":[{"role":"author","family":"Doe","key":1},{"role":"editor","given":""}],)"
      R"("tags":["x"],"modified":"2024","collections":[],"related":null})");
  ASSERT_TRUE(full.ok()) << full.error().message;
  EXPECT_EQ(compact(*full), R"({"collections":[],"fields":{"abstract":"","title":"T"},"modified":"2024",)"
                            R"("people":[{"family":"Doe","role":"author"},{"given":"","role":"editor"}],)"
                            R"("tags":["x"],"type":"journalArticle"})");
  // Dropping nulls and unknown keys loses nothing the record holds, so the written value reads
  // back equal.
  auto again = Record::from_value(full->serialize());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *full);
}

TEST(CiteRecord, ArrayForms) {
  auto r = Record::from_json(R"(["book",{}])");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->type, "book");
  // Elements go by position: type, fields, people, tags, added, modified. The null leaves added
  // unset so that "m" lands in modified. A person is role, given, family, so "B" is the family
  // name. Missing elements at the end are fine once type and fields are there.
  auto p = Record::from_json(R"(["book",{},[["author","A","B"]],["t"],null,"m"])");
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->people.at(0).family, "B");
  EXPECT_EQ(p->modified, "m");
}

TEST(CiteRecord, UnreadableRecords) {
  // People and tags may be absent but not null, unlike the optional members. A field's value must
  // be a string, so neither 1 nor null is converted.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"book"})", "missing field `fields`"},
      {R"({"fields":{}})", "missing field `type`"},
      {R"({"type":"book","fields":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"book","fields":{"a":null}})", "invalid type: null, expected a string"},
      {R"({"type":"book","fields":[]})", "expected a map"},
      {R"({"type":"book","fields":{},"people":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"book","fields":{},"tags":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"book","fields":{},"people":[{"family":"X"}]})", "missing field `role`"},
      {R"({"type":"book","type":"x","fields":{}})", "duplicate field `type`"},
      {R"(["book"])", "invalid length 1, expected struct Record with 8 elements"},
      {R"(["book",{},[],[],null,null,null,null,1])", "trailing characters"},
      {R"("book")", "expected struct Record"},
      {R"({"type":"book","fields":{}} x)", "trailing characters"},
  };
  for (const auto& [text, message] : cases) {
    auto r = Record::from_json(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().message.find(message), std::string::npos) << text << ": " << r.error().message;
    // The in-memory reader agrees wherever the text parses; a parsed value holds each key once.
    auto value = json::parse(text);
    // Only the failure is compared, not its message, as the readers can word it differently: nine
    // elements are "trailing characters" in text but an invalid length in a value. The duplicate
    // key case is skipped because the parsed value no longer shows the repeat.
    if (value.ok() && std::string(message).find("duplicate") == std::string::npos) {
      EXPECT_FALSE(Record::from_value(*value).ok()) << text;
    }
  }
}

TEST(CitePerson, ShownAndNamed) {
  // Members are role, given, family, name. A name that is set wins even when empty, so "Ada",
  // "Lovelace" and "" show nothing. An empty or unset given name leaves no blank before the family
  // name.
  const std::pair<Person, const char*> cases[] = {
      {{"author", "Ada", "Lovelace", std::nullopt}, "Ada Lovelace"},
      {{"author", "", "Lovelace", std::nullopt}, "Lovelace"},
      {{"author", "Ada", std::nullopt, std::nullopt}, "Ada"},
      {{"author", "Ada", "Lovelace", ""}, ""},
      {{"author", std::nullopt, std::nullopt, std::nullopt}, ""},
      {Person::named("editor", "W3C"), "W3C"},
  };
  for (const auto& [person, shown] : cases) EXPECT_EQ(person.shown(), shown);
  const Person named = Person::named("editor", "W3C");
  EXPECT_EQ(named.role, "editor");
  // A person made by named carries no name parts, not even empty ones, which would count as set
  // and be written out.
  EXPECT_FALSE(named.given || named.family);
}

}  // namespace cite_record_test
}  // namespace core::cite
