/*
 * Checks the stencil shapes and their fills, from names and outline points to the pixels that
 * drawFill leaves. The fill tests build a square stroke, paint its fill into a 120-pixel
 * transparent image and count hatch lines or read colours from it. Since strokes live in y-up
 * sheet points and images in y-down pixels, the painters are flipped before drawing. The last test
 * checks which strokes count as closed loops.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/lookvalues/Look.h"
#include "app/sheetdrawing/Stencils.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace stencils_test {

using shell::DrawingTool;

// The square runs from 10 to side + 10 on both axes, so at the default side it leaves a margin of
// 10 in the 120-point image, where stray ink would show.
sheets::Stroke square(DrawingTool tool, std::optional<ShapeFill> fill, double side = 100) {
  sheets::Stroke s;
  s.tool = tool;
  s.color = {0.8, 0.1, 0.1, 1};
  s.fill = fill;
  // Corners repeated so the smoothed path keeps them.
  for (auto [x, y] : {std::pair{0.0, 0.0},
                      {side, 0.0},
                      {side, 0.0},
                      {side, side},
                      {side, side},
                      {0.0, side},
                      {0.0, side},
                      {0.0, 0.0},
                      {0.0, 0.0}})
    s.points.push_back({x + 10, y + 10});
  return s;
}

// The fill alone, drawn through a y-up painter at scale 1 on a 120-point transparent image.
QImage filled(const sheets::Stroke& stroke) {
  QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // The shift has to come before the flip: y = 10 then lands on row 110. The other way round the
  // shift would be flipped too, and the drawing would fall off the image.
  p.translate(0, 120);
  p.scale(1, -1);
  drawFill(p, stroke, 1);
  return image;
}

// Separate inked runs along one row, counting pixels of alpha above 40.
int runsAlong(const QImage& image, int y) {
  // Since in starts false, ink in the first pixel opens a run as well. The cut at 40 leaves out
  // faint smoothed edges that would otherwise join or add lines.
  int runs = 0;
  bool in = false;
  for (int x = 0; x < image.width(); ++x) {
    bool inked = qAlpha(image.pixel(x, y)) > 40;
    if (inked && !in) ++runs;
    in = inked;
  }
  return runs;
}

TEST(StencilShapes, NamesAndOpenness) {
  struct Case {
    StencilShape shape;
    const char* raw;
    const char* name;
    bool open;
  };
  const Case cases[] = {
      {StencilShape::square, "square", "Rectangle", false},
      {StencilShape::diamond, "diamond", "Diamond", false},
      {StencilShape::circle, "circle", "Ellipse", false},
      {StencilShape::arrow, "arrow", "Arrow", true},
      {StencilShape::line, "line", "Line", true},
      {StencilShape::triangle, "triangle", "Triangle", false},
      {StencilShape::star, "star", "Star", false},
      {StencilShape::bubble, "bubble", "Speech bubble", false},
      {StencilShape::area, "area", "Area", false},
  };
  // An assert, because the loop below indexes both lists by the same i. The order is checked along
  // with the contents.
  ASSERT_EQ(allStencilShapes().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(allStencilShapes()[i], c.shape) << c.raw;
    EXPECT_EQ(stencilShapeFromRaw(c.raw), c.shape);
    EXPECT_EQ(shapeName(c.shape), c.name);
    EXPECT_EQ(isOpen(c.shape), c.open) << c.raw;
  }
  for (const char* other : {"Square", "dots", "", "rectangle"})
    EXPECT_FALSE(stencilShapeFromRaw(other)) << other;
}

TEST(StencilShapes, FillsStepAndLabel) {
  // Starting from no fill, three steps pass hatch and wash and come back to no fill, so the cycle
  // has three states.
  std::optional<ShapeFill> fill;
  std::vector<std::string> labels;
  for (int i = 0; i < 3; ++i) {
    fill = nextFill(fill);
    labels.push_back(fillLabel(fill));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Hatched", "Washed", "Not filled"}));
  EXPECT_FALSE(fill);
}

TEST(StencilShapes, PointsFromTheCore) {
  // Every shape but the area gives one closed outline; the arrow its shaft and head.
  for (StencilShape s : allStencilShapes()) {
    if (s == StencilShape::area) continue;
    auto lists = stencilPoints(s, false, false, {0, 0}, {80, 60});
    ASSERT_EQ(lists.size(), s == StencilShape::arrow ? 2u : 1u) << shell::rawValue(s);
    EXPECT_GT(lists[0].size(), 3u);
    // The box spans 7 to 7 + 26 = 33 across, and the outline has to stay inside it but for
    // rounding error.
    auto outline = stencilOutline(s, QRectF(7, 7, 26, 26));
    ASSERT_FALSE(outline.empty()) << shell::rawValue(s);
    for (QPointF p : outline) {
      EXPECT_GE(p.x(), 7 - 1e-6);
      EXPECT_LE(p.x(), 33 + 1e-6);
    }
  }
  // A drag of a point or less makes no arrow.
  EXPECT_TRUE(stencilPoints(StencilShape::arrow, false, false, {5, 5}, {5.5, 5.5}).empty());
}

TEST(StencilFills, HatchSpacingFollowsTheDrawnWidth) {
  struct Case {
    double e, spacing, width;
  };
  // A width of 3.4 gives a spacing of 2.4 × 3.4 = 8.16 and a line of 0.42 × 3.4 = 1.428. At width
  // 1 those would be 2.4 and 0.42, so the floors of 5 and 0.8 take over, as they do at 0.
  for (auto c : {Case{3.4, 8.16, 1.428}, Case{0, 5, 0.8}, Case{1, 5, 0.8}, Case{16, 38.4, 6.72}}) {
    auto h = hatching(c.e);
    EXPECT_NEAR(h.spacing, c.spacing, 1e-9) << c.e;
    EXPECT_NEAR(h.lineWidth, c.width, 1e-9) << c.e;
  }
}

TEST(StencilFills, HatchIsClippedRepeatableAndSpacedByTool) {
  apptest::ensureApp();
  QImage pencil = filled(square(DrawingTool::pencil, ShapeFill::hatch));
  EXPECT_EQ(pencil, filled(square(DrawingTool::pencil, ShapeFill::hatch))) << "the wobble is fixed";
  // Nothing outside the shape.
  for (int i = 0; i < 120; ++i)
    for (QPoint p : {QPoint(i, 3), QPoint(i, 116), QPoint(3, i), QPoint(116, i)})
      EXPECT_EQ(qAlpha(pencil.pixel(p)), 0) << p.x() << "," << p.y();
  // Ink at 0.55 of the stroke's colour.
  int best = 0;
  // The strongest pixel of the row is taken, as smoothed line edges are fainter. Full ink is 0.55
  // × 255, about 140.
  for (int x = 10; x < 110; ++x) best = std::max(best, qAlpha(pencil.pixel(x, 60)));
  EXPECT_NEAR(best, 140, 8);
  // 100 points across: about 12 lines 8.16 apart for a size-1 pencil, 20 at 5 for the stencil.
  EXPECT_NEAR(runsAlong(pencil, 60), 100 / 8.16, 2);
  EXPECT_NEAR(runsAlong(filled(square(DrawingTool::stencil, ShapeFill::hatch)), 60), 100 / 5.0, 2);
}

// A fill far wider than anything shown is drawn where it shows, in little memory: near at hand as
// hatching, seen whole from far away as a tone.
TEST(StencilFills, AHugeFillIsDrawnClippedToWhatShows) {
  apptest::ensureApp();
  struct Case {
    const char* what;
    double scale;    // device pixels a point
    QPointF centre;  // the sheet point at the image's middle
    int runs;        // hatch lines across the middle row, or 0 for a tone
  };
  const double side = 1e8;
  // A full row of 120 points holds int(14.7) = 14 lines. With the square's left edge at x = 10 on
  // the image's middle, half the row is bare and int(7.35) = 7 remain. At the last scale the whole
  // side shrinks to 120 pixels, far too small for single lines.
  const Case cases[] = {
      {"near its middle", 1, {side / 2, side / 2}, int(120 / 8.16)},
      {"near its left edge", 1, {10, side / 2}, int(60 / 8.16)},
      {"whole", 120 / side, {side / 2, side / 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const size_t before = apptest::liveHeapBytes();
    {
      QPainter p(&image);
      // Read from the bottom up for a point: the centre moves to the origin, is scaled and
      // flipped, and then goes to the middle of the image.
      p.translate(60, 60);
      p.scale(c.scale, -c.scale);
      p.translate(-c.centre);
      drawFill(p, square(DrawingTool::pencil, ShapeFill::hatch, side), 1);
    }
    const size_t after = apptest::liveHeapBytes();
    // The sizes are unsigned, so a heap that shrank counts as 0 instead of wrapping round to a
    // huge number. The limit is 32 MiB.
    EXPECT_LT(after > before ? after - before : 0, size_t{32} << 20);
    if (c.runs) {
      EXPECT_NEAR(runsAlong(image, 60), c.runs, 2);
    } else {
      EXPECT_GT(qAlpha(image.pixel(60, 60)), 20);
      // Two places far apart have the same pixel, which a pattern of lines would not give.
      EXPECT_EQ(image.pixel(30, 60), image.pixel(90, 30));
    }
  }
}

TEST(StencilFills, WashUsesTheWashShadeAndShortStrokesStayBare) {
  apptest::ensureApp();
  auto stroke = square(DrawingTool::pencil, ShapeFill::wash);
  QColor centre = filled(stroke).pixelColor(60, 60);
  auto wash = look::washColour(0.8, 0.1, 0.1, 1);
  // Colours are stored in steps of 1/255, about 0.004, so the tolerance allows for rounding.
  EXPECT_NEAR(centre.redF(), wash.r, 0.01);
  EXPECT_NEAR(centre.greenF(), wash.g, 0.01);
  EXPECT_NEAR(centre.blueF(), wash.b, 0.01);
  EXPECT_NE(centre, QColor::fromRgbF(0.8f, 0.1f, 0.1f));
  // Two points enclose no area, so the image has to equal one that was never drawn on.
  stroke.points.resize(2);
  QImage bare = filled(stroke);
  EXPECT_EQ(bare, [] {
    QImage empty(120, 120, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    return empty;
  }());
}

TEST(StencilLoops, OnlyPenLoopsOfEnoughPoints) {
  sheets::Stroke ring;
  ring.tool = DrawingTool::pencil;
  // Steps of 15 degrees from 0 to 24 give 25 points, the last back on the first, so the ring is
  // closed.
  for (int i = 0; i <= 24; ++i)
    ring.points.push_back({50 + 40 * std::cos(i * M_PI / 12), 50 + 40 * std::sin(i * M_PI / 12)});
  auto path = loopPath(ring);
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->contains(QPointF(50, 50)));
  auto words = ring;
  words.text = "hello";
  auto eraser = ring;
  eraser.tool = DrawingTool::eraser;
  auto three = ring;
  // It returns to its start as the ring does, but three points are too few for a loop.
  three.points = {{0, 0}, {40, 0}, {0, 0}};
  for (const auto* s : {&words, &eraser, &three}) EXPECT_FALSE(loopPath(*s));
}

}  // namespace stencils_test
}  // namespace canvas
