// The two record writers (declaration order for the service bytes, sorted for cards) and the
// record readers' edge cases that the in-memory form alone meets.
#include "core/cite/record_json.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace core::cite {
namespace cite_record_json_test {

// Reads records from JSON text, writes them in both forms and checks that each form reads back to
// an equal record. The second test parses the text first and hands the value to
// Record::from_value, whose limits on array length and type it pins by their messages.
TEST(RecordJson, KeepsDeclarationOrder) {
  struct Case {
    const char* in;
    const char* out;
  };
  // People and tags are written even when the input lacks them, while an unset optional is left
  // out. An empty list that was given, such as "related":[], stays. Keys inside fields are sorted,
  // so date comes before title, and the unknown "version" is dropped.
  const Case cases[] = {
      {R"({"fields":{},"type":"book"})", R"({"type":"book","fields":{},"people":[],"tags":[]})"},
      {R"({"type":"book","fields":{"title":"T","date":"2020"}})",
       R"({"type":"book","fields":{"date":"2020","title":"T"},"people":[],"tags":[]})"},
      {R"({"type":"report","fields":{},"people":[{"name":"W3C","role":"author"},{"family":"Doe","given":"","role":"editor"}]})",
       R"({"type":"report","fields":{},"people":[{"role":"author","name":"W3C"},{"role":"editor","given":"","family":"Doe"}],"tags":[]})"},
      {R"({"related":[],"collections":["C1"],"modified":"m","added":"a","tags":["x"],"type":"t","fields":{"é":""},"version":4})",
       R"({"type":"t","fields":{"é":""},"people":[],"tags":["x"],"added":"a","modified":"m","collections":["C1"],"related":[]})"},
  };
  for (const Case& c : cases) {
    auto r = Record::from_json(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().text();
    EXPECT_EQ(record_json(*r), c.out);
    auto back = Record::from_json(record_json(*r));
    ASSERT_TRUE(back);
    // Compared with the first reading and not with the input text, whose key order and unknown
    // keys are gone by now.
    EXPECT_EQ(*back, *r);
    // The card's sorted form reads back to the same record.
    EXPECT_EQ(*Record::from_json(json::to_text(r->serialize(), json::Layout::Compact)), *r);
  }
}

TEST(RecordJson, ValueReaderEdges) {
  struct Case {
    const char* value;
    const char* message;  // empty when the value reads
  };
  // Arrays may be too long or too short, for a record and for a person alike: nine elements fail
  // against eight, five against four. A null optional and an unknown key, like the person's
  // "key":1, are accepted.
  const Case cases[] = {
      {R"(["book",{},[],[],null,null,null,null,1])", "invalid length 9, expected fewer elements in array"},
      {R"(["book",{},[["author","A","B","C","D"]]])", "fewer elements in array"},
      {R"(["book",{},[[]]])", "invalid length 0, expected struct Person with 4 elements"},
      {R"(["book"])", "invalid length 1, expected struct Record with 8 elements"},
      {R"(3)", "invalid type: integer `3`, expected struct Record"},
      {R"({"type":"book","fields":{},"collections":null,"related":null,"added":null})", ""},
      {R"({"type":"book","fields":{},"people":[{"role":"author","key":1,"name":null}]})", ""},
  };
  for (const Case& c : cases) {
    auto value = json::parse(c.value);
    // The text must parse, so that a failure below can only come from the record reader.
    ASSERT_TRUE(value) << c.value;
    auto r = Record::from_value(*value);
    if (*c.message == 0) {
      EXPECT_TRUE(r) << c.value << ": " << r.error().text();
      continue;
    }
    ASSERT_FALSE(r) << c.value;
    // A substring is enough, so a case may give just the telling part of its message.
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.value << ": " << r.error().message;
  }
}

}  // namespace cite_record_json_test
}  // namespace core::cite
