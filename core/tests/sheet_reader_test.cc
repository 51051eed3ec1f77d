/*
 * Checks what load_sheet makes of a document whose records are missing, damaged or contradictory.
 * Apart from the first test, which fills a bare document by hand, each builds a SheetDoc from
 * sample_sheet; usually it then spoils fields through the raw maps, commits and loads again.
 * Damage has three grades: a bad detail of the sheet itself fails the load, a bad needed field
 * drops its record and what hangs on it, and a bad optional field reads as unset. Indexes into
 * nodes rely on the sample's order: picture, ink, sticker, note, area.
 */
#include "core/doc/sheet_reader.h"

#include <gtest/gtest.h>

#include "core/doc/doc_values.h"
#include "sheet_doc_support.h"

namespace core::doc {
namespace sheet_reader_test {

using namespace testing;
using yerl::YerlValue;

std::vector<Uuid> node_ids(const CoreSheet& sheet) {
  std::vector<Uuid> out;
  for (const CoreNode& n : sheet.nodes) out.push_back(n.id);
  return out;
}

TEST(SheetReaderTest, TheSheetsOwnDetailsMustRead) {
  yerl::YerlDoc doc;
  doc.start_auto_commit();
  // Loads afresh at each call, so it shows the state after the latest set. Call it just where the
  // load must fail, as it takes the error without asking whether there is one.
  auto failure = [&] { return load_sheet(doc).error().message(); };
  EXPECT_EQ(failure(), "the document doesn't hold a sheet: no sheet id");

  const yerl::MapHandler sheet = root_map(doc, "sheet");
  // An id of the wrong type counts as missing, while a text that does not parse passes on the
  // parser's own message.
  ASSERT_TRUE(set(sheet, "id", YerlValue::i64(1)));
  EXPECT_EQ(failure(), "the document doesn't hold a sheet: no sheet id");
  ASSERT_TRUE(set(sheet, "id", "abc"));
  EXPECT_EQ(failure(), "the document doesn't hold a sheet: " + Uuid::parse("abc").error());
  ASSERT_TRUE(set(sheet, "id", kSheet.to_string()));
  EXPECT_EQ(failure(), "the document doesn't hold a sheet: unreadable sheet details");

  ASSERT_TRUE(set(sheet, "created", YerlValue::i64(1700000000)));  // integers read as seconds too
  ASSERT_TRUE(set(sheet, "modified", YerlValue::f64(1700000000.5)));
  ASSERT_TRUE(set(sheet, "canvas_w", YerlValue::f64(800)));
  ASSERT_TRUE(set(sheet, "canvas_h", YerlValue::f64(600)));
  ASSERT_TRUE(set(sheet, "name", YerlValue::f64(3)));  // not a text: no name
  // The id, the two times and the two canvas sizes are enough: no schema field and no node is set
  // here, and the load still succeeds.
  auto loaded = load_sheet(doc);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->sheet.created, 1700000000.0);
  EXPECT_FALSE(loaded->sheet.name);
  EXPECT_TRUE(loaded->sheet.nodes.empty());

  // A date as text is not converted. Unlike the name above, a time that does not read fails the
  // whole load.
  ASSERT_TRUE(set(sheet, "created", "2024-01-01T00:00:00Z"));
  EXPECT_EQ(failure(), "the document doesn't hold a sheet: unreadable sheet details");
}

TEST(SheetReaderTest, DamagedRecordsAreLeftOut) {
  SheetDoc d(sample_sheet(false));
  const yerl::MapHandler nodes = root_map(d.doc, "nodes");
  ASSERT_TRUE(set(nodes, "not an id", YerlValue::f64(1)));
  ASSERT_TRUE(set(nodes, Uuid::random().to_string(), YerlValue::map({})));  // a plain value, not a map
  // A sticker without its y has no place, and three numbers are too few for the ink's colour, so
  // both records go.
  ASSERT_TRUE(d.record("nodes", kSticker).del("y"));
  ASSERT_TRUE(set(d.record("nodes", kInk), "color",
                  YerlValue::list({YerlValue::f64(1), YerlValue::f64(0), YerlValue::f64(0)})));
  commit(d.doc, false);

  const LoadedSheet loaded = d.load();
  EXPECT_EQ(node_ids(loaded.sheet), (std::vector<Uuid>{kPicture, kNote, kArea}));
  // The pin on the sticker goes, and the thread on that pin with it.
  ASSERT_EQ(loaded.sheet.pins.size(), 1u);
  EXPECT_EQ(loaded.sheet.pins[0].id, kPin1);
  EXPECT_TRUE(loaded.sheet.threads.empty());
  // Records left out still tell their keys.
  EXPECT_NE(loaded.keys.find(kSticker), nullptr);
}

// A document written before titles were bounded reads with its titles cut as a sheet.json's are.
TEST(SheetReaderTest, LongTitlesAreCutOnReading) {
  CoreSheet sheet = sample_sheet(false);
  Picture& picture = *sheet.nodes[0].picture();
  const std::string title(3 * kLongestTitle, 't');
  picture.title = title;
  picture.card->title = title;
  SheetDoc d(sheet);
  const LoadedSheet loaded = d.load();
  ASSERT_EQ(loaded.sheet.nodes[0].id, kPicture);
  const Picture* read = loaded.sheet.nodes[0].picture();
  ASSERT_NE(read, nullptr);
  // The bound counts characters, not bytes: kLongestTitle - 1 letters and one closing character of
  // three UTF-8 bytes make exactly kLongestTitle characters.
  const std::string cut = std::string(kLongestTitle - 1, 't') + "\xE2\x80\xA6";
  EXPECT_EQ(read->title, cut);
  ASSERT_TRUE(read->card);
  EXPECT_EQ(read->card->title, cut);
}

TEST(SheetReaderTest, FieldsOfTheWrongFormReadAsUnset) {
  SheetDoc d(sample_sheet(false));
  ASSERT_TRUE(set(d.record("nodes", kPicture), "group", "a word"));
  ASSERT_TRUE(set(d.record("nodes", kPicture), "x", YerlValue::i64(5)));
  ASSERT_TRUE(set(d.record("nodes", kNote), "titled", "yes"));
  // Entries that are no numbers are skipped: 1, "x", 0, 0, 1 leaves the four numbers 1, 0, 0, 1,
  // which read as a colour. The pin's single number does not, and a pin may go without one.
  ASSERT_TRUE(set(d.record("nodes", kInk), "color",
                  YerlValue::list({YerlValue::f64(1), YerlValue::string("x"), YerlValue::f64(0),
                                   YerlValue::f64(0), YerlValue::f64(1)})));
  ASSERT_TRUE(set(d.record("pins", kPin1), "color", YerlValue::list({YerlValue::f64(1)})));
  commit(d.doc, false);

  const CoreSheet sheet = d.load().sheet;
  ASSERT_EQ(sheet.nodes.size(), d.current.nodes.size());
  EXPECT_FALSE(sheet.nodes[0].group);
  EXPECT_EQ(sheet.nodes[0].x, 5.0);
  EXPECT_FALSE(sheet.nodes[3].stroke()->as<Note>()->titled);
  EXPECT_EQ(sheet.nodes[1].stroke()->colour, (Rgba{1, 0, 0, 1}));
  EXPECT_FALSE(sheet.pins[0].color);

  // A thread without a readable colour, a tie or card that does not read: the record goes.
  ASSERT_TRUE(set(d.record("threads", kThread), "color", YerlValue::list({})));
  ASSERT_TRUE(set(d.record("nodes", kInk), "tie", YerlValue::map({{"id", YerlValue::string("x")}})));
  ASSERT_TRUE(set(d.record("nodes", kSticker), "kind", "balloon"));
  commit(d.doc, false);
  const CoreSheet worse = d.load().sheet;
  EXPECT_TRUE(worse.threads.empty());
  EXPECT_EQ(node_ids(worse), (std::vector<Uuid>{kPicture, kNote, kArea}));
}

// A tie must be a plain value: held as a child container it reads as no tie, and the stroke stays
// on the sheet through a write of what was read.
TEST(SheetReaderTest, ATieHeldAsAChildContainerReadsAsNoTie) {
  SheetDoc d(sample_sheet(false));
  ASSERT_TRUE(d.record("nodes", kInk)
                  .insert_container("tie", *yerl::Handler::new_detached(yerl::ContainerType::Map)));
  commit(d.doc, false);
  LoadedSheet loaded = d.load();
  ASSERT_EQ(node_ids(loaded.sheet), node_ids(d.current));
  const Ink& ink = std::get<Ink>(loaded.sheet.nodes[1].stroke()->kind);
  EXPECT_FALSE(ink.tie);
  EXPECT_EQ(ink.fill, "hatch");

  // Take over what was read as the state the next write is compared with; otherwise the ink's tie,
  // still in d.current, would count as a difference.
  d.current = loaded.sheet;
  d.keys = loaded.keys;
  CoreSheet moved = loaded.sheet;
  moved.nodes[1].x += 10;
  d.write(moved);
  const CoreSheet again = d.load().sheet;
  ASSERT_EQ(node_ids(again), node_ids(moved));
  EXPECT_EQ(again.nodes[1].x, 50.0);
  EXPECT_FALSE(std::get<Ink>(again.nodes[1].stroke()->kind).tie);
}

TEST(SheetReaderTest, OrderComesFromKeysThenIds) {
  SheetDoc d(sample_sheet(false));
  struct Case {
    Uuid node;
    YerlValue z;
  };
  // Equal keys go by id; keys that do not read sort before every keyed record.
  const Case cases[] = {
      {kPicture, YerlValue::string("8A00")},
      {kInk, YerlValue::string("8a")},
      {kSticker, YerlValue::string("8A")},
      {kNote, YerlValue::string("8G")},
      {kArea, YerlValue::i64(1)},
  };
  for (const Case& c : cases) ASSERT_TRUE(set(d.record("nodes", c.node), "z", c.z));
  commit(d.doc, false);
  const LoadedSheet loaded = d.load();
  // Note and area have no readable key ("8G" is not hex, 1 is not a text), so they come first, by
  // id. Ink and sticker share 8A, as case does not matter, and go by id too. The picture's 8A00
  // extends 8A and so sorts after it.
  EXPECT_EQ(node_ids(loaded.sheet), (std::vector<Uuid>{kNote, kArea, kInk, kSticker, kPicture}));
  EXPECT_EQ(loaded.keys.find(kNote), nullptr);
  EXPECT_EQ(order::key_text(*loaded.keys.find(kInk)), "8A");
}

TEST(SheetReaderTest, TieEndsOnVanishedThingsComeLoose) {
  SheetDoc d(sample_sheet(false));
  ASSERT_TRUE(root_map(d.doc, "nodes").del(kSticker.to_string()));
  commit(d.doc, false);
  const CoreSheet sheet = d.load().sheet;
  const TieV1& tie = *std::get<Ink>(sheet.nodes[1].stroke()->kind).tie;
  EXPECT_EQ(tie.from, kPicture);
  EXPECT_FALSE(tie.to);
}

TEST(SheetReaderTest, GroupLoopsAreBroken) {
  const Uuid a = id("00000000-0000-4000-8000-00000000000A");
  const Uuid b = id("00000000-0000-4000-8000-00000000000B");
  const Uuid c = id("00000000-0000-4000-8000-00000000000C");
  const Uuid e = id("00000000-0000-4000-8000-00000000000E");
  struct Case {
    std::map<Uuid, Uuid> parents, want;
  };
  const Case cases[] = {
      {{{a, b}, {b, a}}, {{b, a}}},
      {{{e, c}, {c, b}, {b, c}}, {{e, c}, {c, b}}},
      {{{c, b}, {b, a}, {a, c}}, {{c, b}, {b, a}}},
      {{{a, a}, {b, c}}, {{b, c}}},
      {{{a, b}, {b, c}}, {{a, b}, {b, c}}},
  };
  for (const Case& t : cases) {
    auto parents = t.parents;
    // Works in place. In each loop the lowest id loses its parent: with c under b, b under a and a
    // under c, the entry of a goes. Entries that merely lead into a loop stay, as e under c does,
    // and so do chains without one.
    break_group_loops(parents);
    EXPECT_EQ(parents, t.want);
  }

  SheetDoc d(sample_sheet(false));
  const yerl::MapHandler groups = root_map(d.doc, "groups");
  // The sample already has group 1 under group 2, so this closes a loop, which loses the entry of
  // group 1. The two entries after it have a parent or a key that is no id and are skipped.
  ASSERT_TRUE(set(groups, kGroup2.to_string(), kGroup1.to_string()));
  ASSERT_TRUE(set(groups, a.to_string(), YerlValue::f64(1)));
  ASSERT_TRUE(set(groups, "not an id", b.to_string()));
  commit(d.doc, false);
  EXPECT_EQ(d.load().sheet.group_parents, (std::map<Uuid, Uuid>{{kGroup2, kGroup1}}));
}

}  // namespace sheet_reader_test
}  // namespace core::doc
