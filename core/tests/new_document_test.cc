#include "core/doc/new_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/tests/heap_support.h"
#include "core/tests/sheet_fixtures.h"
#include "sheet_doc_support.h"

namespace core::doc {
namespace new_document_test {

using namespace testing;

TEST(NewDocumentTest, ContentPeerIdIsShiftedFnv1a) {
  struct Case {
    std::string bytes;
    uint64_t fnv;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}}) {
    EXPECT_EQ(content_peer_id(c.bytes), c.fnv >> 1) << c.bytes;
  }
  // Line breaks and their indents, taken a whole run at a time, hash as byte by byte: runs of
  // every length up to past the longest taken at once, at the ends, broken into several, between
  // other bytes.
  auto plain = [](const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return h >> 1;
  };
  std::vector<std::string> texts = {"\n", "\n\n", " \n ", "a\n", "\na", "[\n  1,\n  2\n]"};
  for (size_t k = 0; k <= 140; ++k) {
    texts.push_back("x\n" + std::string(k, ' ') + "y");
    texts.push_back(std::string(k, ' ') + "\n" + std::string(k, ' '));
    texts.push_back("\n" + std::string(k, ' ') + "\n\t" + std::string(k % 9, ' ') + "\n");
  }
  std::string mixed;
  for (int i = 0; i < 4000; ++i)
    mixed += (i % 7 ? "\n" + std::string(size_t(i % 23), ' ') : ",") + std::to_string(i);
  texts.push_back(mixed);
  for (const std::string& text : texts) EXPECT_EQ(content_peer_id(text), plain(text)) << text.size();
}

// A document is made by the peer named by the hash of its sheet's text, taken without a copy of
// the sheet's points: one of a stroke of many points holds little more than the document itself.
TEST(NewDocumentTest, ItsPeerIsTheHashOfTheSheetsTextTakenWithoutCopyingThePoints) {
  CoreSheet long_line = sample_sheet(false);
  std::vector<Spot> points;
  for (int i = 0; i < 300000; ++i) points.push_back({i * 0.25 - 3, (i % 11) * 1e-3});
  Stroke line = stroke(Ink{});
  line.points = points;
  long_line.nodes.push_back({Uuid::random(), -0.0, 7.5, std::nullopt, line});
  for (const CoreSheet& sheet : {sample_sheet(false), sample_sheet(true), long_line}) {
    EXPECT_TRUE(new_document(sheet)->doc.oplog_vv().contains_peer(
        content_peer_id(convert::sheet_for_file(sheet).to_json())));
  }
#if defined(HEAP_SUPPORT_COUNTS)
  const size_t bare = [&] {
    CoreSheet none = long_line;
    none.nodes.pop_back();
    heap_support::HeldBytes::begin();
    (void)new_document(none);
    return heap_support::HeldBytes::end();
  }();
  heap_support::HeldBytes::begin();
  (void)new_document(long_line);
  const size_t held = heap_support::HeldBytes::end();
  EXPECT_LT(held, bare + points.size() * sizeof(Spot) / 4);
#endif
}

TEST(NewDocumentTest, TheSameSheetBuildsTheSameHistory) {
  const CoreSheet sheet = sample_sheet(false);
  auto a = new_document(sheet);
  auto b = new_document(sheet);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->doc.oplog_vv(), b->doc.oplog_vv());
  EXPECT_EQ(a->doc.oplog_vv().size(), 1u);
  EXPECT_EQ(*snapshot(*a), *snapshot(*b));
  EXPECT_EQ(a->sheet, sheet);
  EXPECT_TRUE(a->undo_steps.empty());

  // Another sheet gets another peer.
  CoreSheet other = sheet;
  other.name = "Other";
  EXPECT_NE(new_document(other)->doc.oplog_vv(), a->doc.oplog_vv());
}

TEST(NewDocumentTest, LayoutOfAFreshDocument) {
  CoreSheet sheet;
  sheet.id = kSheet;
  sheet.created = 10;
  sheet.modified = 20;
  for (const Uuid& id : {kSticker, kPicture, kArea}) {
    sheet.nodes.push_back({id, 1, 2, std::nullopt, stroke(Sticker{"star"})});
  }
  // A parent that no node uses still comes back.
  sheet.group_parents = {{kGroup1, kGroup2}};
  auto live = new_document(sheet);
  ASSERT_TRUE(live) << live.error().message();
  EXPECT_EQ(live->sheet, sheet);

  const yerl::MapHandler details = root_map(live->doc, "sheet");
  EXPECT_FALSE(*details.get("name"));
  EXPECT_EQ(**details.get("schema"), yerl::YerlValue::i64(2));
  EXPECT_EQ(**details.get("id"), yerl::YerlValue::string(kSheet.to_string()));
  std::vector<std::string> zs;
  for (const Uuid& id : {kSticker, kPicture, kArea}) {
    auto child = root_map(live->doc, "nodes").get_(id.to_string());
    auto record = *yerl::MapHandler::from_handler(*(*child)->handler());
    zs.push_back((*record.get("z"))->as_string()->str());
  }
  EXPECT_EQ(zs, (std::vector<std::string>{"7F80", "80", "8180"}));

  // Nothing on it: still a sheet map and one commit.
  CoreSheet empty;
  empty.id = kSheet;
  auto bare = new_document(empty);
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_EQ(bare->sheet, empty);
  EXPECT_EQ(bare->keys.size(), 0u);
}

// The built document hands its sheet over without reading it back only when reading it back would
// give the same: every odd sheet the reader mends still comes out mended.
TEST(NewDocumentTest, TheOpenedSheetIsTheOneTheDocumentReadsAs) {
  struct Case {
    const char* name;
    std::function<void(CoreSheet&)> change;
  };
  auto ink = [](CoreSheet& s) -> Ink& { return std::get<Ink>(std::get<Stroke>(s.nodes[1].body).kind); };
  const std::vector<Case> cases = {
      {"as it is", [](CoreSheet&) {}},
      {"a node id twice", [](CoreSheet& s) { s.nodes.push_back(s.nodes[2]); }},
      {"a pin id twice", [](CoreSheet& s) { s.pins.push_back(s.pins[0]); }},
      {"a thread id twice", [](CoreSheet& s) { s.threads.push_back(s.threads[0]); }},
      {"a pin on nothing", [](CoreSheet& s) { s.pins[1].thing = kGroup1; }},
      {"a thread from nothing", [](CoreSheet& s) { s.threads[0].from = kGroup1; }},
      {"a tie end on nothing", [&](CoreSheet& s) { ink(s).tie->to = kGroup1; }},
      {"a group loop", [](CoreSheet& s) { s.group_parents[kGroup2] = kGroup1; }},
      {"a name that is no UTF-8", [](CoreSheet& s) { s.name = "a \xff b"; }},
      {"a fill that is no UTF-8", [&](CoreSheet& s) { ink(s).fill = "\xc3"; }},
      {"a sticker that is no UTF-8",
       [](CoreSheet& s) { std::get<Stroke>(s.nodes[2].body).as<Sticker>()->sticker = "\xed\xa0\x80"; }},
      {"a thread id that is a node id", [](CoreSheet& s) { s.threads[0].id = kNote; }},
  };
  auto opens_as_read = [](const CoreSheet& sheet) {
    auto live = new_document(sheet);
    ASSERT_TRUE(live) << live.error().message();
    auto read = load_sheet(live->doc);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(live->sheet, read->sheet);
    EXPECT_EQ(live->keys, read->keys);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreSheet sheet = sample_sheet(true);
    c.change(sheet);
    opens_as_read(sheet);
  }

  sheet_fixtures::Fixtures fixtures(11);
  for (size_t things : {0, 1, 9, 300}) {
    SCOPED_TRACE(std::to_string(things) + " things");
    opens_as_read(fixtures.core_sheet(things));
  }
}

// A stroke's points are held once: the sheet opened, the document's value of them and the sheet
// read back from the document share one buffer.
TEST(NewDocumentTest, AStrokesPointsAreHeldOnce) {
  sheet_fixtures::Fixtures fixtures(3);
  const CoreSheet sheet = fixtures.core_sheet(40);
  auto live = new_document(sheet);
  ASSERT_TRUE(live) << live.error().message();
  auto read = read_sheet(*live);
  ASSERT_TRUE(read) << read.error().message();
  std::map<Uuid, const Points*> points_read;
  for (const CoreNode& node : read->nodes) {
    if (const Stroke* stroke = node.stroke()) points_read[node.id] = &stroke->points;
  }
  size_t shared = 0;
  for (size_t i = 0; i < sheet.nodes.size(); ++i) {
    const Stroke* stroke = sheet.nodes[i].stroke();
    if (!stroke || stroke->points.empty()) continue;
    SCOPED_TRACE(i);
    EXPECT_EQ(live->sheet.nodes[i].stroke()->points.bytes(), stroke->points.bytes());
    ASSERT_TRUE(points_read.contains(sheet.nodes[i].id));
    EXPECT_EQ(points_read[sheet.nodes[i].id]->bytes(), stroke->points.bytes());
    ++shared;
  }
  EXPECT_GT(shared, 10u);
}

}  // namespace new_document_test
}  // namespace core::doc
