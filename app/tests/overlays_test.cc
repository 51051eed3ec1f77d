#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/Overlays.h"
#include "app/platform/Fakes.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace overlays_test {

QImage blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

class OverlaysTest : public ::testing::Test {
 protected:
  OverlaysTest() { apptest::ensureApp(); }
  platform::FakeClock clock;
  CanvasModel m{clock};
};

TEST_F(OverlaysTest, DotGridSpacingSizeAndColour) {
  struct Case {
    double zoom, spacing, dot;
  };
  for (auto c : {Case{0.3, 14.4, 1.5}, Case{1, 24, 2}, Case{4, 96, 2.6}}) {
    auto [g, d] = dotSpacing(c.zoom);
    EXPECT_NEAR(g, c.spacing, 1e-9) << c.zoom;
    EXPECT_NEAR(d, c.dot, 1e-9) << c.zoom;
  }

  // Drawn at zoom 1 with the sheet's origin at (10, 10): dots there and every 24 points.
  m.placeOffset({10, 10});
  m.setPadDotColour(Qt::red);
  m.setPadShown(0.4);
  QImage image = blank(80, 80);
  {
    QPainter p(&image);
    drawDotGrid(m, p, QRectF(0, 0, 80, 80), 1);
  }
  for (QPoint at : {QPoint(10, 10), QPoint(34, 10), QPoint(58, 58)}) {
    QColor c = image.pixelColor(at);
    EXPECT_GT(c.alpha(), 40) << at.x() << "," << at.y();
    EXPECT_EQ(c.red(), c.blue()) << "grey whatever the pad's colour below 0.5";
  }
  EXPECT_EQ(image.pixelColor(22, 22).alpha(), 0);
  QImage tile = m.renderCache().dotTileCache->image;

  m.setPadShown(0.5);
  image = blank(80, 80);
  {
    QPainter p(&image);
    drawDotGrid(m, p, QRectF(0, 0, 80, 80), 1);
  }
  EXPECT_GT(image.pixelColor(10, 10).red(), image.pixelColor(10, 10).blue());
  EXPECT_NE(m.renderCache().dotTileCache->image.cacheKey(), tile.cacheKey())
      << "a new colour makes a new tile";
  auto again = dotTile(m, Qt::red, 24, 2, 1);
  EXPECT_EQ(again->cacheKey(), m.renderCache().dotTileCache->image.cacheKey()) << "the same key reuses it";
  EXPECT_EQ(dotTile(m, Qt::red, 24, 2, 2)->width(), 48);
}

TEST_F(OverlaysTest, LandingMarkClosesInFadesAndGoes) {
  // The mark's edge along the box's left side, found by scanning a row for its stroke.
  auto edgeAt = [&](double t, bool ring) {
    m.land(QRectF(200, 200, 20, 20), ring);
    clock.advance(t);
    QImage image = blank(420, 420);
    {
      QPainter p(&image);
      drawLanded(m, p);
    }
    for (int x = 0; x < 420; ++x)
      if (image.pixelColor(x, 210).alpha() > 100) return x;
    return -1;
  };
  EXPECT_NEAR(edgeAt(0, false), 190 - 1.5, 1.5) << "without a ring it starts at its final margin";
  EXPECT_NEAR(edgeAt(0, true), 50 - 1.5, 1.5) << "with one, 150 points out";
  EXPECT_NEAR(edgeAt(0.45, true), 190 - 1.5, 1.5);
  EXPECT_GE(edgeAt(1.2, true), 0) << "still shown, fading";
  EXPECT_TRUE(m.landed());
  clock.advance(0.4);
  EXPECT_FALSE(m.landed()) << "gone after 1.5 s";
  EXPECT_EQ(edgeAt(1.6, false), -1);
}

TEST_F(OverlaysTest, PickedThingsAreDrawnLiftedUnderWhatLiesAbove) {
  auto line = [](QPointF from, QPointF to, QColor colour) {
    sheets::Stroke s;
    s.tool = sheets::DrawingTool::gelPen;
    s.size = 3;
    s.color = {colour.redF(), colour.greenF(), colour.blueF(), 1};
    s.points = {{from.x(), from.y()}, {to.x(), to.y()}};
    s.key = sheets::Uuid::random();
    return s;
  };
  // Something in columns 120 to 140 between rows `from` and `to` (dashes leave gaps).
  auto inked = [](const QImage& image, int from, int to) {
    for (int x = 120; x <= 140; ++x)
      for (int y = from; y <= to; ++y)
        if (image.pixelColor(x, y).alpha() > 60) return true;
    return false;
  };
  for (bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "alone");
    auto red = line({20, 50}, {80, 50}, Qt::red), blue = line({110, 20}, {110, 80}, Qt::blue);
    auto far = line({20, 150}, {80, 150}, Qt::green);
    if (grouped) red.group = far.group = sheets::Uuid::random();
    m.setStrokes({red, blue, far});
    m.setSelection({0}, {});
    m.startGesture(MoveGesture{.offset = {60, 0}});
    QImage image = blank(200, 200);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      drawSelection(m, p);
    }
    EXPECT_EQ(image.pixelColor(40, 50).alpha(), 0) << "nothing where it was";
    QColor moved = image.pixelColor(95, 50), crossing = image.pixelColor(110, 50);
    EXPECT_GT(moved.red(), 200);
    EXPECT_GT(crossing.blue(), 2 * crossing.red()) << "the line above stays above";
    EXPECT_TRUE(inked(image, 30, 47)) << "the dashed box";
    EXPECT_EQ(inked(image, 148, 170), grouped) << "the group's frame";
  }
}

TEST_F(OverlaysTest, ModeRingStyles) {
  struct Case {
    const char* name;
    std::optional<sheets::DrawingTool> tool;
    bool drop, reaching, keyboard;
    bool drawn;
    bool solid;
  };
  using T = sheets::DrawingTool;
  const Case cases[] = {
      {"no tool", std::nullopt, false, false, false, false, false},
      {"a drag over the canvas", std::nullopt, true, false, false, true, true},
      {"reaching", T::pencil, false, true, false, true, false},
      {"keyboard dots", T::pencil, false, false, true, true, false},
      {"plain", T::pencil, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.placeTool(c.tool);
    m.placeDropOver(c.drop);
    m.setReaching(c.reaching);
    m.setHasKeyboard(c.keyboard);
    QImage image = blank(200, 200);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      drawModeRing(m, p, QRectF(0, 0, 200, 200));
    }
    // Along the left edge's middle stretch, a solid ring covers every row; dashes leave gaps.
    int x = c.drop ? 3 : 2, covered = 0;
    for (int y = 40; y < 160; ++y) covered += image.pixelColor(x, y).alpha() > 60;
    if (!c.drawn) EXPECT_EQ(covered, 0);
    if (c.drawn && c.solid) EXPECT_EQ(covered, 120);
    if (c.drawn && !c.solid) {
      EXPECT_GT(covered, 0);
      EXPECT_LT(covered, 120);
    }
  }
}

TEST_F(OverlaysTest, PadFadeSmoothstepsAndRestartsFromWhatItShows) {
  m.fadePad(1);
  clock.advance(0.16);
  EXPECT_NEAR(m.padShown(), 0.5, 0.06);
  double midway = m.padShown();
  m.fadePad(0);  // restarted from what shows now
  clock.advance(1.0 / 60);
  EXPECT_LT(m.padShown(), midway);
  EXPECT_GT(m.padShown(), midway - 0.1);
  clock.advance(0.4);
  EXPECT_EQ(m.padShown(), 0);
  EXPECT_EQ(m.padFade(), 0);

  m.fadePad(1);
  m.setPadOpacity(0.3);
  clock.advance(1);
  EXPECT_EQ(m.padShown(), 0.3) << "the direct setter ends the fade";
}

TEST_F(OverlaysTest, NothingBlinksOrFadesWhileTheSheetIsHidden) {
  m.placeTool(sheets::DrawingTool::gelPen);
  m.setHasKeyboard(true);
  m.mouseDown({{100, 100}});
  m.mouseUp({{100, 100}});
  ASSERT_TRUE(m.typing());
  m.fadePad(1);
  clock.advance(0.1);
  m.setShown(false);
  EXPECT_EQ(m.padShown(), 1) << "a fade under way ends where it was going";
  clock.advance(5);
  EXPECT_EQ(clock.pending(), 0u) << "no timer left running";
  m.fadePad(0);
  EXPECT_EQ(m.padShown(), 0);
  EXPECT_EQ(clock.pending(), 0u);

  m.setShown(true);
  EXPECT_TRUE(m.caretOn());
  clock.advance(0.6);
  EXPECT_FALSE(m.caretOn()) << "the caret blinks again";
}

}  // namespace overlays_test
}  // namespace canvas
