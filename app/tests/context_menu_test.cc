/*
 * Drives a CanvasModel with fake strokes and pictures and checks three things: the context menu it
 * builds, the cut that the menu performs, and how a selection splits into blocks for tidying. The
 * menu tests share a fixture whose sheet coordinates equal view coordinates, so a click point can
 * be read straight against a picture's frame. contextMenu both returns the items and may change
 * the selection, so the tests look at both. Strokes and pictures are named by index throughout,
 * which makes the order given to setStrokes and setImages part of the expectations.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace context_menu_test {

using sheets::Card;
using sheets::DrawingTool;
using sheets::Uuid;
using Titles = std::vector<std::string>;

// The blue here equals the second palette colour set in SetUp, and the swatch check depends on
// that match. The ends lie 40 apart, so tidying sees open ink and gives it no block.
sheets::Stroke ink(double x, double y, std::optional<Uuid> group = std::nullopt) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 2;
  s.color = {0, 0, 1, 1};
  s.points = {{x, y}, {x + 20, y + 10}, {x + 40, y}};
  s.key = Uuid::random();
  s.group = group;
  return s;
}

// The fixed 100 by 60 frame is what the click points are chosen against: picture(0, 200) covers x
// 0 to 100 and y 200 to 260, so a click at (50, 230) lands in its middle. The random id is what
// lets a menu item find its picture again after the index has moved.
sheets::SheetImage picture(double x, double y, std::optional<Uuid> group = std::nullopt) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, 100, 60};
  image.group = group;
  return image;
}

// Takes its id and frame from picture(), then adds the link and card that bring in the link,
// citation and size items.
sheets::SheetImage card(double x, double y, std::string link, Card::Size size) {
  auto image = picture(x, y);
  image.link = std::move(link);
  image.card = Card{};
  image.card->title = "A page";
  image.card->size = size;
  return image;
}

// Separators as "—", submenus with a ">" after their title.
Titles titlesOf(const Menu& menu) {
  Titles out;
  for (const auto& item : menu)
    out.push_back(item.separator ? "—" : item.submenu.empty() ? item.title : item.title + ">");
  return out;
}

// Returns the first item with that title, or null. The pointer leads into the given menu, so
// callers keep the menu in a local variable for as long as they use the result. Submenu titles are
// matched without the ">" that titlesOf adds.
const MenuItem* find(const Menu& menu, const std::string& title) {
  for (const auto& item : menu)
    if (item.title == title) return &item;
  return nullptr;
}

// Picture 0 plain with words read in it, 1 a link card, 2 a large link card, 3 a plain picture in
// group g with ink stroke 0; stroke 1 is loose ink. The view is the sheet (zoom 1, offset 0).
class ContextMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    m.setBounds({1000, 800});
    m.placeTool(DrawingTool::pencil);
    // Stroke 0 shares group g with picture 3, so a click on that picture also picks the stroke.
    m.setStrokes({ink(200, 200, g), ink(600, 300)});
    auto plain = picture(0, 0);
    plain.words = "Hello";
    m.setImages({plain, card(200, 0, "https://example.com/a", Card::Size::card),
                 card(400, 0, "https://example.com/b", Card::Size::large), picture(0, 200, g)});
    m.setPalette({QColor(255, 0, 0), QColor::fromRgbF(0, 0, 1, 1)});
    m.hooks().onWantsTweezers = [this] { ++tweezers; };
    // Answers with one text per linked picture, or with none while citable is false. That switch
    // is how a row makes a sheet with link cards behave as if it had nothing to cite.
    m.hooks().citationTexts = [this](const std::vector<sheets::SheetImage>& pictures) {
      std::vector<std::string> texts;
      if (citable)
        for (const auto& p : pictures)
          if (p.link) texts.push_back("Cited " + *p.link);
      return texts;
    };
  }

  // Members are built in the order they are declared, so the clock has to stand before the model
  // that is constructed from it.
  platform::FakeClock clock;
  CanvasModel m{clock};
  Uuid g = Uuid::random();
  int tweezers = 0;
  bool citable = true;
};

// These four items appear together, in this order, in each expected menu for picked things, so the
// rows splice them in with join.
const Titles kOrder = {"Bring to Front", "Bring Forward", "Send Backward", "Send to Back"};
Titles join(std::initializer_list<Titles> parts) {
  Titles out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A click on something unpicked picks it, together with its group, and asks for the tweezers
// unless the lasso is in hand. A click on something already picked keeps the selection and asks
// for nothing. Empty paper clears the selection if it has a menu to show and leaves it alone if
// not, while a visitor's note wins over the picture beneath it and leaves the selection as it was.
TEST_F(ContextMenuTest, WhatLiesUnderThePointerDecidesTheMenu) {
  const Titles edit = {"Cut", "Copy", "Duplicate", "Delete", "—"};
  struct Case {
    const char* name;
    IndexSet strokes, images;  // picked before the click
    QPointF at;
    DrawingTool tool;
    bool citable;
    std::optional<Titles> titles;  // none: no menu
    IndexSet pickedStrokes, pickedImages;
    int tweezers;
  };
  // Tidy Up needs two blocks, which explains where it appears. Loose ink 1 with picture 0 gives
  // one block, since open ink gives none, so the item is absent. Stroke 0 with pictures 0 and 3
  // gives two, the group and the loose picture, so it is offered along with both Group and
  // Ungroup.
  const std::vector<Case> cases = {
      {"a visitor's note, over picked things",
       {},
       {1},
       {45, 25},
       DrawingTool::pencil,
       true,
       Titles{"Stick on the Sheet", "Remove Note"},
       {},
       {1},
       0},
      {"empty paper, nothing to cite",
       {},
       {0},
       {800, 600},
       DrawingTool::pencil,
       false,
       std::nullopt,
       {},
       {0},
       0},
      {"empty paper with citations",
       {},
       {0},
       {800, 600},
       DrawingTool::pencil,
       true,
       Titles{"Copy All Citations", "Copy All as BibTeX", "Save Citations as BibTeX…"},
       {},
       {},
       0},
      {"a grouped thing: its group picked",
       {},
       {},
       {50, 230},
       DrawingTool::pencil,
       true,
       join({edit, {"Ungroup", "Select Inside", "Colour>", "—"}, kOrder}),
       {0},
       {3},
       1},
      {"the lasso wants no tweezers",
       {},
       {},
       {50, 230},
       DrawingTool::lasso,
       true,
       join({edit, {"Ungroup", "Select Inside", "Colour>", "—"}, kOrder}),
       {0},
       {3},
       0},
      {"one plain picture",
       {},
       {},
       {50, 30},
       DrawingTool::pencil,
       true,
       join({edit, {"—"}, kOrder, {"—", "Copy Image", "Copy Text in It"}}),
       {},
       {0},
       1},
      {"one card",
       {},
       {},
       {250, 30},
       DrawingTool::pencil,
       true,
       join({edit,
             {"Fit to What's in It", "—"},
             kOrder,
             {"—", "Size>", "—", "Peek", "Open in Browser", "Copy Link", "Copy Citation", "Copy as BibTeX",
              "Refresh Preview", "Copy Image"}}),
       {},
       {1},
       1},
      {"two loose things, inside the picked box",
       {1},
       {0},
       {50, 30},
       DrawingTool::pencil,
       true,
       join({edit, {"Group", "Colour>", "—"}, kOrder}),
       {1},
       {0},
       0},
      {"a group and a loose thing",
       {0},
       {0, 3},
       {50, 30},
       DrawingTool::pencil,
       true,
       join({edit, {"Group", "Ungroup", "Tidy Up>", "Colour>", "—"}, kOrder}),
       {0},
       {0, 3},
       0},
      {"two cards",
       {},
       {1, 2},
       {250, 30},
       DrawingTool::pencil,
       true,
       join({edit,
             {"Group", "Tidy Up>", "Fit to What's in It", "—"},
             kOrder,
             {"—", "Size>", "—", "Copy Citations", "Copy as BibTeX"}}),
       {},
       {1, 2},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's name decides whether a note exists, so a new row with "note" in its name gets one
    // at (40, 20). Setting an empty list otherwise clears the note left by an earlier row.
    m.setVisitorNotes(std::string(c.name).find("note") != std::string::npos
                          ? std::vector<CanvasModel::VisitorNote>{{"n1", 40, 20, "", "", 0}}
                          : std::vector<CanvasModel::VisitorNote>{});
    m.placeTool(c.tool);
    citable = c.citable;
    m.setScope(std::nullopt);
    m.setSelection(c.strokes, c.images);
    // Reset after the tool and selection are set, so the count covers the contextMenu call alone.
    tweezers = 0;
    auto menu = m.contextMenu(c.at);
    // Stops the test on a mismatch, because the next line dereferences c.titles whenever there is
    // a menu.
    ASSERT_EQ(menu.has_value(), c.titles.has_value());
    if (menu) EXPECT_EQ(titlesOf(*menu), *c.titles);
    EXPECT_EQ(m.selectedStrokes(), c.pickedStrokes);
    EXPECT_EQ(m.selectedImages(), c.pickedImages);
    EXPECT_EQ(tweezers, c.tweezers);
  }
}

TEST_F(ContextMenuTest, ItemsCarryTheirThingShortcutAndState) {
  m.setSelection({}, {1});
  auto menu = *m.contextMenu({250, 30});
  const MenuItem* open = find(menu, "Peek");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->action, "openHereItem:");
  EXPECT_EQ(open->key, "\r");
  EXPECT_EQ(open->mods, MenuItem::Mods::none);
  // The item carries the picture's id, not its index, so it still means the same picture if the
  // order changes while the menu is open.
  EXPECT_EQ(std::get<Uuid>(open->data), m.images()[1].id);
  EXPECT_EQ(find(menu, "Delete")->key, "\b");
  EXPECT_EQ(find(menu, "Copy Link")->mods, MenuItem::Mods::shiftCommand);
  // Copy as BibTeX acts on the picked pictures, not on one.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(find(menu, "Copy as BibTeX")->data));

  // The size every picked card has is on; mixed sizes leave all off.
  auto states = [](const MenuItem& size) {
    std::vector<std::pair<std::string, bool>> out;
    // An item without an on state counts as off here, so these checks don't tell the two apart.
    for (const auto& item : size.submenu) out.emplace_back(item.title, item.on.value_or(false));
    return out;
  };
  using States = std::vector<std::pair<std::string, bool>>;
  // Page comes with a web link on a kind that can show its page.
  EXPECT_EQ(states(*find(menu, "Size")),
            (States{{"Chip", false}, {"Card", true}, {"Large", false}, {"Page", false}}));
  m.setSelection({}, {1, 2});
  Menu mixed = *m.contextMenu({250, 30});
  EXPECT_EQ(states(*find(mixed, "Size")),
            (States{{"Chip", false}, {"Card", false}, {"Large", false}, {"Page", false}}));
  struct NoPage {
    Card::Kind kind;
    const char* link;
  };
  // Each row breaks one half of the condition for Page: a quote with a web link, then a page whose
  // link is not a web one. Card stays on in both, as the card's size is untouched.
  for (const NoPage& c : {NoPage{Card::Kind::quote, "https://example.com/a"},
                          NoPage{Card::Kind::page, "obsidian://open?vault=V&file=N"}}) {
    m.changeImages([&](auto& all) {
      all[1].card->kind = c.kind;
      all[1].link = c.link;
    });
    m.setSelection({}, {1});
    Menu none = *m.contextMenu({250, 30});
    EXPECT_EQ(states(*find(none, "Size")), (States{{"Chip", false}, {"Card", true}, {"Large", false}}))
        << c.link;
  }

  // A swatch is chosen when every colourable picked stroke has its colour.
  m.setSelection({0}, {3});
  // Stroke 0 is blue, so of the red and blue swatches the second is the chosen one.
  Menu coloured = *m.contextMenu({50, 230});
  const MenuItem* colour = find(coloured, "Colour");
  ASSERT_TRUE(colour);
  ASSERT_EQ(colour->submenu.size(), 2u);
  EXPECT_EQ(colour->submenu[0].swatchChosen, false);
  EXPECT_EQ(colour->submenu[1].swatchChosen, true);
  EXPECT_EQ(colour->submenu[1].action, "pickColour:");

  // The tidy styles: Grid with ⌘T, then Row and Column.
  m.setSelection({}, {1, 2});
  // Two loose cards make two blocks, which is enough for Tidy Up to be offered.
  Menu twoCards = *m.contextMenu({250, 30});
  const MenuItem* tidy = find(twoCards, "Tidy Up");
  ASSERT_TRUE(tidy);
  EXPECT_EQ(titlesOf(tidy->submenu), (Titles{"Grid", "Row", "Column"}));
  EXPECT_EQ(tidy->submenu[0].key, "t");
  // Tidy items carry the style's name as a string where picture items carry an id.
  EXPECT_EQ(std::get<std::string>(tidy->submenu[2].data), "column");
}

TEST_F(ContextMenuTest, AMenuKeptOpenActsOnItsPictureOrNone) {
  m.setSelection({}, {1});
  auto menu = *m.contextMenu({250, 30});
  // Copied out of the menu, as an item kept by an open menu would be, and used below while the
  // pictures change.
  MenuItem copyLink = *find(menu, "Copy Link");
  EXPECT_EQ(m.itemPicture(copyLink.data), 1u);
  // The card moves from index 1 to 0, and the same item data must now give 0.
  m.changeImages([](auto& all) { std::swap(all[0], all[1]); });
  EXPECT_EQ(m.itemPicture(copyLink.data), 0u);
  // Erases the card itself, which the swap put first, so its id no longer matches a picture.
  m.changeImages([](auto& all) { all.erase(all.begin()); });
  EXPECT_EQ(m.itemPicture(copyLink.data), std::nullopt);
  // Data holding a string instead of an id gives no picture.
  EXPECT_EQ(m.itemPicture(std::string("not an id")), std::nullopt);
}

TEST(CutTest, CutCopiesThenDeletesAndOneUndoBringsThingsBack) {
  apptest::ensureApp();
  QTemporaryDir work, copies;
  // Both folders are set for the whole process, not for this model, so they are put back at the
  // end, before the temporary directories are removed.
  sheets::Pictures::setWorkingFolder(work.path().toStdString());
  sheets::Pictures::setCopyFolder(copies.filePath("stash").toStdString());
  QImage shown(20, 12, QImage::Format_RGB32);
  shown.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  shown.save(&buffer, "PNG");
  Uuid cardPicture = Uuid::random();
  ASSERT_TRUE(sheets::Pictures::savePicture(png, cardPicture));

  platform::FakeClock clock;
  CanvasModel m{clock};
  m.setBounds({1000, 800});
  std::vector<std::string> events, sounds, hints;
  m.hooks().onEvent = [&](const std::string& e, const std::string& p) { events.push_back(e + " " + p); };
  m.hooks().onSound = [&](const std::string& s) { sounds.push_back(s); };
  m.hooks().onHint = [&](const std::string& h) { hints.push_back(h); };
  sheets::Stroke first, second;
  first.points = {{0, 400}};
  first.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
  first.text = "first";
  first.key = Uuid::random();
  // The copy takes the first note's key along with its look, so it needs a new key of its own
  // below.
  second = first;
  second.points = {{300, 400}};
  second.text = "second";
  second.key = Uuid::random();
  auto linked = card(600, 0, "https://example.com/a", Card::Size::card);
  // Gives the card a saved picture file, so that copying has something to put in the stash.
  linked.card->picture = cardPicture;
  m.setStrokes({first, second});
  m.setImages({linked});
  m.beginChange();
  m.setSelection({0, 1}, {0});

  // Setting the action name alone is enough here, since a cut works on the selection and needs no
  // data from the item.
  MenuItem cut;
  cut.action = "cutSelection";
  m.perform(cut);
  // The count of 3 is two notes and one card. The order matters: the copy has to be reported
  // before the delete, as the things must still be there to copy.
  EXPECT_EQ(events, (std::vector<std::string>{"copied {\"what\":\"selection\",\"count\":3}",
                                              "deleted {\"count\":3}"}));
  EXPECT_EQ(sounds, (std::vector<std::string>{"tick", "swish"}));
  EXPECT_EQ(hints.back(),
            "Copied · ⌘V pastes it under the pointer, on any sheet · or as a picture in other apps");
  // The notes' texts are joined by a newline in stroke order, and the card adds no line. The same
  // clipboard also offers a PNG for other apps.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "first\nsecond");
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
  // The card's picture waits in the stash for a paste after the sheet changed.
  auto kept = QFileInfo(QString::fromStdString(*sheets::Pictures::pictureURL(cardPicture))).fileName();
  EXPECT_TRUE(QFileInfo::exists(copies.filePath("stash/pictures/" + kept)));
  EXPECT_TRUE(m.strokes().empty());
  EXPECT_TRUE(m.images().empty());

  // A single undo has to restore both notes and the card, so the cut must not be split into
  // several steps.
  m.undo();
  EXPECT_EQ(m.strokes().size(), 2u);
  EXPECT_EQ(m.images().size(), 1u);
  sheets::Pictures::setCopyFolder(std::nullopt);
  sheets::Pictures::setWorkingFolder("");
}

// --- tidy blocks -------------------------------------------------------------------------------

sheets::Stroke area(double x, double top, double w, double h) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  // The point is the top left corner, and the height runs toward smaller y. So area(0, 500, 400,
  // 400) covers y 100 to 500 and holds a picture framed at y 200 to 260.
  s.points = {{x, top}};
  s.area = sheets::SheetArea{{w, h}};
  s.key = Uuid::random();
  return s;
}

sheets::Stroke note(double x, double top) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.points = {{x, top}};
  s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
  s.text = "note";
  s.key = Uuid::random();
  return s;
}

// The wrap width decides whether tidying takes the words: without one they form a block, and with
// one they are left out.
sheets::Stroke words(double x, double y, std::optional<double> wrap) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.points = {{x, y}};
  s.text = "word";
  s.fontSize = 28;
  s.wrap = wrap;
  s.key = Uuid::random();
  return s;
}

sheets::Stroke loop(double x, double y, DrawingTool tool) {
  sheets::Stroke s = ink(x, y);
  s.tool = tool;
  // Goes round a 40 by 40 square and ends one unit right and up from where it began, near enough
  // to count as closed. The stroke from ink() supplies the key and colour, and its points are
  // replaced.
  s.points = {{x, y},           {x + 20, y}, {x + 40, y}, {x + 40, y + 20}, {x + 40, y + 40},
              {x + 20, y + 40}, {x, y + 40}, {x, y + 20}, {x + 1, y + 1}};
  return s;
}

// A block is a set of strokes and a set of pictures that tidying moves together. A group counts as
// one block even if just one member is picked, and an area takes along what lies inside it. Open
// ink, wrapped words and stencil shapes form no block of their own.
TEST(TidyBlocksTest, ThingsThatBelongTogetherMoveAsOne) {
  apptest::ensureApp();
  platform::FakeClock clock;
  CanvasModel m{clock};
  m.setBounds({1000, 800});
  Uuid g = Uuid::random();
  using Block = std::pair<IndexSet, IndexSet>;
  // Strokes: 0 a big area holding picture 0 and the small area 1; 2 open ink; 3 and 4 notes;
  // 5 words without a wrap; 6 words with one; 7 a closed pencil loop; 8 a closed stencil shape;
  // 9 ink in group g with pictures 2 and 3; 10 an area holding pictures 4, 5 and 6.
  m.setStrokes({area(0, 500, 400, 400), area(250, 450, 100, 100), ink(1000, 0), note(1200, 500),
                note(1500, 500), words(1200, 0, std::nullopt), words(1400, 0, 200.0),
                loop(1600, 0, DrawingTool::pencil), loop(1700, 0, DrawingTool::stencil), ink(2000, 0, g),
                area(3000, 500, 400, 200)});
  // Pictures 4 to 6 sit side by side inside area 10, which covers x 3000 to 3400 and y 300 to 500.
  // Picture 1 lies outside both large areas, so it stays a block of its own.
  m.setImages({picture(20, 200), picture(600, 0), picture(2000, 100, g), picture(2200, 100, g),
               picture(3010, 310), picture(3120, 310), picture(3230, 310)});
  struct Case {
    const char* name;
    IndexSet strokes, images;
    std::vector<Block> blocks;
    // Set when a lone area is picked. The blocks are then the things inside it, and this is the
    // area's stroke index.
    std::optional<size_t> area;
  };
  // In the row that picks area 0 with pictures 0 and 1, the area's block already holds small area
  // 1 and picture 0. Picture 0 is therefore not listed again, though it was picked too, and
  // picture 1 follows as the second block.
  const std::vector<Case> cases = {
      {"nothing picked", {}, {}, {}, std::nullopt},
      {"two loose pictures", {}, {0, 1}, {{{}, {0}}, {{}, {1}}}, std::nullopt},
      {"a picture and open ink", {2}, {1}, {{{}, {1}}}, std::nullopt},
      {"three of one group", {9}, {2, 3}, {{{9}, {2, 3}}}, std::nullopt},
      {"one of a group brings the whole group", {}, {2}, {{{9}, {2, 3}}}, std::nullopt},
      {"an area first, then what lies outside", {0}, {0, 1}, {{{0, 1}, {0}}, {{}, {1}}}, std::nullopt},
      {"the smaller area goes with the larger", {0, 1}, {}, {{{0, 1}, {0}}}, std::nullopt},
      {"a lone area: its inside", {10}, {}, {{{}, {4}}, {{}, {5}}, {{}, {6}}}, 10},
      {"notes and unwrapped words", {3, 4, 5, 6}, {}, {{{3}, {}}, {{4}, {}}, {{5}, {}}}, std::nullopt},
      {"a closed pencil loop, not a stencil shape", {7, 8}, {}, {{{7}, {}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.setSelection(c.strokes, c.images);
    auto answer = m.tidyBlocks();
    // Blocks are compared as a list, so their order is checked as well as their contents.
    EXPECT_EQ(answer.blocks, c.blocks);
    EXPECT_EQ(answer.area, c.area);
  }
}

}  // namespace context_menu_test
}  // namespace canvas
