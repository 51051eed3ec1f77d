/*
 * Checks that writing a sheet changes the document by no more than the difference between two
 * states. SheetDoc holds the document, the sheet last written (current), its order keys and the
 * origins of the commits; each write compares its argument with current, returns the number of
 * changes and moves current on. Tests therefore copy current, edit the copy, write it, and look at
 * the count, the raw fields and a fresh load. Someone changing the document behind SheetDoc must
 * refresh current and keys before a write that should build on that change.
 */
#include "core/doc/sheet_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/doc/doc_values.h"
#include "sheet_doc_support.h"

namespace core::doc {
namespace sheet_writer_test {

using namespace testing;
using yerl::YerlValue;

TEST(SheetWriterTest, WrittenIntoAnEmptyDocumentReadsBackEqual) {
  const CoreSheet sheet = sample_sheet(false);
  SheetDoc d(sheet);
  const LoadedSheet loaded = d.load();
  EXPECT_EQ(loaded.sheet, sheet);
  EXPECT_EQ(loaded.keys, d.keys);
  // Nodes, pins and threads each have an order key, all held in one table by id.
  EXPECT_EQ(d.keys.size(), sheet.nodes.size() + sheet.pins.size() + sheet.threads.size());

  // Values as other devices read them.
  EXPECT_EQ(*d.field("nodes", kInk, "x"), YerlValue::f64(40));
  EXPECT_EQ(*d.field("nodes", kInk, "kind"), YerlValue::string("ink"));
  EXPECT_EQ(*d.field("nodes", kInk, "group"), YerlValue::string("AAAAAAAA-0000-4000-8000-000000000001"));
  EXPECT_EQ(*d.field("nodes", kInk, "points"), points_value(std::vector<Spot>{{0, 0}, {20, 30.25}}));
  EXPECT_EQ(*d.field("nodes", kInk, "color"), colour_value(Rgba{0, 0, 0.5, 1}));
  EXPECT_EQ(d.field("pins", kPin1, "thing")->as_string()->str(), kPicture.to_string());
  // An unset optional value has no field at all, rather than a null one.
  EXPECT_FALSE(d.field("pins", kPin2, "color"));
  EXPECT_FALSE(d.field("threads", kThread, "label"));
  EXPECT_EQ(*d.field("threads", kThread, "arrow"), YerlValue::boolean(true));
  const auto sheet_map = root_map(d.doc, "sheet");
  EXPECT_EQ(**sheet_map.get("schema"), YerlValue::i64(2));
  EXPECT_EQ(**sheet_map.get("canvas_w"), YerlValue::f64(800));
  EXPECT_EQ(**root_map(d.doc, "groups").get(kGroup1.to_string()), YerlValue::string(kGroup2.to_string()));

  // Drawing order is carried by rising keys.
  std::vector<std::string> zs;
  for (const CoreNode& n : sheet.nodes) zs.push_back(d.z(n.id));
  // Comparing the hex texts gives the order of the bytes, since digits sort before capitals and a
  // prefix before its extensions: "80" comes before "817F80", which comes before "8180" at the
  // third digit, 7 against 8.
  EXPECT_TRUE(std::is_sorted(zs.begin(), zs.end()));
  EXPECT_EQ(zs, (std::vector<std::string>{"7E80", "7F80", "80", "817F80", "8180"}));
}

TEST(SheetWriterTest, TextsRoundTripAndTypingEditsTheContainer) {
  CoreSheet sheet = sample_sheet(true);
  SheetDoc d(sheet);
  EXPECT_EQ(d.load().sheet, sheet);
  const auto text_before = d.record("nodes", kNote).get_("text");
  ASSERT_TRUE(text_before && *text_before && (*text_before)->handler());
  const yerl::ContainerID container = (*text_before)->handler()->id();

  // Typing into the note edits the container it has rather than replacing it.
  for (CoreNode& n : sheet.nodes)
    if (n.id == kNote) std::get<Stroke>(n.body).as<Note>()->text = "Buy oat milk";
  EXPECT_GT(d.write(sheet), 0);
  EXPECT_EQ(d.load().sheet, sheet);
  const auto text_after = d.record("nodes", kNote).get_("text");
  ASSERT_TRUE(text_after && *text_after && (*text_after)->handler());
  // The same container id shows that the text was edited in place. A new container would drop what
  // another device typed into the old one at the same time.
  EXPECT_EQ((*text_after)->handler()->id(), container);
  EXPECT_EQ(*(*text_after)->handler()->get_value(), YerlValue::string("Buy oat milk"));
}

TEST(SheetWriterTest, EmptyTextsAreContainersAndUnsetTextsAbsent) {
  CoreSheet sheet = sample_sheet(false);
  // The empty text and the note's unset one must stay apart, or the sheet read back would differ
  // from the one written.
  sheet.nodes.push_back({kWords, 5, 500, std::nullopt, stroke(Words{"", 18, std::nullopt})});
  SheetDoc d(sheet);
  auto text = *d.record("nodes", kWords).get_("text");
  ASSERT_TRUE(text && text->handler());
  EXPECT_EQ(text->handler()->kind(), yerl::ContainerType::Text);
  EXPECT_FALSE(d.field("nodes", kNote, "text"));
  EXPECT_EQ(d.load().sheet, sheet);
}

TEST(SheetWriterTest, OnlyDifferencesAreWritten) {
  SheetDoc d(sample_sheet(false));
  const OrderKeys keys = d.keys;
  EXPECT_EQ(d.write(d.current), 0);
  EXPECT_TRUE(d.origins.empty());
  EXPECT_EQ(d.keys, keys);

  // A move sets "x" and "y" only: points and tie ends are relative.
  CoreSheet moved = d.current;
  moved.nodes[1].x += 10;
  moved.nodes[1].y -= 5;
  // The count is one per field set: x goes from 40 to 50 and y drops by 5, while the points and
  // the tie stay untouched.
  EXPECT_EQ(d.write(moved), 2);
  EXPECT_EQ(*d.field("nodes", kInk, "x"), YerlValue::f64(50));

  // Numbers within the tolerance stay.
  CoreSheet nudged = d.current;
  nudged.modified += 0.00000005;
  EXPECT_EQ(d.write(nudged), 0);
  nudged.modified += 0.001;
  EXPECT_EQ(d.write(nudged), 1);
  EXPECT_EQ(d.origins.back(), "background");
}

TEST(SheetWriterTest, DetailsGoOutAsTheirOwnBackgroundCommit) {
  SheetDoc d(sample_sheet(false));
  CoreSheet next = d.current;
  next.name.reset();
  next.nodes[2].x = 1;
  d.write(next);
  // The details are committed first, under "background", then the moved sticker under an empty
  // origin. Passing true to write, as below, puts the node's change under "background" as well.
  EXPECT_EQ(d.origins, (std::vector<std::string>{"background", ""}));
  EXPECT_FALSE(*root_map(d.doc, "sheet").get("name"));

  d.origins.clear();
  next.nodes[2].x = 2;
  d.write(next, true);
  EXPECT_EQ(d.origins, std::vector<std::string>{"background"});
}

TEST(SheetWriterTest, MovingOneNodeRewritesOnlyItsKey) {
  SheetDoc d(sample_sheet(false));
  std::map<Uuid, std::string> before;
  for (const CoreNode& n : d.current.nodes) before[n.id] = d.z(n.id);

  CoreSheet next = d.current;
  // Picture, ink, sticker, note, area becomes ink, sticker, note, picture, area. One new key
  // between the note's and the area's is enough, so the count is 1.
  std::rotate(next.nodes.begin(), next.nodes.begin() + 1, next.nodes.begin() + 4);  // picture up three places
  EXPECT_EQ(d.write(next), 1);
  for (const CoreNode& n : next.nodes) {
    if (n.id == kPicture) {
      EXPECT_NE(d.z(n.id), before[n.id]);
    } else {
      EXPECT_EQ(d.z(n.id), before[n.id]);
    }
  }
  EXPECT_EQ(d.load().sheet.nodes, next.nodes);
  EXPECT_EQ(d.load().keys, d.keys);
}

TEST(SheetWriterTest, AddingAndRemovingThings) {
  SheetDoc d(sample_sheet(false));
  const std::string top = d.z(kArea);

  CoreSheet next = d.current;
  const Uuid added = Uuid::random();
  next.nodes.push_back({added, 1, 2, std::nullopt, stroke(Sticker{"star"})});
  d.write(next);
  EXPECT_EQ(d.z(added), "8280") << "after " << top;
  EXPECT_EQ(d.z(kArea), top);

  // A removal deletes the record and its key and writes no other key.
  next.nodes.erase(next.nodes.begin() + 2);  // the sticker
  next.pins.pop_back();                      // its pin
  next.threads.clear();
  // One deletion each for the sticker, its pin and the thread. The ink's tie still names the
  // sticker in next and in the document; it is the reader that loosens it, so the expected sheet
  // is adjusted below.
  EXPECT_EQ(d.write(next), 3);
  EXPECT_EQ(d.keys.find(kSticker), nullptr);
  EXPECT_FALSE(*root_map(d.doc, "nodes").get(kSticker.to_string()));
  // The tie that held on to the sticker reads with that end loose.
  std::get<Ink>(std::get<Stroke>(next.nodes[1].body).kind).tie->to.reset();
  EXPECT_EQ(d.load().sheet, next);
}

// A list repeating a new id leaves one record: the later one's, at the later place.
TEST(SheetWriterTest, ANewIdTwiceIsWrittenOnceAtItsLaterPlace) {
  SheetDoc d(sample_sheet(false));
  CoreSheet next = d.current;
  const Uuid twice = Uuid::random();
  next.nodes.insert(next.nodes.begin() + 1, CoreNode{twice, 1, 2, std::nullopt, stroke(Sticker{"dot"})});
  next.nodes.push_back(CoreNode{twice, 3, 4, std::nullopt, stroke(Sticker{"star"})});
  d.write(next);

  const LoadedSheet loaded = d.load();
  EXPECT_EQ(loaded.keys, d.keys);
  // Seven entries went in, two under one id, and six records come out.
  ASSERT_EQ(loaded.sheet.nodes.size(), next.nodes.size() - 1);
  EXPECT_EQ(loaded.sheet.nodes.back(), next.nodes.back());
  EXPECT_EQ(std::count_if(loaded.sheet.nodes.begin(), loaded.sheet.nodes.end(),
                          [&](const CoreNode& n) { return n.id == twice; }),
            1);
}

TEST(SheetWriterTest, ChangingKindKeepsThePlace) {
  SheetDoc d(sample_sheet(false));
  const std::string z = d.z(kSticker);
  CoreSheet next = d.current;
  Picture picture;
  picture.w = 10;
  picture.h = 20;
  next.nodes[2].body = picture;
  d.write(next);
  EXPECT_EQ(d.z(kSticker), z);
  // Fields of the old kind must go with it, while z stays, so the new picture stands where the
  // sticker stood.
  EXPECT_FALSE(d.field("nodes", kSticker, "sticker"));
  EXPECT_EQ(d.load().sheet, next);
}

TEST(SheetWriterTest, CardsAndGroupsArePatchedEntryByEntry) {
  SheetDoc d(sample_sheet(false));
  CoreSheet next = d.current;
  next.nodes[0].picture()->card->summary = "A summary";
  // A single change: the summary is set inside the card's map, and the card's other entries are
  // not written again.
  EXPECT_EQ(d.write(next), 1);

  next.group_parents[kGroup1] = kSheet;  // a new parent
  EXPECT_EQ(d.write(next), 1);
  next.group_parents.clear();
  EXPECT_EQ(d.write(next), 1);
  EXPECT_EQ(d.load().sheet, next);
}

TEST(SheetWriterTest, ThingsDeletedMeanwhileStayDeleted) {
  SheetDoc d(sample_sheet(false));
  ASSERT_TRUE(root_map(d.doc, "nodes").del(kSticker.to_string()));
  commit(d.doc, false);
  CoreSheet next = d.current;
  next.nodes[2].x = 5;
  // d.current still holds the sticker, so its x differs, but the record is gone from the document.
  // Writing the field would bring back a sticker with nothing but an x.
  EXPECT_EQ(d.write(next), 0);
  EXPECT_FALSE(*root_map(d.doc, "nodes").get(kSticker.to_string()));
}

TEST(SheetWriterTest, ForeignKeysWithoutRoomAreReplaced) {
  SheetDoc d(sample_sheet(false));
  // Another writer's keys with nothing between them.
  ASSERT_TRUE(set(d.record("nodes", kPicture), "z", "8001"));
  // In byte order 800100 comes directly after 8001, so no key fits between them. The sticker's 80
  // now sorts first, which puts the picture at index 1 and the ink at 2.
  ASSERT_TRUE(set(d.record("nodes", kInk), "z", "800100"));
  commit(d.doc, false);
  LoadedSheet loaded = d.load();
  d.keys = loaded.keys;
  d.current = loaded.sheet;

  CoreSheet next = d.current;
  const Uuid between = Uuid::random();
  ASSERT_EQ(next.nodes[1].id, kPicture);
  ASSERT_EQ(next.nodes[2].id, kInk);
  next.nodes.insert(next.nodes.begin() + 2, CoreNode{between, 0, 0, std::nullopt, stroke(Sticker{"dot"})});
  d.write(next);
  EXPECT_EQ(d.z(kPicture), "7F80");  // the whole list keyed afresh
  loaded = d.load();
  EXPECT_EQ(loaded.sheet, next);
  EXPECT_EQ(loaded.keys, d.keys);
}

TEST(SheetWriterTest, TextChangeIsOneReplacementInScalars) {
  struct Case {
    const char* a;
    const char* b;
    TextChange want;
  };
  const Case cases[] = {
      {"abc", "abcd", {3, 0, "d"}},
      {"hello", "hellish", {4, 1, "ish"}},
      {"aaa", "aa", {2, 1, ""}},
      {"", "x", {0, 0, "x"}},
      {"café au lait", "café noir", {5, 7, "noir"}},
      {"a😀b", "a😃b", {1, 1, "😃"}},
      {"same", "same", {4, 0, ""}},
  };
  // A change is the place, the number of scalars removed and the text put in. The common start is
  // taken first, then the common end: "hello" to "hellish" shares "hell", so at 4 one scalar goes
  // and "ish" comes. "aaa" to "aa" removes at 2, not at 0. The two faces share their first three
  // UTF-8 bytes, yet one whole scalar is replaced; "same" gives an empty change at the end, 4.
  for (const Case& c : cases) EXPECT_EQ(text_change(c.a, c.b), c.want) << c.a << " -> " << c.b;
}

}  // namespace sheet_writer_test
}  // namespace core::doc
