/*
 * Draws the stencil and sticker strips into images compared with stored goldens, and checks the
 * arithmetic behind clicks, help texts and scrolling. Points to click are taken from the same
 * button and tab functions that the strips offer, so a layout change moves the tests' clicks along
 * with it. The sticker tests share one small set of groups, including a sticker without a picture,
 * and widen it where a row or the tabs must overflow. The last test draws a filled stencil and a
 * turned sticker in coordinates whose y axis points up.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/look/StripArt.h"
#include "app/look/ToolArt.h"
#include "app/look/ToolStrips.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/Stencils.h"
#include "app/sheetdrawing/StickerArt.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"

namespace look {
namespace tool_strips_test {

using shell::ShapeFill;
using shell::StencilShape;

// Drawn at 2 pixels a point on transparency.
QImage render(QSizeF size, const std::function<void(QPainter&)>& draw) {
  // Sizes are given in points and the painter is scaled to match, so the drawing code works in
  // points while a position read back from the image must be doubled.
  QImage image(int(size.width() * 2), int(size.height() * 2), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(2, 2);
  draw(p);
  return image;
}

// The leading colons are needed: inside this namespace the plain name finds this two-argument
// function and hides the global one.
void expectGolden(const QImage& drawn, const char* name) { ::expectGolden(drawn, "strips", name); }

QImage swatch(QColor colour, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return image;
}

// The first group has four stickers, of which "gone" at index 1 has no picture; the second is
// empty. Tests count on these places, so adding or reordering entries changes the expected
// indices.
StickerStrip stickerStrip(ZazezTheme theme) {
  StickerStrip strip;
  strip.theme = theme;
  strip.groups = {{"Doodles", {"red", "gone", "blue", "green"}}, {"My cats", {}}, {"Hand drawn", {"red"}}};
  strip.current = 0;
  // An unknown id gives a null image, which is how a missing picture is told to the strip.
  strip.picture = [](const std::string& id) -> QImage {
    if (id == "red") return swatch(Qt::red, {60, 40});
    if (id == "blue") return swatch(Qt::blue, {30, 60});
    if (id == "green") return swatch(Qt::green, {50, 50});
    return {};
  };
  return strip;
}

// Fonts and text drawing in Qt need an application object, so it is made sure of before each test
// body.
class ToolStrips : public ::testing::Test {
 protected:
  void SetUp() override { apptest::ensureApp(); }
};

TEST_F(ToolStrips, StencilStripMatchesGoldens) {
  struct Case {
    const char* name;
    StencilStrip strip;
  };
  auto school = inks(ZazezTheme::afterSchool);
  auto pixel = inks(ZazezTheme::pixel);
  // Each strip is given as theme, shape, fill and ink; an empty fill stands for a shape that is
  // not filled.
  const Case cases[] = {
      {"stencil_school_plain", {ZazezTheme::afterSchool, StencilShape::circle, std::nullopt, school[0]}},
      {"stencil_school_hatch", {ZazezTheme::afterSchool, StencilShape::star, ShapeFill::hatch, school[2]}},
      {"stencil_pixel_wash", {ZazezTheme::pixel, StencilShape::area, ShapeFill::wash, pixel[3]}},
  };
  for (const auto& c : cases)
    expectGolden(render(kStencilStrip, [&](QPainter& p) { drawStencilStrip(p, c.strip); }), c.name);
}

TEST_F(ToolStrips, StickerStripMatchesGoldens) {
  StickerStrip empty;
  auto groups = stickerStrip(ZazezTheme::pixel);
  auto chosen = stickerStrip(ZazezTheme::afterSchool);
  chosen.chosen = "blue";
  struct Case {
    const char* name;
    // Holds a reference, so the strips above must outlive the loop that draws them.
    const StickerStrip& strip;
  };
  for (const auto& c : {Case{"sticker_school_empty", empty}, Case{"sticker_pixel_groups", groups},
                        Case{"sticker_school_chosen", chosen}})
    expectGolden(render(kStickerStrip, [&](QPainter& p) { drawStickerStrip(p, c.strip); }), c.name);
}

// Both arts share one image: the ruler is drawn at the left, then the painter moves 20 points
// right for the sticker sheet.
TEST_F(ToolStrips, ArtsMatchGoldens) {
  QColor line = qcolour(lineColour(ZazezTheme::afterSchool));
  expectGolden(render({40, 44},
                      [&](QPainter& p) {
                        art::templateRuler(p, line, QColor::fromRgbF(0.55f, 0.76f, 0.94f));
                        p.translate(20, 0);
                        art::stickerSheet(p, line);
                      }),
               "arts");
}

TEST_F(ToolStrips, StencilClicksPickWhatTheyShow) {
  struct Case {
    QPointF at;
    std::optional<StencilPick> pick;
  };
  using K = StencilPick::Kind;
  // Indices count from zero. A shape button answers right up to its corner, while an ink button
  // answers only within its circle.
  const Case cases[] = {
      {stencilButton({K::shape, 2}).center(), StencilPick{K::shape, 2}},
      {stencilButton({K::shape, 8}).topLeft() + QPointF(1, 1), StencilPick{K::shape, 8}},
      {stencilButton({K::fill, 1}).center(), StencilPick{K::fill, 1}},
      {stencilButton({K::ink, 5}).center(), StencilPick{K::ink, 5}},
      // The ink's corner lies outside its circle; the strip's edge is no button.
      {stencilButton({K::ink, 0}).topLeft(), std::nullopt},
      {{4, 4}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stencilStripHit(c.at), c.pick) << c.at.x() << "," << c.at.y();
  // Every button lies inside the strip.
  for (auto [kind, count] : {std::pair{K::shape, 9}, {K::fill, 3}, {K::ink, 6}})
    for (int i = 0; i < count; ++i)
      EXPECT_TRUE(QRectF(QPointF(), kStencilStrip).contains(stencilButton({kind, i}))) << i;
  // The digit shown is the index plus one, so shape 0 is key 1 and shape 8 is key 9. Inks have no
  // help text.
  EXPECT_EQ(stencilHelp({K::shape, 0}), "Rectangle · 1 or R");
  EXPECT_EQ(stencilHelp({K::shape, 7}), "Speech bubble · 8");
  EXPECT_EQ(stencilHelp({K::shape, 8}), "Area · 9 · drag to mark out a part of the sheet and name it");
  EXPECT_EQ(stencilHelp({K::fill, 0}), "Not filled · F for the next");
  EXPECT_EQ(stencilHelp({K::ink, 0}), std::nullopt);
}

TEST_F(ToolStrips, InkIsChosenOnlyWhenExactlyEqual) {
  auto ink = inks(ZazezTheme::afterSchool)[1];
  auto near = ink;
  // Far too small a difference to show as another 8-bit colour, so the two strips can only differ
  // in whether the ink counts as chosen.
  near.g += 1e-6;
  StencilStrip exact{ZazezTheme::afterSchool, StencilShape::circle, std::nullopt, ink};
  StencilStrip almost = exact;
  almost.drawing = near;
  QRectF button = stencilButton({StencilPick::Kind::ink, 1});
  auto ring = [&](const StencilStrip& s) {
    QImage image = render(kStencilStrip, [&](QPainter& p) { drawStencilStrip(p, s); });
    // The chosen ring's line crosses this point, 13.5 points left of the centre.
    return qAlpha(image.pixel(int(2 * (button.center().x() - 13.8)), int(2 * button.center().y())));
  };
  // The two bounds overlap from 201 to 254, so it is the last check that tells the ring apart from
  // its absence.
  EXPECT_GT(ring(exact), 200);
  EXPECT_LT(ring(almost), 255) << "not chosen";
  EXPECT_NE(ring(exact), ring(almost));
}

TEST_F(ToolStrips, StickerClicksTabsHelpAndScrolling) {
  auto strip = stickerStrip(ZazezTheme::afterSchool);
  QImage device(10, 10, QImage::Format_ARGB32);
  // The tabs are laid out for a paint device; the same one goes to the hit test, so that both work
  // from the same tab places.
  auto tabs = stickerTabs(strip, &device);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(stickerStripHit(strip, tabs[2].center(), &device), (StickerPick{StickerPick::Kind::tab, 2}));
  EXPECT_EQ(stickerStripHit(strip, stickerButton(2).center(), &device),
            (StickerPick{StickerPick::Kind::sticker, 2}));
  // A sticker without a picture keeps its place in the row but cannot be picked.
  EXPECT_EQ(stickerStripHit(strip, stickerButton(1).center(), &device), std::nullopt)
      << "its picture is gone";
  // One place is 62 points wide, so after this scroll the spot of sticker 2 shows sticker 3. The
  // value is set directly, since four stickers would not scroll by themselves.
  strip.scroll = 62;
  EXPECT_EQ(stickerStripHit(strip, stickerButton(2).center(), &device),
            (StickerPick{StickerPick::Kind::sticker, 3}));
  // Only the first nine stickers have a digit key, so index 9 has no help.
  EXPECT_EQ(stickerHelp(0), "Press 1");
  EXPECT_EQ(stickerHelp(8), "Press 9");
  EXPECT_EQ(stickerHelp(9), std::nullopt);
  // Few stickers never scroll; many scroll the chosen one to the middle, within the row.
  EXPECT_EQ(stickerScrollFor(strip, 3), 0);
  // Thirty places take 30 * 62 = 1860 points against a visible 580, leaving 1280 to scroll.
  // Sticker 14 can be centred at 300; the first and last are held at 0 and 1280.
  strip.groups[0].stickers.assign(30, "red");
  double middle = stickerScrollFor(strip, 14);
  EXPECT_NEAR(stickerButton(14).center().x() - middle, 300, 1e-9);
  EXPECT_EQ(stickerScrollFor(strip, 0), 0);
  EXPECT_NEAR(stickerScrollFor(strip, 29), 30 * 62 - 580, 1e-9);
}

TEST_F(ToolStrips, WheelScrollsTheRowUnderItWithinItsLimits) {
  // Pixel deltas as they are; touchpad angles a quarter; a notch one sticker place; down scrolls on.
  struct Case {
    QPoint pixels, angle;
    double points;
  };
  // Pixel deltas win when both are given: -30 pixels with an angle of -240 gives 30, not 124. An
  // angle of -36 gives 36 / 4 = 9, and a sideways delta scrolls the row too.
  for (const Case& c : {Case{{0, -30}, {0, -240}, 30}, Case{{}, {0, -120}, 62}, Case{{}, {0, 240}, -124},
                        Case{{}, {0, -36}, 9}, Case{{-12, 0}, {}, 12}})
    EXPECT_DOUBLE_EQ(wheelPoints(c.pixels, c.angle), c.points) << c.angle.y() << " " << c.pixels.y();

  auto strip = stickerStrip(ZazezTheme::afterSchool);
  QImage device(10, 10, QImage::Format_ARGB32);
  QPointF onRow = stickerButton(0).center(), onTabs = stickerTabs(strip, &device)[0].center();
  // The pointer's place decides what moves: over the stickers it is the row, over the tabs the tab
  // line. Four places take 248 points of the 580, so the limit is 0.
  scrollStickerStrip(strip, onRow, 200, &device);
  EXPECT_EQ(strip.scroll, 0) << "four stickers fit: nothing to scroll";
  strip.groups[0].stickers.assign(30, "red");
  ASSERT_NEAR(stickerRowLimit(strip), 30 * 62 - 580, 1e-9);
  scrollStickerStrip(strip, onRow, 200, &device);
  EXPECT_EQ(strip.scroll, 200);
  EXPECT_EQ(strip.tabScroll, 0) << "the tabs stay";
  // From 200, this would pass the limit of 1280 and is held there; the equally large scroll back
  // stops at 0.
  scrollStickerStrip(strip, onRow, 5000, &device);
  EXPECT_NEAR(strip.scroll, stickerRowLimit(strip), 1e-9);
  scrollStickerStrip(strip, onRow, -5000, &device);
  EXPECT_EQ(strip.scroll, 0);
  // Tabs scroll only when they overflow the row; then the last tab ends at the row's edge.
  scrollStickerStrip(strip, onTabs, 100, &device);
  EXPECT_EQ(strip.tabScroll, 0);
  // Twenty more groups make the tabs overflow. The huge scroll that follows is cut to what brings
  // the last tab's right edge to 588, and the stickers' own scroll stays untouched.
  for (int i = 0; i < 20; ++i) strip.groups.push_back({"Group " + std::to_string(i), {}});
  scrollStickerStrip(strip, onTabs, 1e6, &device);
  ASSERT_GT(strip.tabScroll, 0);
  EXPECT_NEAR(stickerTabs(strip, &device).back().right(), 588, 1e-6);
  EXPECT_EQ(strip.scroll, 0);
}

TEST_F(ToolStrips, HelpTextsFollowThePointer) {
  EXPECT_EQ(stencilStripHelp(stencilButton({StencilPick::Kind::shape, 2}).center()), "Ellipse · 3 or O");
  EXPECT_EQ(stencilStripHelp(stencilButton({StencilPick::Kind::fill, 1}).center()),
            "Hatched · F for the next");
  EXPECT_EQ(stencilStripHelp(stencilButton({StencilPick::Kind::ink, 0}).center()), std::nullopt);
  EXPECT_EQ(stencilStripHelp({2, 2}), std::nullopt);
  auto strip = stickerStrip(ZazezTheme::afterSchool);
  QImage device(10, 10, QImage::Format_ARGB32);
  // The number comes from the place in the group, not from the pictures that can be seen: "gone"
  // still counts, so index 2 is key 3.
  EXPECT_EQ(stickerStripHelp(strip, stickerButton(2).center(), &device), "Press 3")
      << "counted with the missing picture before it";
  EXPECT_EQ(stickerStripHelp(strip, stickerButton(1).center(), &device), std::nullopt);
  EXPECT_EQ(stickerStripHelp(strip, stickerTabs(strip, &device)[1].center(), &device), std::nullopt);
  // Scrolled by three places, the spot of sticker 6 shows index 9, which is beyond the nine digit
  // keys.
  strip.groups[0].stickers.assign(12, "red");
  strip.scroll = 3 * 62;
  EXPECT_EQ(stickerStripHelp(strip, stickerButton(6).center(), &device), std::nullopt) << "the tenth";
}

TEST_F(ToolStrips, HatchedStarAndTurnedStickerMatchGoldens) {
  sheets::Stroke star;
  star.tool = shell::DrawingTool::stencil;
  star.color = {0.2, 0.35, 0.8, 1};
  star.size = 1;
  star.fill = ShapeFill::hatch;
  auto outline = canvas::stencilPoints(StencilShape::star, false, false, {10, 10}, {110, 100});
  for (QPointF p : outline.at(0)) star.points.push_back({p.x(), p.y()});
  expectGolden(render({120, 110},
                      [&](QPainter& p) {
                        // Moves the origin to the bottom edge and turns the y axis up, so the
                        // star's y of 10 lies near the bottom of the image.
                        p.translate(0, 110);
                        p.scale(1, -1);
                        // The fill goes first so that the outline painted after it lies on top of
                        // the hatching.
                        canvas::drawFill(p, star, 1);
                        QPolygonF line;
                        for (const auto& q : star.points) line << QPointF(q.x, q.y);
                        p.setPen(QPen(QColor::fromRgbF(0.2f, 0.35f, 0.8f), 1.5));
                        p.drawPolyline(line);
                      }),
               "hatched_star");

  QTemporaryDir dir;
  shell::Defaults defaults(dir.path().toStdString() + "/defaults.json");
  platform::FakeTrash trash;
  std::filesystem::path stickers = std::filesystem::path(dir.path().toStdString()) / "Stickers";
  // The library is built on a real folder: the subfolder becomes its first group and the picture
  // saved in it that group's first sticker. Both must be on disk before the reload.
  std::filesystem::create_directories(stickers / "G");
  QImage picture(80, 40, QImage::Format_ARGB32);
  picture.fill(QColor(250, 200, 60));
  // The temporary painter ends with this statement, so the image is no longer being painted on
  // when it is saved.
  QPainter(&picture).fillRect(0, 0, 80, 10, QColor(200, 40, 40));  // the top edge shows which way is up
  picture.save(QString::fromStdString((stickers / "G" / "a.png").string()));
  canvas::StickerPlaces places;
  // The path is copied into this function, while the next one refers to the temporary folder,
  // which must therefore outlive the library.
  places.stickers = [stickers] { return stickers.string(); };
  places.sharedRoot = [&] { return dir.path().toStdString(); };
  canvas::StickerLibrary library(defaults, trash, std::move(places));
  library.reload();
  sheets::Stroke sticker;
  sticker.tool = shell::DrawingTool::sticker;
  // The checked lookups throw if the reload found no group or sticker, so the test fails here
  // rather than reading past the end.
  sticker.sticker = library.groups().at(0).stickers.at(0);
  // A sticker is placed by a single point, here the middle of the 120 by 100 image, and turned by
  // its angle.
  sticker.points = {{60, 50}};
  sticker.angle = 0.4;
  expectGolden(render({120, 100},
                      [&](QPainter& p) {
                        // The white ground is painted before the axis is flipped, so its rectangle
                        // is still in the image's own coordinates.
                        p.fillRect(QRectF(0, 0, 120, 100), Qt::white);
                        p.translate(0, 100);
                        p.scale(1, -1);
                        canvas::StickerArt::draw(p, sticker, true, 1, library);
                      }),
               "turned_sticker");
}

}  // namespace tool_strips_test
}  // namespace look
