/*
 * Follows Zotero items from the JSON of the web API to what is shown and matched. An answer is
 * read into Items, most of them holding a Record, and card, line and link build their text from
 * the two. The later tests search lists of such items, by a query or by the text of a citation.
 * They compare keys alone, so the order of the results and any repeats matter there, but not the
 * other fields.
 */
#include "core/cite/zotero_item_json.h"
#include "core/cite/zotero_items.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "core/records/card.h"

namespace core::cite::zotero {
namespace cite_zotero_items_test {

// A text that doesn't parse fails the test yet still gives an empty record, so the caller goes on.
// ASSERT_TRUE can't be used here, as it needs a function that returns void.
Record record_of(const char* json) {
  auto r = Record::from_json(json);
  EXPECT_TRUE(r) << json;
  return r ? *r : Record{};
}

// An items answer as the web API sends it: with "meta", without it, and elements to skip.
constexpr std::string_view kItems = R"([
  {"key":"K1","version":3,
   "meta":{"creatorSummary":"Doe and Roe","parsedDate":"2019-05-01","numChildren":2},
   "data":{"key":"K1","itemType":"journalArticle","title":"  Deep learning  ","date":"May 2020",
           "publicationTitle":"Nature","DOI":"10.1000/ABC","url":"https://ex.com/a","abstractNote":"Abs",
           "creators":[{"creatorType":"author","firstName":"Jane","lastName":"Doe"},
                       {"creatorType":"author","firstName":"","lastName":""},
                       {"lastName":"Roe"}],
           "deleted":1}},
  {"key":"K2","data":{"itemType":"preprint","title":"Attention","archiveID":"arxiv: see below; arXiv:1706.03762v5",
                      "extra":"arXiv: 2101.00001v3","deleted":true},
   "meta":{"creatorSummary":"","parsedDate":7,"numChildren":2.0}},
  {"key":"K3","data":{"itemType":"webpage","title":"Web","url":"https://arxiv.org/pdf/2101.01234v2.pdf"},
   "meta":{"numChildren":"3"}},
  {"key":"K4","data":{"itemType":"book","extra":"ARXIV: 2101.00001v3","deleted":"true"},"meta":{"numChildren":0}},
  {"key":"N","data":{"itemType":"note","note":"x"}},
  {"key":"A","data":{"itemType":"attachment"}},
  {"key":"B","data":{"itemType":"annotation"}},
  {"data":{"itemType":"book","title":"No key"}},
  {"key":"NoData"},
  {"key":"","data":null}
])";

TEST(ZoteroItems, ReadsItemsAnswers) {
  const std::vector<Item> got = items(kItems);
  // Ten elements go in and five come out. The note, the attachment and the annotation are left
  // out, as are the element without a key and the one without data. The last element has both
  // members, and its null data still makes an item.
  ASSERT_EQ(got.size(), 5u);
  const Item& k1 = got[0];
  EXPECT_EQ(k1.key, "K1");
  EXPECT_EQ(k1.kind, "journalArticle");
  EXPECT_EQ(k1.title, "Deep learning");
  // "Roe" has no creatorType and is taken for an author all the same.
  EXPECT_EQ(k1.authors, (std::vector<std::string>{"Jane Doe", "Roe"}));
  EXPECT_EQ(k1.creators, "Doe and Roe");
  EXPECT_EQ(k1.year, "2019");  // meta's parsed date wins
  EXPECT_EQ(k1.venue, "Nature");
  EXPECT_EQ(k1.doi, "10.1000/ABC");
  EXPECT_EQ(k1.abstract_note, "Abs");
  EXPECT_TRUE(k1.has_children);
  // The number 1 and the literal true both mark an item as trashed; the string "true" on K4 does
  // not.
  EXPECT_TRUE(k1.trashed);
  ASSERT_TRUE(k1.record);
  EXPECT_EQ(k1.record->people.size(), 2u);

  const Item& k2 = got[1];
  // The first "arxiv:" in archiveID is followed by "see", which is no id, so the search goes on to
  // 1706.03762v5 and drops the "v5".
  EXPECT_EQ(k2.arxiv, "1706.03762");  // a failed read moves on; archiveID beats extra
  // numChildren has to be written as a whole number: 2 counts on K1, but 2.0 here and "3" on K3 do
  // not.
  EXPECT_FALSE(k2.has_children);
  EXPECT_TRUE(k2.trashed);
  EXPECT_EQ(k2.creators, std::nullopt);     // an empty summary leaves the record's
  EXPECT_EQ(got[2].arxiv, "2101.01234v2");  // from the link, version kept
  EXPECT_FALSE(got[2].has_children);
  EXPECT_EQ(got[3].arxiv, "2101.00001");
  EXPECT_FALSE(got[3].has_children);
  EXPECT_FALSE(got[3].trashed);
  EXPECT_EQ(got[4].key, "");
  // With no itemType to read, the kind falls back to "document".
  EXPECT_EQ(got[4].kind, "document");

  // A lone object is read like a list of one.
  EXPECT_EQ(items(R"({"key":"K","data":{"itemType":"book","title":"One"}})").size(), 1u);
  // Text that isn't JSON gives the same empty list as an answer with no items, so a caller can't
  // tell the two apart from the result.
  for (const std::string_view none :
       {"[]", "\"x\"", "not json", "", "[{\"key\":\"C\",\"data\":{\"itemType\":\"attachment\"}}]"}) {
    EXPECT_TRUE(items(none).empty()) << none;
  }
}

TEST(ZoteroItems, ItemData) {
  auto data = json::parse(R"({"key":"K","version":4,"title":"  A study  ","abstractNote":"   ","numPages":12,
      "ratio":1.5,"inPublications":true,"foo":false,"bar":null,"extra":["x"],"parentItem":"P","deleted":1,
      "tags":[{"tag":"x"},{"tag":""},{"type":1},{"tag":" y "}],"dateAdded":"","collections":["C1","",3],
      "relations":{"dc:relation":["http://zotero.org/users/1/items/ABCD2345/","/",7]}})");
  ASSERT_TRUE(data);
  const Record r = read_item_json(*data);
  EXPECT_EQ(r.type, "document");
  // Plain values become text, 12 as "12" and false as "0", and the title loses its outer spaces.
  // The null and the array leave no field. Neither do key, version, parentItem, deleted and
  // inPublications, although they hold plain values.
  EXPECT_EQ(r.fields, (FieldMap{{"foo", "0"}, {"numPages", "12"}, {"ratio", "1.5"}, {"title", "A study"}}));
  // Tags, unlike the title, keep their outer spaces.
  EXPECT_EQ(r.tags, (std::vector<std::string>{"x", " y "}));
  EXPECT_EQ(r.added, "");
  // A date that isn't in the data stays without a value.
  EXPECT_EQ(r.modified, std::nullopt);
  EXPECT_EQ(r.collections, (std::vector<std::string>{"C1", ""}));
  // Only the last part of each link is kept, with a closing slash ignored. The bare "/" has no
  // such part and the 7 is no string, so one key is left of three entries. A single string in
  // place of the array works too, as "x/" shows below.
  EXPECT_EQ(r.related, (std::vector<std::string>{"ABCD2345"}));
  const Record typed =
      read_item_json(*json::parse(R"({"itemType":"","collections":[1],"relations":{"dc:relation":"x/"}})"));
  EXPECT_EQ(typed.type, "");
  // The list is there but holds no string, and the result is no value instead of an empty list.
  EXPECT_EQ(typed.collections, std::nullopt);
  EXPECT_EQ(typed.related, (std::vector<std::string>{"x"}));
  // A value that isn't even an object still gives a record, so callers need no error path here.
  EXPECT_EQ(read_item_json(json::Value("text")).type, "document");
}

TEST(ZoteroItems, CreatorPeople) {
  auto creators =
      json::parse(R"([{"creatorType":"editor","lastName":"Ng"},{"lastName":"Doe"},{"creatorType":"author"},
      {"creatorType":"","name":"W3C"},{"name":"","firstName":"A"},{"firstName":"Ada","lastName":""},7])");
  ASSERT_TRUE(creators);
  const auto people = creator_people(*creators);
  // Seven elements give four people. Among those dropped are the number 7 and the author with no
  // name at all.
  ASSERT_EQ(people.size(), 4u);
  EXPECT_EQ(people[0], (Person{"editor", std::nullopt, "Ng", std::nullopt}));
  // A missing creatorType means "author".
  EXPECT_EQ(people[1].role, "author");
  EXPECT_EQ(people[2], Person::named("", "W3C"));
  EXPECT_EQ(people[3], (Person{"author", "Ada", "", std::nullopt}));
  EXPECT_EQ(people[3].shown(), "Ada");
}

TEST(ZoteroItems, CardLineAndLink) {
  Item paper = Item::make("K1", record_of(R"({"type":"journalArticle","fields":{"title":"T","date":"2020",
      "publicationTitle":"Nature","DOI":""},"people":[{"role":"author","given":"A","family":"B"}]})"));
  const Card card = paper.card();
  EXPECT_EQ(card.kind, "paper");
  EXPECT_EQ(card.size, "card");
  EXPECT_EQ(card.title, "T");
  EXPECT_EQ(card.site, "Nature");
  EXPECT_EQ(card.byline, "A B");
  EXPECT_EQ(card.authors, (std::vector<std::string>{"A B"}));
  ASSERT_TRUE(card.detail);
  EXPECT_TRUE(card.detail->ends_with("2020 \u00B7 doi:")) << *card.detail;  // an empty DOI still counts
  EXPECT_EQ(card.zotero, "K1");
  ASSERT_TRUE(card.record);
  // The card carries the record as a JSON value, so it is read back before the two are compared.
  EXPECT_EQ(*Record::from_value(*card.record), *paper.record);
  EXPECT_EQ(card.picture, std::nullopt);
  EXPECT_EQ(card.missing, std::nullopt);
  EXPECT_EQ(paper.link(), "https://doi.org/");
  // The card crosses as JSON that reads back as the same card.
  EXPECT_EQ(*Card::from_json(card.to_json()), card);

  Item bare;
  bare.key = "X";
  bare.title = "Bare";
  // Without a record the card takes its authors from the item's own list.
  bare.authors = {"Someone"};
  const Card bare_card = bare.card();
  EXPECT_EQ(bare_card.site, "");
  EXPECT_EQ(bare_card.detail, "");
  EXPECT_EQ(bare_card.authors, (std::vector<std::string>{"Someone"}));
  EXPECT_EQ(bare_card.record, std::nullopt);
  EXPECT_EQ(bare.line(), "");
  EXPECT_EQ(bare.link(), std::nullopt);
  bare.year = "1999";
  EXPECT_EQ(bare.line(), "1999");
  bare.arxiv = "2101.00001";
  // With no venue to name, an arXiv id supplies the site and the end of the detail.
  EXPECT_EQ(bare.card().site, "arXiv");
  EXPECT_EQ(bare.card().detail, "1999 \u00B7 arXiv:2101.00001");
  EXPECT_EQ(bare.link(), "https://arxiv.org/abs/2101.00001");
  bare.url = "https://ex.com/u";
  // The item's own address goes before the arXiv page, although the id is still set.
  EXPECT_EQ(bare.link(), "https://ex.com/u");

  Item typed = Item::make("K", record_of(R"({"type":"computerProgram","fields":{}})"));
  // When the record names no venue, a label for the item type stands in for it.
  EXPECT_EQ(typed.card().site, "Software");
  EXPECT_EQ(typed.card().detail, "");
  EXPECT_EQ(typed.card().authors, std::nullopt);
  EXPECT_EQ(typed.card().byline, std::nullopt);
  typed.creators = "Doe";
  typed.year = "2001";
  // Parts that are missing take their separator with them: the bare item with only a year gave
  // "1999" alone.
  EXPECT_EQ(typed.line(), "Doe \u00B7 Software \u00B7 2001");
}

Item titled(const char* key, const char* title, const char* family = "Smith", const char* year = nullptr) {
  Record r;
  r.type = "journalArticle";
  r.fields["title"] = title;
  r.people.push_back(Person{"author", "J", family, std::nullopt});
  Item item = Item::make(key, r);
  // Set outright, so that an item made without a year has none, whatever make read from the
  // record.
  item.year = year ? std::optional<std::string>(year) : std::nullopt;
  return item;
}

std::vector<std::string> keys(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items) out.push_back(i.key);
  return out;
}

TEST(ZoteroItems, DropContainedTitlesAndFind) {
  using K = std::vector<std::string>;
  const Item deep = titled("A", "Deep learning");
  const Item cats = titled("B", "Deep learning for cats");
  // The shorter title is part of the longer one, so only the longer is kept.
  EXPECT_EQ(keys(drop_contained_titles({deep, cats}, "deep")), (K{"B"}));
  // Both items have the key "A", and an item is not dropped for another with its own key.
  EXPECT_EQ(keys(drop_contained_titles({deep, titled("A", "Deep learning for cats")}, "deep")),
            (K{"A", "A"}));
  EXPECT_EQ(keys(drop_contained_titles({deep}, "x")), (K{"A"}));
  EXPECT_TRUE(drop_contained_titles({}, "x").empty());
  EXPECT_EQ(
      keys(drop_contained_titles({titled("A", "Cats cats"), titled("B", "Cats cats and dogs")}, "cats")),
      (K{"B"}));

  const Item other = titled("C", "Graph theory", "Xu");
  // Case is ignored, and the results go through the same rule: "Deep learning" matches as well but
  // lies inside the title of B.
  EXPECT_EQ(keys(find("DEEP", {deep, cats, other})), (K{"B"}));
  EXPECT_EQ(keys(find("xu", {deep, other})), (K{"C"}));  // by a person's name
  EXPECT_EQ(keys(find("zebra", {deep, other})), K{});
}

TEST(ZoteroItems, ItemsIn) {
  using K = std::vector<std::string>;
  const Item deep = titled("A", "Deep learning");
  const Item cats = titled("B", "Deep learning for cats");
  // The words "Deep learning" stand in the text only as part of the longer title, so they don't
  // count as a second citation.
  EXPECT_EQ(keys(items_in("Smith, J. Deep learning for cats. 2020.", {deep, cats})), (K{"B"}));
  // Both titles first appear at the start: candidate order decides.
  EXPECT_EQ(keys(items_in("Deep learning for cats (2021). And: Deep learning (2019).", {cats, deep})),
            (K{"B", "A"}));
  // The order is that of the places in the text, not of the candidates, and an item offered twice
  // is given once.
  EXPECT_EQ(keys(items_in("Deep learning (2019). Deep learning for cats.", {cats, deep, cats})),
            (K{"A", "B"}));
  const Item short_title = titled("S", "Cats", "Smith", "2020");
  // The title isn't in the text, so the family name together with the year has to find the item.
  EXPECT_EQ(keys(items_in("Smith (2020) wrote about it.", {short_title})), (K{"S"}));
  EXPECT_EQ(keys(items_in("Smith (2021) wrote about it.", {short_title})), K{});
  // Two items fit the same name and year, and neither is picked by guesswork.
  EXPECT_EQ(
      keys(items_in("Smith (2020) wrote about it.", {short_title, titled("T", "Dogs", "Smith", "2020")})),
      K{});
  // A title was found, so the match by name and year, which would give S, is not used.
  EXPECT_EQ(keys(items_in("Smith (2020); Deep learning.", {short_title, deep})), (K{"A"}));
  EXPECT_EQ(keys(items_in("Ng (2020)", {titled("U", "Cats", "Ng", "2020")})), K{});  // too short a name
  Item no_record;
  no_record.key = "R";
  no_record.title = "Deep learning";
  // The title matches in full, but an item without a record is passed over.
  EXPECT_EQ(keys(items_in("Deep learning", {no_record})), K{});
}

TEST(ZoteroItems, ItemsInWithTitlesInsideTitles) {
  using K = std::vector<std::string>;
  const Item t1 = titled("1", "Title 1"), t10 = titled("10", "Title 10"), t100 = titled("100", "Title 100");
  // A title is left out for a longer one that holds it and stands in the text as often.
  EXPECT_EQ(keys(items_in("Title 100.", {t1, t10, t100})), (K{"100"}));
  // "Title 10" stands twice and "Title 100" once, so "Title 10" stays. "Title 1" also stands
  // twice, no more often than "Title 10", and goes.
  EXPECT_EQ(keys(items_in("Title 100. Title 10.", {t100, t1, t10})), (K{"100", "10"}));
  EXPECT_EQ(keys(items_in("Title 100. Title 10. Title 1.", {t1, t10, t100})), (K{"1", "10", "100"}));
  // Places are counted without overlaps: fourteen letters hold the six-letter title twice.
  const Item six = titled("6", "aaaaaa"), seven = titled("7", "aaaaaaa");
  EXPECT_EQ(keys(items_in("aaaaaaa aaaaaaa", {six, seven})), (K{"7"}));
  // Twenty letters hold the six-letter title at 0, 6 and 12 but the seven-letter one only at 0 and
  // 7. Three against two keeps both.
  EXPECT_EQ(keys(items_in("aaaaaaa aaaaaaa aaaaaa", {six, seven})), (K{"6", "7"}));
}

}  // namespace cite_zotero_items_test
}  // namespace core::cite::zotero
