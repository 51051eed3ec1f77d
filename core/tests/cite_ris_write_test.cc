// Writing RIS, and reading it back into the same record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/item_types.h"
#include "core/cite/ris.h"

namespace core::cite {
namespace cite_ris_write_test {

// Fills Record by position: type, fields, people and tags, then four members left empty. A change
// in the order of Record's members has to be followed here.
Record make(std::string type, FieldMap fields, std::vector<Person> people = {},
            std::vector<std::string> tags = {}) {
  return {std::move(type), std::move(fields), std::move(people), std::move(tags), {}, {}, {}, {}};
}

// Reads written text back. Anything but exactly one record gives nullopt, so a value that breaks
// the record in two shows up as a failure. The separate key string is dropped.
std::optional<Record> back(const std::string& text) {
  const auto entries = ris::records(text);
  if (entries.size() != 1) return std::nullopt;
  auto read = ris::read(entries[0]);
  return read ? std::optional<Record>(read->first) : std::nullopt;
}

TEST(CiteRisWrite, Entry) {
  const Record article = make("journalArticle",
                              {{"title", "A Title"},
                               {"publicationTitle", "Journal"},
                               {"date", "2020-03-15"},
                               {"volume", "12"},
                               {"pages", "100–110"},
                               {"DOI", "10.1/x"}},
                              {{"author", "Jane", "Doe", {}}}, {"tag"});
  // The order of the lines is part of what is checked. The date is written twice, in full as DA
  // and as a bare year in PY, and the en dash in the pages parts SP from EP.
  EXPECT_EQ(ris::record(article, "doe2020"),
            "TY  - JOUR\nTI  - A Title\nAU  - Doe, Jane\nT2  - Journal\nDA  - 2020/03/15/\nPY  - 2020\n"
            "VL  - 12\nSP  - 100\nEP  - 110\nDO  - 10.1/x\nKW  - tag\nID  - doe2020\nER  - \n");
  EXPECT_EQ(ris::file({}), "\n");
  const std::string two = ris::file({{article, std::nullopt}, {article, "k"}});
  // Each record ends its own last line and the file adds one more line break, which is why an
  // empty file is a single newline.
  EXPECT_TRUE(two.ends_with("ER  - \n\n"));
  EXPECT_EQ(ris::records(two).size(), 2u);
}

TEST(CiteRisWrite, NotesAndEdges) {
  const auto text = [](const Record& r) { return ris::record(r, std::nullopt); };
  const std::string forum = text(make("forumPost", {{"title", "T"}}));
  EXPECT_NE(forum.find("TY  - ICOMM\n"), std::string::npos);
  // ICOMM alone would lose the exact type, so a note carries it and the reader uses that note to
  // restore forumPost. A journal article needs none, as its code says enough.
  EXPECT_NE(forum.find("N1  - Item Type: Forum Post\n"), std::string::npos);
  EXPECT_EQ(back(forum)->type, "forumPost");
  EXPECT_EQ(text(make("journalArticle", {{"title", "T"}})).find("Item Type"), std::string::npos);

  const std::string nd = text(make("book", {{"date", "n.d."}}));
  EXPECT_EQ(nd.find("DA  -"), std::string::npos);
  // A date without a year can't be put into DA, so it is kept word for word in a labelled note.
  EXPECT_NE(nd.find("N1  - Date: n.d.\n"), std::string::npos);
  EXPECT_NE(text(make("book", {{"date", "March 2020"}})).find("DA  - 2020/03//\nPY  - 2020\n"),
            std::string::npos);

  const std::string e = text(make("journalArticle", {{"pages", "e1234"}}));
  EXPECT_NE(e.find("SP  - e1234\n"), std::string::npos);
  EXPECT_EQ(e.find("EP  -"), std::string::npos);
  EXPECT_NE(text(make("book", {{"numPages", "300"}})).find("SP  - 300\n"), std::string::npos);
  // A case's first page is written whole, even when it holds a dash; it is not split into SP and
  // EP.
  EXPECT_NE(text(make("case", {{"firstPage", "12-15"}})).find("SP  - 12-15\n"), std::string::npos);

  EXPECT_NE(text(make("journalArticle", {{"abstractNote", "one\ntwo"}})).find("AB  - one\ntwo\n"),
            std::string::npos);
  // The break is given up here because a line starting with "ER  - " would close the record on
  // reading.
  EXPECT_NE(text(make("journalArticle", {{"abstractNote", "one\nER  - x"}})).find("AB  - one ER  - x\n"),
            std::string::npos);

  const Person ed{"editor", "Ann", "Roe", {}};
  // The repeated editor is written once, the author comes first although last in the list, and an
  // empty given name leaves no comma. A reviewed author has no tag for this type and goes to a
  // note.
  const std::string people = text(
      make("journalArticle", {}, {ed, ed, {"reviewedAuthor", "Bo", "Kim", {}}, {"author", "", "Lee", {}}}));
  EXPECT_NE(people.find("AU  - Lee\nA2  - Roe, Ann\nN1  - Reviewed Author: Kim, Bo\n"), std::string::npos)
      << people;

  const std::string rights =
      text(make("blogPost", {{"rights", "CC"}, {"websiteType", "Blog"}, {"extra", "Last"}}));
  EXPECT_NE(rights.find("M3  - Blog\n"), std::string::npos);
  // The extra text follows the labelled lines within the same N1, without a tag of its own.
  EXPECT_NE(rights.find("N1  - License: CC\nLast\n"), std::string::npos) << rights;
  EXPECT_EQ(back(rights)->fields.at("rights"), "CC");
  EXPECT_NE(text(make("webpage", {{"websiteTitle", "Site"}})).find("T2  - Site\n"), std::string::npos);
  // With no key passed in, the record's own citationKey field supplies the ID line.
  EXPECT_NE(text(make("book", {{"citationKey", "ck"}})).find("ID  - ck\n"), std::string::npos);
  EXPECT_EQ(text(make("book", {{"title", "T"}})).find("ID  -"), std::string::npos);
}

TEST(CiteRisWrite, EveryTypeReadsBack) {
  for (const auto& [key, type] : item_types()) {
    Record r = make(key, {}, {{maker(key), "Ann", "Lee", {}}}, {"t"});
    for (const std::string& f : type.fields) {
      // Each filler value carries its field's name, so two swapped fields would not compare equal.
      // Extra is left out because unplaced lines collect there, and citationKey because it is set
      // from the key below.
      if (f != "extra" && f != "citationKey") r.fields[f] = f == base_field(f, key) ? "v " + f : "w " + f;
    }
    // Filler text won't do for dates and page ranges, which are taken apart on writing and rebuilt
    // on reading, so these get values that survive the trip.
    r.fields[own_field(key, "date").value_or("date")] = "2020-03-15";
    if (auto pages = own_field(key, "pages"); pages && key != "case") r.fields[*pages] = "1-9";
    if (auto access = own_field(key, "accessDate")) r.fields[*access] = "2021-05-04";
    const auto read = back(ris::record(r, "key1"));
    // Stops the whole test at the first type that can't be read, so later types go unchecked until
    // it is mended.
    ASSERT_TRUE(read) << key;
    EXPECT_EQ(read->type, key);
    EXPECT_EQ(read->people, r.people) << key;
    EXPECT_EQ(read->tags, r.tags) << key;
    // The key passed to ris::record comes back as a field, so it is added before the maps are
    // compared. The comparison catches extra fields as well as lost ones.
    r.fields["citationKey"] = "key1";
    EXPECT_EQ(read->fields, r.fields) << key;
  }
}

}  // namespace cite_ris_write_test
}  // namespace core::cite
