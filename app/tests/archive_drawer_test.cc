// What the archive shows and gives: the tab's depth, where it hangs on each edge and size, the
// drawer's tiles and titles, what an entry dragged out offers other programs and our own sheets,
// and the drawings of the drawer, the tab and the sticky pad's menu against their goldens.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/archive/ArchiveDrag.h"
#include "app/archive/ArchiveDrawer.h"
#include "app/archive/ArchiveTab.h"
#include "app/look/StickyPadMenu.h"
#include "app/platform/ClipboardTypes.h"
#include "app/sheets/Cards.h"
#include "app/sheets/Sheet.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"

namespace archive {
namespace archive_drawer_test {

namespace fs = std::filesystem;

// Parent folders are made first because an ofstream won't create them, so a card's nested files
// can be written in one call. Binary mode keeps the bytes as given, and the temporary stream
// closes at the end of its statement, so the file is complete on return.
void spit(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A picture in the tile's place: a coloured block of the given size.
QImage block(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return image;
}

// Sizes are in points and the image holds two pixels to each: a large tab on the top edge, 72.5 by
// 75 points, becomes 145 by 150 pixels. The ratio has to be set before the painter opens, so that
// draw works in points too. A new QImage holds uninitialised memory; without the transparent fill,
// stray pixels would reach the comparisons.
QImage drawn(QSizeF points, const std::function<void(QPainter&)>& draw) {
  QImage image((points * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  QPainter p(&image);
  draw(p);
  return image;
}

TEST(ArchiveTab, DepthFollowsTheFirstRuleThatHolds) {
  struct Case {
    bool drag, hovering, shown;
    double openness, depth;
  } cases[] = {
      {false, false, false, 0, 9}, {false, false, false, 1, 24}, {false, false, false, 0.5, 16.5},
      {false, true, false, 0, 30}, {false, false, true, 1, 30},  {true, true, true, 0, 40},
  };
  // With no flag set, depth runs in a line from 9 to 24, so an openness of 0.5 gives 9 + 15 × 0.5
  // = 16.5. Hovering or being shown gives 30 whatever the openness, and the last case has all
  // three flags set to prove that a drag wins with 40.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(tabDepth(c.drag, c.hovering, c.shown, c.openness), c.depth);
  // Side edges lay the tab out 60 by 58 and the top edge swaps the two; the large size then
  // multiplies both by 1.25.
  EXPECT_EQ(tabFrame(shell::ZazezEdge::left, shell::ZazezSize::medium), QSizeF(60, 58));
  EXPECT_EQ(tabFrame(shell::ZazezEdge::top, shell::ZazezSize::large), QSizeF(58 * 1.25, 60 * 1.25));
}

TEST(ArchiveTab, DrawingsMatchTheirGoldens) {
  apptest::ensureApp();
  using shell::ZazezEdge, shell::ZazezSize;
  struct Case {
    const char* name;
    ArchiveTabLook look;
  } cases[] = {
      {"tab-9", {ZazezEdge::top, ZazezSize::medium, shell::ZazezTheme::afterSchool, 9, 1, 12}},
      {"tab-24", {ZazezEdge::top, ZazezSize::medium, shell::ZazezTheme::afterSchool, 24, 1, 12}},
      {"tab-30-empty", {ZazezEdge::top, ZazezSize::medium, shell::ZazezTheme::afterSchool, 30, 1, 0}},
      {"tab-40-swelling", {ZazezEdge::top, ZazezSize::medium, shell::ZazezTheme::pixel, 40, 1.12, 7}},
      {"tab-left", {ZazezEdge::left, ZazezSize::medium, shell::ZazezTheme::afterSchool, 30, 1, 3}},
      {"tab-right-small", {ZazezEdge::right, ZazezSize::small, shell::ZazezTheme::afterSchool, 30, 1, 3}},
      {"tab-bottom-large", {ZazezEdge::bottom, ZazezSize::large, shell::ZazezTheme::afterSchool, 30, 1, 3}},
  };
  // Each canvas is sized from the case's own edge and size, so a change in tabFrame alters these
  // images even when the drawing code stays as it was.
  for (const auto& c : cases)
    expectGolden(drawn(tabFrame(c.look.edge, c.look.size), [&](QPainter& p) { drawArchiveTab(p, c.look); }),
                 "archive", c.name);
}

TEST(ArchiveTab, TheCountShowsOnlyOnceThePocketHangsOutFarEnough) {
  apptest::ensureApp();
  // One entry against 88: the paper is the same, only a drawn count tells them apart.
  auto countShows = [](double depth) {
    // Everything but the count is held equal, so any difference between two of these images comes
    // from the count alone.
    auto draw = [depth](size_t count) {
      ArchiveTabLook look{
          shell::ZazezEdge::top, shell::ZazezSize::medium, shell::ZazezTheme::afterSchool, depth, 1, count};
      return drawn({58, 60}, [&](QPainter& p) { drawArchiveTab(p, look); });
    };
    return difference(draw(1), draw(88)) > 0;
  };
  // Depths 20 and 24 bracket the point where the count appears; the exact threshold between them
  // is left open.
  EXPECT_FALSE(countShows(9));
  EXPECT_FALSE(countShows(20));
  EXPECT_TRUE(countShows(24));
  EXPECT_TRUE(countShows(40));
}

TEST(ArchiveDrawer, TilesRunInThreesAndOnlyTheSeenOnesAreBuilt) {
  using namespace drawer;
  EXPECT_EQ(tileTitle("Paper.VUNKOCARD"), "Paper");
  EXPECT_EQ(tileTitle("notes.txt"), "notes.txt");
  // Indexes start at 0 and the second argument is the scroll. Tiles 0 to 2 fill the first row, so
  // tile 3 must begin below the bottom of tile 2.
  EXPECT_DOUBLE_EQ(tileFrame(1, 0).top(), tileFrame(0, 0).top());
  EXPECT_GT(tileFrame(3, 0).top(), tileFrame(2, 0).bottom());
  // The same point is asked about twice: index 4 is the last of five entries, but with four
  // entries the spot is empty and gives nullopt.
  EXPECT_EQ(tileAt(tileFrame(4, 0).center(), 5, 0), std::optional<size_t>(4));
  EXPECT_EQ(tileAt(tileFrame(4, 0).center(), 4, 0), std::nullopt) << "no tile there";
  // Both calls need the same scroll, since tileFrame gives the place on screen after scrolling and
  // tileAt has to undo that shift.
  EXPECT_EQ(tileAt(tileFrame(7, 200).center(), 30, 200), std::optional<size_t>(7));
  EXPECT_DOUBLE_EQ(scrollToCentre(0, 30), 0) << "never above the top";
  EXPECT_DOUBLE_EQ(scrollToCentre(29, 30), maxScroll(30)) << "never below the end";
  // Index 15 of 30 lies in the sixth of ten rows, far enough from both ends that neither limit
  // cuts in and the tile can truly reach the middle of the list.
  double middle = scrollToCentre(15, 30);
  EXPECT_NEAR(tileFrame(15, middle).center().y(), listFrame().center().y(), 0.01);

  apptest::ensureApp();
  std::vector<Item> many;
  for (int i = 0; i < 2000; ++i) many.push_back({"entry " + std::to_string(i)});
  // Counts calls to the thumbnail callback, which stands for the costly part of building a tile.
  // The callback returns a null image, so the drawing must cope with a tile that has no picture.
  size_t asked = 0;
  DrawerLook look{
      many, [&](const Item&) { return ++asked, QImage(); }, std::nullopt, std::nullopt, false, false, 5000};
  drawn({drawer::kWidth, drawer::kHeight}, [&](QPainter& p) { drawDrawer(p, look); });
  // Fifteen is five rows of three, against 2000 entries in all. The lower bound of two rows keeps
  // the test from passing when nothing is drawn at that scroll.
  EXPECT_LE(asked, 15u) << "only the tiles in sight";
  EXPECT_GE(asked, 6u);
}

TEST(ArchiveDrawer, DrawingsMatchTheirGoldens) {
  apptest::ensureApp();
  std::vector<Item> items;
  const char* names[] = {
      "Paper.vunkocard", "holiday.jpg",        "A name long enough to be shortened in its middle part.pdf",
      "notes.txt",       "example.org.webloc", "Quote · example.org.txt",
      "eight.png",       "nine.png",           "ten.png",
      "eleven.png",      "twelve.png"};
  for (const char* n : names) items.push_back({n});
  // Wide, tall and nearly square blocks, picked by exact name, make the goldens show how pictures
  // of different proportions sit in a tile.
  auto thumbnail = [](const Item& item) {
    if (item.name == "holiday.jpg") return block(168, 120, QColor(80, 140, 200));
    if (item.name == "Paper.vunkocard") return block(120, 168, QColor(250, 230, 150));
    return block(120, 150, QColor(220, 220, 220));
  };
  // After the thumbnail callback the look takes the highlighted name, the removed name, the
  // dropping and unreadable flags, and the scroll. The removed name is passed apart from the items
  // and isn't among them.
  struct Case {
    const char* name;
    DrawerLook look;
  } cases[] = {
      {"drawer-empty", {{}, thumbnail, std::nullopt, std::nullopt, false, false, 0}},
      {"drawer-tiles", {items, thumbnail, std::nullopt, std::nullopt, false, false, 0}},
      {"drawer-removed", {items, thumbnail, std::nullopt, std::string("old notes.txt"), false, false, 0}},
      {"drawer-dropping", {{}, thumbnail, std::nullopt, std::nullopt, true, false, 0}},
      {"drawer-highlight",
       {items, thumbnail, std::string("eight.png"), std::nullopt, false, false,
        drawer::scrollToCentre(7, items.size())}},
      {"drawer-unreadable", {items, thumbnail, std::nullopt, std::nullopt, false, true, 0}},
  };
  for (const auto& c : cases)
    expectGolden(drawn({drawer::kWidth, drawer::kHeight}, [&](QPainter& p) { drawDrawer(p, c.look); }),
                 "archive", c.name);
}

TEST(StickyPadMenu, SwatchesMatchTheirGoldens) {
  apptest::ensureApp();
  look::NotePaperItem butter{QStringLiteral("Butter"), {1.0, 0.93, 0.6}, true};
  look::NotePaperItem sky{QStringLiteral("Sky"), {0.78, 0.89, 1.0}, false};
  // The 2 given to notePaperIcon matches the two pixels a point that drawn uses. One paper has its
  // flag set and the other doesn't, so a single golden covers both states.
  QImage row = drawn({40, 16}, [&](QPainter& p) {
    p.drawImage(QPointF(1, 1), look::notePaperIcon(butter, 2));
    p.drawImage(QPointF(21, 1), look::notePaperIcon(sky, 2));
  });
  expectGolden(row, "archive", "sticky-pad-swatches");
}

// A null link or file leaves that field unset. The file is a path relative to the card's own files
// folder, so F/doc.txt is found at files/F/doc.txt inside the card.
sheets::SheetImage linked(const std::optional<std::string>& link,
                          const std::optional<std::string>& file = {}) {
  sheets::SheetImage image;
  image.id = core::Uuid::random();
  image.frame = {0, 0, 10, 10};
  image.link = link;
  image.file = file;
  return image;
}

// Joins the images by hand, with a comma before each one but the first; an empty list gives a
// valid empty array. The result of toJson is dereferenced unchecked, so the images passed in must
// be ones it can write.
std::string cardJson(const std::vector<sheets::SheetImage>& images) {
  std::string json = R"({"strokes":[],"images":[)";
  for (size_t i = 0; i < images.size(); ++i) json += (i ? "," : "") + *sheets::toJson(images[i]);
  return json + "]}";
}

TEST(ArchiveDrag, EachEntryOffersItsMostUsefulFormAndCardsTheirPath) {
  apptest::ensureApp();
  QTemporaryDir dir;
  fs::path archive = dir.path().toStdString();
  spit(archive / "report.pdf", "pdf");
  // This card has both a web link and a filed document, to show that the document is the one
  // offered.
  spit(archive / "Filed.vunkocard/card.json", cardJson({linked("https://example.com/page", "F/doc.txt")}));
  spit(archive / "Filed.vunkocard/files/F/doc.txt", "doc");
  // The first link uses a scheme of the program's own and is passed over; the second, a web
  // address, is what other programs get.
  spit(archive / "Linked.vunkocard/card.json",
       cardJson({linked("vovadavare://open?sheet=1"), linked("https://second.test/x")}));
  // With neither link nor file, the preview is offered both as a file address and as PNG bytes.
  // The upper-case ending checks that cards are recognised whatever the case.
  spit(archive / "Plain.VUNKOCARD/card.json", cardJson({linked(std::nullopt)}));
  spit(archive / "Plain.VUNKOCARD/preview.png", "PNGBYTES");
  spit(archive / "Broken.vunkocard/card.json", "{not json");

  struct Case {
    const char* entry;
    QString url;     // the one address offered
    QByteArray png;  // the preview's bytes, when offered
    QString text;    // the link as text, when offered
    bool card;
  };
  auto local = [&](const std::string& relative) {
    return QUrl::fromLocalFile(QString::fromStdString((archive / relative).string())).toString();
  };
  const Case cases[] = {
      {"report.pdf", local("report.pdf"), {}, {}, false},
      {"Filed.vunkocard", local("Filed.vunkocard/files/F/doc.txt"), {}, {}, true},
      {"Linked.vunkocard", "https://second.test/x", {}, "https://second.test/x", true},
      {"Plain.VUNKOCARD", local("Plain.VUNKOCARD/preview.png"), "PNGBYTES", {}, true},
      {"Broken.vunkocard", {}, {}, {}, true},
  };
  for (const auto& c : cases) {
    auto data = dragData((archive / c.entry).string());
    QStringList urls;
    for (const QUrl& u : data->urls()) urls << u.toString();
    // Comparing whole lists also fails on extra addresses: an entry offers exactly one, or none
    // for the card that can't be parsed.
    EXPECT_EQ(urls, c.url.isEmpty() ? QStringList() : QStringList{c.url}) << c.entry;
    // A format that isn't offered reads back as an empty array, which equals the empty png of the
    // other cases.
    EXPECT_EQ(data->data(platform::mime::kPng), c.png) << c.entry;
    // Qt makes text of the addresses when asked; only text set on its own counts.
    EXPECT_EQ(data->formats().contains(platform::mime::kText) ? data->text() : QString(), c.text) << c.entry;
    // The browser's address format is expected exactly when the link is offered as text, so file
    // addresses must not bring it along.
    EXPECT_EQ(data->hasFormat(platform::mime::kMozUrl), !c.text.isEmpty()) << c.entry;
    EXPECT_EQ(data->hasFormat(cards::archivedCardType()), c.card) << c.entry;
    // The payload is the path of the card folder itself, not of the document or preview offered to
    // others, and even the unparsable card carries it.
    if (c.card)
      EXPECT_EQ(data->data(cards::archivedCardType()).toStdString(), (archive / c.entry).string()) << c.entry;
  }
}

}  // namespace archive_drawer_test
}  // namespace archive
