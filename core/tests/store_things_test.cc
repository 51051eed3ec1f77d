/*
 * Checks how `items` turns a sheet's nodes into a list of things with a kind, frame, text and
 * path, and how `Item` makes labels and short ids. Small builders make nodes with numbered ids,
 * and the tests put them in a sheet and read the list back. A node's y is its top edge and y grows
 * upwards, while a `Frame` holds the bottom edge, so a higher thing has the larger `y + h`. The
 * list comes back in reading order, so the indexes in the checks follow positions and not the
 * order of insertion.
 */
#include "core/store/things.h"

#include <gtest/gtest.h>

#include <random>

#include "core/tests/store_support.h"

namespace core::text {
namespace store_things_test {

using doc::CoreNode;

// Only the low eight bits of `n` are kept, so ids are distinct for 0 to 255 and repeat beyond
// that: 257 gives the same id as 1.
Uuid id(int n) {
  std::array<uint8_t, 16> bytes{};
  bytes[0] = 0xAB;
  bytes[15] = static_cast<uint8_t>(n);
  return Uuid(bytes);
}

CoreNode stroke(int n, double x, double y, doc::Stroke body) {
  return CoreNode{id(n), x, y, std::nullopt, std::move(body)};
}

// The points are offsets from the node's own x and y, not places on the sheet.
doc::Stroke of_kind(decltype(doc::Stroke::kind) kind, std::vector<Spot> points = {}) {
  doc::Stroke body;
  body.tool = "pencil";
  body.points = std::move(points);
  body.kind = std::move(kind);
  return body;
}

// The frame is split: its size goes into the picture body and its corner into the node, so a size
// already set in `body` is overwritten.
CoreNode picture(int n, Frame frame, doc::Picture body) {
  body.w = frame.w;
  body.h = frame.h;
  return CoreNode{id(n), frame.x, frame.y, std::nullopt, std::move(body)};
}

Card card(const char* kind) {
  Card c;
  c.kind = kind;
  c.size = "small";
  return c;
}

// Ink and words give nothing, so five nodes make three things. The note hangs down from its node:
// top 300 less height 40 gives a frame at y 260. The sticker's frame is the box round its points:
// x from 10 - 4 = 6 to 10, y from 20 to 26. Note and area share the top 300, so x decides between
// them, and the sticker, far lower, comes last although it was added first.
TEST(ThingsTest, StrokesGiveThingsOnlyForFourKinds) {
  doc::CoreSheet sheet;
  sheet.nodes.push_back(stroke(1, 0, 0, of_kind(doc::Ink{}, {{0, 0}, {5, 5}})));
  sheet.nodes.push_back(stroke(2, 0, 0, of_kind(doc::Words{"", {}, {}})));
  sheet.nodes.push_back(stroke(3, 10, 20, of_kind(doc::Sticker{"heart"}, {{0, 0}, {-4, 6}})));
  sheet.nodes.push_back(stroke(4, 100, 300, of_kind(doc::Note{std::nullopt, {}, 50, 40, {}, {}})));
  sheet.nodes.push_back(stroke(5, 400, 300, of_kind(doc::Area{"Zone", 80, 60, {}})));
  auto found = items(sheet, {}, std::nullopt);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].kind, Kind::Note);
  EXPECT_EQ(found[0].text, std::nullopt);
  EXPECT_EQ(found[0].frame, (Frame{100, 260, 50, 40}));
  EXPECT_EQ(found[1].kind, Kind::Area);
  EXPECT_EQ(found[2].kind, Kind::Sticker);
  EXPECT_EQ(found[2].path, "stickers/heart.png");
  EXPECT_EQ(found[2].frame, (Frame{6, 20, 4, 6}));
}

// A page card is a link only when it has an address, while a quote card stays a quote even with
// one. Empty card fields are left out of the text, so no blank line stands for the summary. All
// six share one height and differ in x, which keeps them in the order they were added.
TEST(ThingsTest, PicturesTakeTheirKindTextAndPath) {
  store::TempFolder folder;
  doc::CoreSheet sheet;
  doc::Picture page;
  page.link = "https://example.com";
  page.card = card("page");
  page.card->byline = "Ann";
  page.card->summary = "";
  page.card->detail = "3 pages";
  sheet.nodes.push_back(picture(1, {0, 900, 10, 10}, page));
  doc::Picture unlinked;
  unlinked.card = card("page");
  sheet.nodes.push_back(picture(2, {20, 900, 10, 10}, unlinked));
  doc::Picture quote;
  quote.link = "https://example.com";
  quote.card = card("quote");
  sheet.nodes.push_back(picture(3, {40, 900, 10, 10}, quote));
  doc::Picture file;
  file.file = "ABC/report.pdf";
  sheet.nodes.push_back(picture(4, {60, 900, 10, 10}, file));
  doc::Picture photo;
  photo.words = " menu ";
  sheet.nodes.push_back(picture(5, {80, 900, 10, 10}, photo));
  doc::Picture jpeg;
  sheet.nodes.push_back(picture(6, {100, 900, 10, 10}, jpeg));
  // The folder must hold this file before `items` runs, since the path's ending depends on it.
  // Picture 5 has no file there and gets the ending .png.
  folder.make_file("pictures/" + id(6).to_string() + ".jpg");

  auto found = items(sheet, {}, folder.path());
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0].kind, Kind::Link);
  EXPECT_EQ(found[0].text, "Ann\n3 pages");
  EXPECT_EQ(found[0].path, std::nullopt);
  EXPECT_EQ(found[1].kind, Kind::Card);
  EXPECT_EQ(found[2].kind, Kind::Quote);
  EXPECT_EQ(found[3].kind, Kind::File);
  EXPECT_EQ(found[3].path, "files/ABC/report.pdf");
  EXPECT_EQ(found[3].title, "report.pdf");
  EXPECT_EQ(found[4].kind, Kind::Picture);
  EXPECT_EQ(found[4].text, "Words in it:\n menu ");
  EXPECT_EQ(found[4].path, "pictures/" + id(5).to_string() + ".png");
  EXPECT_EQ(found[5].path, "pictures/" + id(6).to_string() + ".jpg");
}

// The limit counts clusters, not bytes or code points, and leaves out the heading before the
// words. Each cluster here is three bytes, so 2000 of them are 6000 bytes, followed by an
// ellipsis.
TEST(ThingsTest, LongWordsAreCutAtTwoThousandClusters) {
  std::string words;
  for (int i = 0; i < 2500; ++i) words += "e\xCC\x81";  // e and a combining accent: one cluster
  doc::CoreSheet sheet;
  doc::Picture photo;
  photo.words = words;
  sheet.nodes.push_back(picture(1, {0, 0, 10, 10}, photo));
  auto found = items(sheet, {}, std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(*found[0].text, "Words in it:\n" + words.substr(0, 2000 * 3) + "\xE2\x80\xA6");
}

// The tops are 500, 520, 470 and, from `boxes`, 0 + 10 = 10. A frame in `boxes` takes the place of
// the one worked out from the node; without it note 4, at 900, would come first.
TEST(ThingsTest, ReadingOrderGoesByRowsThenLeftToRight) {
  doc::CoreSheet sheet;
  auto note_at = [](int n, double x, double top) {
    return stroke(n, x, top, of_kind(doc::Note{"n", {}, 10, 10, {}, {}}));
  };
  sheet.nodes.push_back(note_at(1, 50, 500));
  sheet.nodes.push_back(note_at(2, 10, 520));  // 20 higher: same row, further left
  sheet.nodes.push_back(note_at(3, 0, 470));   // 30 lower: next row
  sheet.nodes.push_back(note_at(4, 90, 900));
  std::map<Uuid, Frame> boxes = {{id(4), Frame{90, 0, 10, 10}}};  // drawn far lower
  auto found = items(sheet, boxes, std::nullopt);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].id, id(2));
  EXPECT_EQ(found[1].id, id(1));
  EXPECT_EQ(found[2].id, id(3));
  EXPECT_EQ(found[3].id, id(4));
  EXPECT_EQ(found[3].frame, (Frame{90, 0, 10, 10}));
}

// Words made only of Unicode white space are no words, as ASCII blanks are not.
TEST(ThingsTest, WordsOfUnicodeWhiteSpaceAreBlank) {
  // In UTF-8: ASCII blanks, a no-break space, an ideographic space, and a narrow no-break space
  // with an em space. The picture is still listed, only without a text.
  const char* const blanks[] = {" \t\n", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xAF \xE2\x80\x83"};
  for (const char* words : blanks) {
    doc::CoreSheet sheet;
    doc::Picture photo;
    photo.words = words;
    sheet.nodes.push_back(picture(1, {0, 0, 10, 10}, photo));
    auto found = items(sheet, {}, std::nullopt);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, std::nullopt) << words;
  }
}

// Thousands of things (a sorting that takes the square of their number would not finish) come out
// in reading order, equal tops keeping the sheet's order.
TEST(ThingsTest, ManyThingsSortByRowsThenLeftToRight) {
  doc::CoreSheet sheet;
  // The fixed seed gives the same sheet on each run, so a failure can be repeated.
  std::mt19937 random(29);
  const int kCount = 20000;
  for (int n = 0; n < kCount; ++n) {
    const double row = double(random() % 200) * 100;  // rows far more than 24 apart
    const double x = double(random() % 50) * 10;
    sheet.nodes.push_back(stroke(n + 1, x, row, of_kind(doc::Note{"n", {}, 10, 10, {}, {}})));
  }
  auto found = items(sheet, {}, std::nullopt);
  ASSERT_EQ(found.size(), size_t(kCount));
  for (size_t i = 1; i < found.size(); ++i) {
    const Frame& a = found[i - 1].frame;
    const Frame& b = found[i].frame;
    ASSERT_GE(a.y + a.h, b.y + b.h) << i;
    if (a.y == b.y) {
      // Equal x must be allowed: 20000 notes share 200 * 50 = 10000 places, so some coincide.
      ASSERT_LE(a.x, b.x) << i;
    }
  }
}

// The title goes before the text and the text before the path. A quoted part of 60 characters
// stays whole; one of 61 becomes 59 and an ellipsis, 60 again.
TEST(ThingsTest, LabelsShowTheFirstLineCut) {
  Item note;
  note.text = "Buy milk\r\nand bread";
  // The literal is split because B is a hexadecimal digit and would be read as part of the escape
  // before it.
  EXPECT_EQ(Item::label(note, Kind::Note),
            "sticky note \xE2\x80\x9C"
            "Buy milk\xE2\x80\x9D");
  EXPECT_EQ(Item::label(Item{}, Kind::Picture), "picture");
  Item titled;
  titled.title = std::string(61, 'a');
  titled.text = "ignored";
  EXPECT_EQ(Item::label(titled, Kind::Link),
            "link \xE2\x80\x9C" + std::string(59, 'a') + "\xE2\x80\xA6\xE2\x80\x9D");
  titled.title = std::string(60, 'a');
  EXPECT_EQ(Item::label(titled, Kind::Pdf), "PDF \xE2\x80\x9C" + std::string(60, 'a') + "\xE2\x80\x9D");
  Item path_only;
  path_only.path = "stickers/heart.png";
  EXPECT_EQ(Item::label(path_only, Kind::Sticker), "sticker \xE2\x80\x9Cstickers/heart.png\xE2\x80\x9D");

  doc::CoreSheet sheet;
  sheet.id = *Uuid::parse("6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8");
  EXPECT_EQ(Item::short_id(sheet), "6f1c2b9a");
}

}  // namespace store_things_test
}  // namespace core::text
