#include "core/doc/new_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet_doc_support.h"

namespace core::doc {
namespace {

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

}  // namespace
}  // namespace core::doc
