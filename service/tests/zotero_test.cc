/*
 * Runs the Zotero functions on small literal inputs and compares their answers with literal
 * results. One shared record text is turned into an item, which is followed into its core form and
 * back, into a card and into a link. The other tests feed record bytes, names, Zotero answers,
 * type keys and links straight to the functions that read them. No test leaves state for another,
 * so their order does not matter.
 */
#include "service/zotero.h"

#include <gtest/gtest.h>

#include "core/cite/record_json.h"
#include "core/records/card.h"

namespace service {
namespace zotero_test {

// The title comes first among the fields here and the DOI later, so the text also shows that a
// stored record is written in an order of its own.
constexpr std::string_view kRecord =
    R"({"type":"journalArticle","fields":{"title":"Deep learning","date":"2020","publicationTitle":"Nature",)"
    R"("volume":"12","DOI":"10.1/x","url":"https://ex.com/a"},"people":[{"role":"author","given":"Ann","family":"Lee"}]})";

TEST(ZoteroService, RecordBytes) {
  auto record = read_record_json(R"({"type":"book","fields":{}})");
  ASSERT_TRUE(record);
  // Writing fills in what reading lets be absent: people and tags come back as empty arrays though
  // the input has neither.
  EXPECT_EQ(core::cite::record_json(*record), R"({"type":"book","fields":{},"people":[],"tags":[]})");
  struct Case {
    std::string_view bytes;
    const char* message;
  };
  // The messages are prefixes, checked with starts_with, so a position that follows them is left
  // open.
  const Case bad[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"3", "invalid type: integer `3`, expected struct Record"},
      {R"({"fields":{}})", "missing field `type` at line 1"},
      {R"({"type":"a","type":"b","fields":{}})", "duplicate field `type`"},
  };
  for (const Case& c : bad) {
    auto failed = read_record_json(c.bytes);
    ASSERT_FALSE(failed) << c.bytes;
    EXPECT_TRUE(failed.error().message.starts_with(c.message)) << failed.error().message;
    // Every function that takes record bytes fails with the same message and does nothing else.
    EXPECT_EQ(retype_record(c.bytes, "book").error().message, failed.error().message);
    EXPECT_EQ(record_details(c.bytes).error().message, failed.error().message);
    EXPECT_EQ(zotero_item_from_record("K", c.bytes).error().message, failed.error().message);
    // Key, type and title are all present, so only the record can make the calls below fail. It is
    // set by hand because zotero_item_from_record refuses these bytes.
    ZoteroItem item{"K", "book", "T"};
    item.record = std::string(c.bytes);
    EXPECT_FALSE(zotero_item_card(item));
    EXPECT_FALSE(zotero_item_line(item));
    EXPECT_FALSE(zotero_item_links(item));
    // One unreadable record fails the whole search; the item is not just skipped.
    EXPECT_FALSE(zotero_find("t", {item}));
    EXPECT_FALSE(zotero_items_in("t", {item}));
  }
  // Changing the type renames the fields that have a counterpart: blogTitle becomes
  // publicationTitle, while title keeps its key.
  auto retyped =
      retype_record(R"({"type":"blogPost","fields":{"blogTitle":"B","title":"T"}})", "journalArticle");
  ASSERT_TRUE(retyped);
  EXPECT_EQ(
      *retyped,
      R"({"type":"journalArticle","fields":{"publicationTitle":"B","title":"T"},"people":[],"tags":[]})");
  EXPECT_FALSE(record_details(kRecord)->empty());
}

TEST(ZoteroService, ItemsCrossBothWays) {
  // An item without a record has to cross too: the core item's record stays none and does not
  // become an empty record.
  ZoteroItem bare{"K", "book", "T"};
  bare.authors = {"A"};
  bare.has_children = true;
  auto core_item = zotero_item_to_core(bare);
  ASSERT_TRUE(core_item);
  EXPECT_EQ(core_item->record, std::nullopt);
  EXPECT_EQ(zotero_item_from_core(*core_item), bare);

  // The item's own fields are drawn from the record: the date gives the year, publicationTitle
  // gives the venue, and given and family names are joined by a space.
  auto item = zotero_item_from_record("K1", kRecord);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "Deep learning");
  EXPECT_EQ(item->year, "2020");
  EXPECT_EQ(item->venue, "Nature");
  EXPECT_EQ(item->authors, (std::vector<std::string>{"Ann Lee"}));
  ASSERT_TRUE(item->record);
  // The record is written anew and not kept as handed in: the DOI now stands ahead of the title.
  EXPECT_TRUE(item->record->starts_with(R"({"type":"journalArticle","fields":{"DOI":"10.1/x",)"));
  EXPECT_EQ(zotero_item_from_core(*zotero_item_to_core(*item)), *item);

  auto card_json = zotero_item_card(*item);
  ASSERT_TRUE(card_json);
  // Reading the card back with the core's reader proves that the core accepts it, which a
  // comparison of texts would not.
  auto card = core::Card::from_json(*card_json);
  ASSERT_TRUE(card) << *card_json;
  EXPECT_EQ(card->kind, "paper");
  EXPECT_EQ(card->size, "card");
  EXPECT_EQ(card->site, "Nature");
  EXPECT_EQ(card->byline, "Ann Lee");
  EXPECT_EQ(card->zotero, "K1");
  ASSERT_TRUE(card->detail);
  EXPECT_TRUE(card->detail->ends_with("2020 \u00B7 doi:10.1/x")) << *card->detail;
  ASSERT_TRUE(card->record);
  // Compared as records, so the check does not depend on how the card lays out its JSON.
  EXPECT_EQ(*core::cite::Record::from_value(*card->record), *read_record_json(kRecord));

  // Taking away the preferred source each time shows the order: the DOI wins over the url, and the
  // url wins over the arXiv id, which is set while the url is still there.
  EXPECT_EQ(zotero_item_links(*item).value(), "https://doi.org/10.1/x");
  item->doi.reset();
  item->arxiv = "2101.00001";
  EXPECT_EQ(zotero_item_links(*item).value(), "https://ex.com/a");
  item->url.reset();
  EXPECT_EQ(zotero_item_links(*item).value(), "https://arxiv.org/abs/2101.00001");
  EXPECT_FALSE(zotero_item_line(*item)->empty());
}

TEST(ZoteroService, CardByline) {
  using N = std::vector<std::string>;
  // Empty names are dropped before the rest are counted, so A, an empty name and B read as two
  // names, and two empty names as none. Three names are written out in full; of five, three are
  // named and "et al." stands for the others.
  const std::pair<N, std::optional<std::string>> cases[] = {
      {{}, std::nullopt},
      {{"", ""}, std::nullopt},
      {{"A"}, "A"},
      {{"A", "", "B"}, "A and B"},
      {{"A", "B", "C"}, "A, B and C"},
      {{"A", "B", "C", "D", "E"}, "A, B, C et al."},
  };
  for (const auto& [names, line] : cases) EXPECT_EQ(card_byline(names), line);
}

TEST(ZoteroService, AnswersAndDrops) {
  const std::string answer =
      R"([{"key":"A1","data":{"itemType":"attachment","linkMode":"linked_url","contentType":"application/pdf"}},)"
      R"({"key":"A2","data":{"itemType":"attachment","linkMode":"linked_file","contentType":"application/pdf","filename":"f.pdf"}},)"
      R"({"key":"N1","data":{"itemType":"note","note":"<p>n</p>"}}])";
  // A1 comes first and is a PDF, but it only links to a web address, so A2 is the answer when the
  // flag is false. With true, A2 is not taken either.
  EXPECT_EQ(zotero_pdf(answer, true), std::nullopt);
  EXPECT_EQ(zotero_pdf(answer, false), (ZoteroPdf{"A2", "f.pdf"}));
  EXPECT_EQ(zotero_pdf("nope", false), std::nullopt);
  // Children keep the answer's order, the linked address included, so A2 is at index 1 and the
  // note at 2. std::get throws on the wrong alternative, which checks the kind as well.
  const auto kids = zotero_children(answer);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(std::get<ZoteroAttachment>(kids[1]),
            (ZoteroAttachment{"A2", "f.pdf", "application/pdf", std::nullopt, true}));
  EXPECT_EQ(std::get<ZoteroNote>(kids[2]), (ZoteroNote{"N1", "<p>n</p>"}));

  auto items =
      zotero_items(R"([{"key":"K","meta":{"numChildren":1},"data":{"itemType":"book","title":"T"}}])");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_TRUE(items->front().has_children);
  EXPECT_TRUE(items->front().record->starts_with(R"({"type":"book","fields":{"title":"T"})"));

  // Only the wanted B is returned, but its path needs the name of its parent A from the same
  // answer.
  EXPECT_EQ(
      zotero_collection_paths(
          {R"([{"key":"A","data":{"name":"A"}},{"key":"B","data":{"name":"B","parentCollection":"A"}}])"},
          {"B"}),
      (std::vector<ZoteroCollection>{{"B", "A \u25B8 B"}}));
  EXPECT_EQ(zotero_citation("<i>x</i>", std::nullopt), (ZoteroCited{"x", "<i>x</i>"}));
  EXPECT_EQ(zotero_csl(" Smith ", std::nullopt, std::string_view("zotero/item"), false), "Smith");
  // The length is given because the text holds NUL bytes and would otherwise end after its first
  // letter. It is "zotero/item 1" in little-endian UTF-16: 13 units of two bytes make 26. The
  // literal is split before the 1 so that the digit does not become part of the hexadecimal
  // escape.
  EXPECT_EQ(zotero_dragged_count(std::string("z\0o\0t\0e\0r\0o\0/\0i\0t\0e\0m\0 \x00"
                                             "1\0",
                                             26)),
            1u);
  EXPECT_EQ(zotero_words("Reasoning about graphs", 5, 40),
            (std::vector<std::string>{"Reasoning", "about", "graphs"}));
  EXPECT_EQ(zotero_plain("A-b C"), "abc");

  auto deep = zotero_item_from_record("D", R"({"type":"book","fields":{"title":"Deep learning"}})");
  auto cats = zotero_item_from_record("C", R"({"type":"book","fields":{"title":"Deep learning for cats"}})");
  // Both titles hold the word, yet only C comes back, so a word in the title is not enough for a
  // find.
  auto found = zotero_find("deep", {*deep, *cats});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().key, "C");
  // The repeated item comes back once, and the shorter title is not reported where it is only part
  // of the longer one.
  auto named = zotero_items_in("See Deep learning for cats.", {*deep, *cats, *cats});
  ASSERT_TRUE(named);
  ASSERT_EQ(named->size(), 1u);
  EXPECT_EQ(named->front(), *cats);
}

TEST(ZoteroService, TypesAndIdentities) {
  const auto types = zotero_types();
  ASSERT_EQ(types.size(), 37u);
  EXPECT_EQ(types.front().key, "artwork");
  EXPECT_EQ(types.back().key, "webpage");
  for (const ZoteroType& t : types) {
    if (t.key != "dataset") continue;
    // The two maps run in opposite directions: own leads from the general field name to the
    // dataset's name, base from the dataset's name back to the general one.
    EXPECT_EQ(t.own.at("number"), "identifier");
    EXPECT_EQ(t.own.at("publisher"), "repository");
    EXPECT_EQ(t.base.at("format"), "medium");
    EXPECT_EQ(t.base.size(), 4u);
  }
  EXPECT_EQ(primary_creator_role("videoRecording"), "director");
  EXPECT_EQ(primary_creator_role("book"), "author");
  // An unknown type falls back to author and gives no error.
  EXPECT_EQ(primary_creator_role("nothing"), "author");

  // The DOI is lower-cased, so links that differ only in its case name the same source.
  EXPECT_EQ(source_identity("https://doi.org/10.1/X", std::nullopt), "doi:10.1/x");
  // The value ends at the space, and its version stays on; without_version takes that off.
  EXPECT_EQ(tagged("arXiv:", "arXiv:2101.00001v2 · x"), "2101.00001v2");
  EXPECT_EQ(tidy_link("https://www.ex.com/a/?utm_x=1"), "ex.com/a");
  EXPECT_EQ(without_version("2101.00001v2"), "2101.00001");
}

}  // namespace zotero_test
}  // namespace service
