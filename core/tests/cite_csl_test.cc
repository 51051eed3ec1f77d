// CSL JSON items of records and the layout of the item list.
#include "core/cite/csl.h"

#include <gtest/gtest.h>

#include "core/json/writer.h"

namespace core::cite::csl {
namespace cite_csl_test {

// Only the type, fields and people are set. The five empty braces fill the remaining members of
// Record by position, so a change in the order of its members has to be followed here.
Record make_record(std::string type, FieldMap fields, std::vector<Person> people = {}) {
  return {std::move(type), std::move(fields), std::move(people), {}, {}, {}, {}, {}};
}

// The key is fixed at "k", which is why every expected string below carries "id":"k". Object
// members come out in name order, not in the order the record's fields were given.
std::string compact(const Record& r) {
  json::Writer w(json::Layout::Compact);
  w.value(item(r, "k"));
  return w.take();
}

TEST(CiteCsl, Layout) {
  EXPECT_EQ(items_json({}), "[\n\n]\n");
  EXPECT_EQ(items_json({{make_record("journalArticle", {{"title", "T"}, {"DOI", "10.1/x"}}), "k"}}),
            "[\n  {\n    \"DOI\" : \"10.1/x\",\n    \"id\" : \"k\",\n    \"title\" : \"T\",\n"
            "    \"type\" : \"article-journal\"\n  }\n]\n");
  std::string out;
  // The second argument is the depth of the value. At depth 1 the members are indented by four
  // spaces and the closing brace by two, while the opening brace gets no indent because it
  // continues a line already begun.
  write_json(json::Object{{"a", json::Array{}}, {"b", json::Object{}}}, 1, out);
  EXPECT_EQ(out, "{\n    \"a\" : [\n\n    ],\n    \"b\" : {\n\n    }\n  }");
}

TEST(CiteCsl, Variables) {
  struct Case {
    Record record;
    std::string want;
  };
  // Both series fields aim at collection-title, and "series" wins. A date gives as many parts as
  // it has, and an access time is cut to its day. Text that is no date is passed on as raw.
  const std::vector<Case> cases = {
      {make_record("book", {{"seriesTitle", "First"}, {"series", "Second"}}),
       R"({"collection-title":"Second","id":"k","type":"book"})"},
      {make_record("journalArticle",
                   {{"date", "2020-03"}, {"accessDate", "2021-05-04T10:00:00Z"}, {"extra", "x"}}),
       R"({"accessed":{"date-parts":[[2021,5,4]]},"id":"k","issued":{"date-parts":[[2020,3]]},)"
       R"("note":"x","type":"article-journal"})"},
      {make_record("document", {{"date", "sometime"}, {"unknownField", "u"}}),
       R"({"id":"k","issued":{"raw":"sometime"},"type":"document"})"},
      {make_record("film", {{"title", "F"}}, {{"director", {}, {}, "Solo"}, {"castMember", "A", "B", {}}}),
       R"({"author":[{"literal":"Solo"}],"id":"k","performer":[{"family":"B","given":"A"}],)"
       R"("title":"F","type":"motion_picture"})"},
      {make_record("case", {{"caseName", "Roe"}}, {{"counsel", "C", "D", {}}}),
       R"({"id":"k","title":"Roe","type":"legal_case"})"},
      {make_record("noSuchType", {}), R"({"id":"k","type":"document"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.record), c.want) << c.record.type;
}

}  // namespace cite_csl_test
}  // namespace core::cite::csl
