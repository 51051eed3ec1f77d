#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <random>

#include "app/paint/InkRaster.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/AreaDrawing.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/sheetdrawing/PinDrawing.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetPictures.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace sheet_drawing_test {

using sheets::DrawingTool;
using sheets::Stroke;

// A white picture of 200 × 200 sheet points at `zoom` pixels a point, y up.
struct Canvas {
  explicit Canvas(double zoom = 4, QColor ground = Qt::white)
      : zoom(zoom), image(int(200 * zoom), int(200 * zoom), QImage::Format_ARGB32_Premultiplied) {
    apptest::ensureApp();
    image.fill(ground);
    painter.begin(&image);
    painter.translate(0, image.height());
    painter.scale(zoom, -zoom);
  }
  QImage done() {
    painter.end();
    return image;
  }
  // The pixel under a sheet point.
  static QRgb at(const QImage& image, double zoom, QPointF p) {
    return image.pixel(int(p.x() * zoom), image.height() - 1 - int(p.y() * zoom));
  }
  // The height, in sheet points, of the marks in the column under x.
  static double extent(const QImage& image, double zoom, double x, int ground = 250) {
    int column = int(x * zoom), top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
      if (qRed(image.pixel(column, y)) < ground || qBlue(image.pixel(column, y)) < ground) {
        if (top < 0) top = y;
        bottom = y;
      }
    return top < 0 ? 0 : (bottom - top + 1) / zoom;
  }
  double zoom;
  QImage image;
  QPainter painter;
};

Stroke line(DrawingTool tool, std::optional<double> size,
            std::vector<sheets::Point> points = {{20, 100}, {180, 100}}) {
  Stroke s;
  s.tool = tool;
  s.size = size;
  s.color = {0, 0, 0, 1};
  s.points = std::move(points);
  return s;
}

TEST(StrokeDrawing, InkWidthsByTool) {
  struct Case {
    DrawingTool tool;
    std::optional<double> size;
    double scale, width;
  };
  for (const Case& c : std::array<Case, 5>{{{DrawingTool::pencil, std::nullopt, 1, 3.4},
                                            {DrawingTool::pencil, 2, 2, 13.6},
                                            {DrawingTool::gelPen, 1, 1, 3.2},
                                            {DrawingTool::gelPen, 3, 1, 9.6},
                                            {DrawingTool::highlighter, 1, 1, 16}}}) {
    Canvas canvas;
    drawStroke(canvas.painter, line(c.tool, c.size), c.scale);
    QImage image = canvas.done();
    EXPECT_NEAR(Canvas::extent(image, 4, 100), c.width, 0.6) << int(c.tool) << " " << c.scale;
  }
  for (DrawingTool nothing :
       {DrawingTool::eraser, DrawingTool::lasso, DrawingTool::stencil, DrawingTool::pin}) {
    Canvas canvas;
    drawStroke(canvas.painter, line(nothing, 4), 1);
    EXPECT_EQ(Canvas::extent(canvas.done(), 4, 100), 0);
  }
}

TEST(StrokeDrawing, HighlighterMultipliesAtHalfWithSquareEnds) {
  Canvas canvas(4, QColor(128, 128, 128));
  Stroke marker = line(DrawingTool::highlighter, 1);
  marker.color = {1, 0, 0, 1};
  marker.pressures = std::vector<double>{1, 3};
  marker.points = {{20, 100}, {150, 100}};
  drawStroke(canvas.painter, marker, 1);
  QImage image = canvas.done();
  QRgb inside = Canvas::at(image, 4, {100, 100});
  EXPECT_NEAR(qRed(inside), 128, 2);
  EXPECT_NEAR(qGreen(inside), 64, 2);
  EXPECT_NEAR(Canvas::extent(image, 4, 100, 120), 16, 0.6);
  EXPECT_NEAR(qGreen(Canvas::at(image, 4, {156, 100})), 64, 2);
  EXPECT_EQ(qGreen(Canvas::at(image, 4, {160, 100})), 128);
}

TEST(StrokeDrawing, PressureSegmentsAndSheen) {
  Canvas canvas;
  Stroke gel = line(DrawingTool::gelPen, 1, {{20, 100}, {100, 100}, {180, 100}});
  gel.pressures = std::vector<double>{1, 2, 3};
  drawStroke(canvas.painter, gel, 1);
  QImage image = canvas.done();
  EXPECT_NEAR(Canvas::extent(image, 4, 40), 1.5 * 3.2, 0.6);
  EXPECT_NEAR(Canvas::extent(image, 4, 150), 2.5 * 3.2, 0.6);
  // The sheen lightens the ink a little above its middle.
  int lightest = 0;
  for (double y = 99; y <= 103; y += 0.25)
    lightest = std::max(lightest, qRed(Canvas::at(image, 4, {150, y})));
  EXPECT_GT(lightest, 60);
  EXPECT_LT(lightest, 140);

  Canvas plain;
  Stroke uneven = gel;
  uneven.pressures = std::vector<double>{1, 2};
  drawStroke(plain.painter, uneven, 1);
  EXPECT_NEAR(Canvas::extent(plain.done(), 4, 150), 3.2, 0.6);
  Canvas dot;
  Stroke single = line(DrawingTool::gelPen, 1, {{100, 100}});
  single.pressures = std::vector<double>{2};
  drawStroke(dot.painter, single, 1);
  EXPECT_NEAR(Canvas::extent(dot.done(), 4, 100), 3.2, 0.6);
}

// A pan repaints thin strips of the canvas and draws only the pieces of ink near them: inside a
// strip the ink must look as the whole line drawn there does, whatever the tool, pressure or cut.
TEST(StrokeDrawing, ClippedInkMatchesTheWholeLine) {
  std::vector<sheets::Point> wave;
  for (int k = 0; k < 40; ++k) wave.push_back({10 + 4.5 * k, 100 + 40 * std::sin(k * 0.35)});
  std::vector<sheets::Point> loop;
  for (int k = 0; k < 40; ++k) loop.push_back({100 + 60 * std::cos(k * 0.3), 100 + 45 * std::sin(k * 0.3)});
  std::vector<Stroke> strokes;
  for (DrawingTool tool : {DrawingTool::pencil, DrawingTool::gelPen, DrawingTool::highlighter})
    for (const auto& points : {wave, loop}) {
      Stroke s = line(tool, 1.4, points);
      s.color = {0.2, 0.4, 0.7, 1};
      strokes.push_back(s);
      if (tool == DrawingTool::highlighter) continue;
      std::vector<double> pressures;
      for (size_t k = 0; k < points.size(); ++k) pressures.push_back(0.4 + (k % 5) * 0.25);
      s.pressures = pressures;
      strokes.push_back(s);
    }
  // Strips in sheet points: a narrow column, a narrow row, a corner, one touching nothing.
  const QRectF strips[] = {{96, 0, 3.5, 200}, {0, 131, 200, 2.5}, {150, 120, 50, 80}, {0, 0, 8, 8}};
  for (size_t i = 0; i < strokes.size(); ++i)
    for (const QRectF& strip : strips) {
      Canvas whole(2), clipped(2);
      drawStroke(whole.painter, strokes[i], 1);
      clipped.painter.setClipRect(strip);
      drawStroke(clipped.painter, strokes[i], 1);
      QImage a = whole.done(), b = clipped.done();
      QRect pixels = QRectF(strip.left() * 2, 400 - strip.bottom() * 2, strip.width() * 2, strip.height() * 2)
                         .toAlignedRect()
                         .adjusted(1, 1, -1, -1);
      int worst = 0;
      for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
          QRgb p = a.pixel(x, y), q = b.pixel(x, y);
          worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                            std::abs(qBlue(p) - qBlue(q))});
        }
      EXPECT_LE(worst, 2) << "stroke " << i << " strip " << strip.x() << "," << strip.y();
    }
}

// A line of 200,000 points a few thousandths of a pixel apart draws as the same circle of 9,000
// points does, which is drawn from every point, within the levels a resampling of the circle moves,
// and costs the rasteriser no more.
TEST(StrokeDrawing, PointsMuchCloserThanAPixelCostWhatTheirPixelsDo) {
  auto circle = [](int n) {
    std::vector<sheets::Point> points;
    for (int k = 0; k <= n; ++k) {
      const double a = 2 * M_PI * k / n;
      points.push_back({100 + 60 * std::cos(a), 100 + 60 * std::sin(a)});
    }
    return points;
  };
  auto pressures = [](int n) {
    std::vector<double> out;
    for (int k = 0; k <= n; ++k) out.push_back(0.7 + 0.3 * std::sin(6 * M_PI * k / n));
    return out;
  };
  struct Case {
    const char* name;
    DrawingTool tool;
    bool pressed, ours;  // with pressures; laid by our rasteriser, whose steps are counted
  };
  const Case cases[] = {{"pencil", DrawingTool::pencil, false, true},
                        {"gel pen", DrawingTool::gelPen, false, true},
                        {"highlighter", DrawingTool::highlighter, false, false},
                        {"pencil with pressures", DrawingTool::pencil, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto draw = [&](int n, uint64_t& steps) {
      Stroke s = line(c.tool, 1.2, circle(n));
      s.color = {0.2, 0.4, 0.7, 1};
      if (c.pressed) s.pressures = pressures(n);
      Canvas canvas(2);
      const uint64_t before = inkStepsTaken();
      drawStroke(canvas.painter, s, 1);
      steps = inkStepsTaken() - before;
      return canvas.done();
    };
    uint64_t fewSteps = 0, manySteps = 0;
    const QImage few = draw(9'000, fewSteps), many = draw(200'000, manySteps);
    // Pressed pieces overlap where their points fall, wherever they are sampled.
    if (c.pressed)
      EXPECT_EQ(difference(few, many), 0);
    else
      EXPECT_LE(largestDifference(few, many), 3);
    if (c.ours) {
      EXPECT_GT(fewSteps, 0u);
      EXPECT_LT(manySteps, 2 * fewSteps);
    }
  }
}

// A line of hundreds of thousands of points across each other is laid a run at a time: what the
// rasteriser holds for it stays the same whatever its length, and its pixels are the whole line's
// laid at once.
TEST(StrokeDrawing, AVeryLongLineHoldsWhatItsPictureDoes) {
  auto walk = [](size_t n) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> turn(0, 2 * M_PI), step(1, 6);
    std::vector<sheets::Point> points;
    double x = 100, y = 100;
    for (size_t k = 0; k < n; ++k) {
      const double a = turn(random), d = step(random);
      x += d * std::cos(a);
      y += d * std::sin(a);
      if (x < 20 || x > 180) x -= 2 * d * std::cos(a);
      if (y < 20 || y > 180) y -= 2 * d * std::sin(a);
      points.push_back({x, y});
    }
    return points;
  };
  for (DrawingTool tool : {DrawingTool::pencil, DrawingTool::gelPen}) {
    SCOPED_TRACE(static_cast<int>(tool));
    auto held = [&](size_t n, QImage* picture = nullptr) {
      Stroke s = line(tool, 1, walk(n));
      s.color = {0.2, 0.4, 0.7, 1};
      Canvas canvas(1);
      forgetInkMostBytesHeld();
      drawStroke(canvas.painter, s, 1);
      const size_t bytes = inkMostBytesHeld();
      if (picture) *picture = canvas.done();
      return bytes;
    };
    QImage runs;
    const size_t shorter = held(260'000, &runs), longer = held(780'000);
    EXPECT_GT(shorter, 0u);
    EXPECT_LT(longer, shorter + shorter / 4);
    EXPECT_LT(longer, size_t{8} << 20);
    if (tool != DrawingTool::pencil) continue;
    Canvas whole(1);
    const std::vector<sheets::Point> points = walk(260'000);
    std::vector<QPointF> q;
    for (const sheets::Point& p : points) q.emplace_back(p.x, p.y);
    whole.painter.setRenderHint(QPainter::Antialiasing);
    ASSERT_TRUE(strokeInk(whole.painter, smoothPath(q), pencilInk(0.2, 0.4, 0.7, 1), 3.4));
    const QImage once = whole.done();
    EXPECT_LE(largestDifference(runs, once), 8);
    EXPECT_LT(difference(runs, once), 200);
  }
}

// Each piece of a line strewn across its picture crosses it. Laid where what it holds so far is
// shown, it shows after a small part of its work all but what the whole line lays, and the whole
// is laid as it is without the showing.
TEST(StrokeDrawing, ALineLaidInRunsShowsWhatItHoldsSoFar) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> across(10, 190);
  std::vector<sheets::Point> points;
  for (int k = 0; k < 300'000; ++k) points.push_back({across(random), across(random)});
  Stroke s = line(DrawingTool::pencil, 1, points);
  s.color = {0.2, 0.4, 0.7, 1};
  Canvas plain(0.3);
  drawStroke(plain.painter, s, 1);
  const QImage whole = plain.done();
  std::vector<std::pair<uint64_t, QImage>> shown;
  Canvas canvas(0.3);
  const uint64_t before = inkStepsTaken();
  {
    InkShowing showing([&](const QImage& soFar) { shown.emplace_back(inkStepsTaken() - before, soFar); });
    drawStroke(canvas.painter, s, 1);
  }
  const uint64_t steps = inkStepsTaken() - before;
  EXPECT_TRUE(canvas.done() == whole);
  // After runs 16, 64 and 256 of 293; the first lacks only some of the sparse rim.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_LT(shown.front().first, steps / 10);
  EXPECT_LT(difference(shown.front().second, whole), 0.1);
  EXPECT_LT(difference(shown.back().second, whole), 0.01);
}

// A kept layer's name holds a line's points up to a few thousand, and a digest of a longer line's:
// a line of a million points is not copied at each look-up, and a point moved still renames it.
TEST(StrokeDrawing, ALongLinesLayerIsNamedByADigestOfItsPoints) {
  auto named = [](size_t n, double last) {
    std::vector<sheets::Point> points;
    for (size_t k = 0; k < n; ++k) points.push_back({double(k % 977), double(k / 977)});
    points.back().x = last;
    LayerKey key;
    key.add(sheets::StrokePoints(points));
    return key.bytes();
  };
  struct Case {
    size_t points, bytes;
  };
  for (const Case& c : {Case{4096, 4096 * 16}, Case{4097, 24}, Case{1'000'000, 24}}) {
    SCOPED_TRACE(c.points);
    EXPECT_EQ(named(c.points, 1).size(), c.bytes);
    EXPECT_EQ(named(c.points, 1), named(c.points, 1));
    EXPECT_NE(named(c.points, 1), named(c.points, 2));
  }
}

TEST(StrokeDrawing, PicturesBorderTapeAndMissing) {
  struct Size {
    double width, letters, tape;
  };
  for (const Size& c :
       std::array<Size, 5>{{{60, 9, 36}, {144, 12, 64.8}, {400, 14, 72}, {100, 9, 45}, {50, 9, 36}}}) {
    EXPECT_EQ(missingLetterSize(c.width), c.letters) << c.width;
    QRectF tape = tapeRect(QRectF(0, 0, c.width, 100));
    EXPECT_NEAR(tape.width(), c.tape, 1e-9) << c.width;
    EXPECT_EQ(tape, QRectF(c.width / 2 - c.tape / 2, 96, c.tape, 18));
  }
  EXPECT_EQ(playButtonSide(QRectF(0, 0, 200, 80)), 32);
  EXPECT_EQ(playButtonSide(QRectF(0, 0, 400, 400)), 44);

  QTemporaryDir folder;
  sheets::Pictures::setWorkingFolder(folder.path().toStdString());
  sheets::SheetImage missing;
  missing.id = sheets::Uuid::random();
  missing.frame = {50, 50, 100, 80};
  Canvas canvas(2);
  drawImage(canvas.painter, missing);
  QImage image = canvas.done();
  EXPECT_EQ(qRed(Canvas::at(image, 2, {60, 60})), 237);            // the grey ground
  EXPECT_EQ(Canvas::at(image, 2, {47, 90}), qRgb(255, 255, 255));  // the white border
  QRgb tape = Canvas::at(image, 2, {100, 135});
  EXPECT_GT(qRed(tape), qBlue(tape) + 60);
  int accent = 0;
  for (double x = 60; x < 140; x += 0.5)
    if (qRed(Canvas::at(image, 2, {x, 90})) > 150 && qGreen(Canvas::at(image, 2, {x, 90})) < 150) ++accent;
  EXPECT_GT(accent, 0) << "no letters of \"Picture missing\"";
}

TEST(NoteDrawing, FoldTurnsAndOutline) {
  // The corner is cut off for 0.14 of the width, at most 26.
  for (double width : {100.0, 300.0}) {
    Canvas canvas(2);
    Stroke note;
    note.points = {{10, 190}};
    note.text = "";
    note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {width / 2, 150}, std::nullopt};
    drawNote(canvas.painter, note);
    QImage image = canvas.done();
    double maxX = 10 + width / 2, minY = 40, fold = std::min(0.14 * width / 2, 26.0);
    QRgb inside = Canvas::at(image, 2, {maxX - 12, minY + 12});
    bool paper = qRed(inside) > qBlue(inside) + 40;
    EXPECT_EQ(paper, 24 > fold) << width;
  }
  struct Outline {
    DrawingTool tool;
    sheets::RGBA colour;
    bool dark;
  };
  for (const Outline& c : std::array<Outline, 4>{{{DrawingTool::gelPen, {1, 1, 1, 1}, true},
                                                  {DrawingTool::gelPen, {0.1, 0.1, 0.1, 1}, false},
                                                  {DrawingTool::highlighter, {1, 1, 0.2, 1}, false},
                                                  {DrawingTool::pencil, {0.9, 0.9, 0.9, 1}, true}}}) {
    Stroke words = line(c.tool, 1);
    words.text = "hi";
    words.color = c.colour;
    auto outline = outlineColour(words);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->redF() < 0.5, c.dark);
  }
  Stroke note;
  note.note = sheets::StickyNote{};
  EXPECT_FALSE(outlineColour(note));

  QTemporaryDir folder;
  shell::Defaults defaults(folder.filePath("defaults.json").toStdString());
  setWordOutlineDefaults(&defaults);
  EXPECT_TRUE(wordOutline());
  defaults.setText("wordOutline", "no");
  EXPECT_TRUE(wordOutline());
  defaults.setBool("wordOutline", false);
  EXPECT_FALSE(wordOutline());
  setWordOutlineDefaults(nullptr);
}

// A note far taller than any picture has only the paper a picture shows filled, and clipped to
// for its top strip: what shows is what the whole note gives. Upright, to the level; turned, its
// sides' rows may round apart by a level or two, as a line's do where it is cut.
TEST(NoteDrawing, APartShownIsAsTheWholeNoteGivesIt) {
  struct Case {
    double height;
    std::optional<double> angle;
    int levels;
  };
  // Strips in sheet points: the top strip, the middle, the foot and its turned corner, all.
  const QRectF strips[] = {{0, 160, 200, 40}, {40, 80, 120, 16}, {0, 0, 200, 30}, {0, 0, 200, 200}};
  for (const Case& c : std::array<Case, 5>{{{150, 0.03, 0},
                                            {60000, std::nullopt, 0},
                                            {250000, std::nullopt, 0},
                                            {60000, 0.03, 2},
                                            {250000, -0.035, 2}}})
    for (const QRectF& strip : strips) {
      Stroke note;
      // A tall turned note is turned about its middle, which stays in the picture; another shows its
      // top, or its foot for the foot's strip.
      double top = 190;
      if (c.height > 1000 && c.angle)
        top = 100 + c.height / 2;
      else if (strip.height() == 30)
        top = c.height + 10;
      // Edges between pixels, where a shape's own rows show.
      note.points = {{20.3, top + 0.37}};
      note.text = "";
      note.angle = c.angle;
      note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {120.41, c.height}, std::nullopt};
      Canvas whole(2), clipped(2);
      drawNote(whole.painter, note);
      clipped.painter.setClipRect(strip);
      drawNote(clipped.painter, note);
      QImage a = whole.done(), b = clipped.done();
      QRect pixels = QRectF(strip.left() * 2, 400 - strip.bottom() * 2, strip.width() * 2, strip.height() * 2)
                         .toAlignedRect()
                         .adjusted(1, 1, -1, -1);
      int worst = 0, marked = 0;
      for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
          QRgb p = a.pixel(x, y), q = b.pixel(x, y);
          if (p != qRgb(255, 255, 255)) ++marked;
          worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                            std::abs(qBlue(p) - qBlue(q))});
        }
      EXPECT_GT(marked, 0) << c.height << " strip " << strip.y();
      EXPECT_LE(worst, c.levels) << c.height << " " << c.angle.value_or(0) << " strip " << strip.y();
    }
}

TEST(Areas, MadeDrawnAndFilled) {
  sheets::Stroke low = line(DrawingTool::pencil, 1);
  low.z = 3;
  auto area = newArea(QRectF(10, 20, 50, 40), {0.2, 0.4, 0.8, 1}, {low}, {});
  ASSERT_EQ(area.points.size(), 1u);
  EXPECT_EQ(area.points[0], (sheets::Point{10, 60}));
  EXPECT_EQ(area.area->size, (sheets::Size{120, 90}));
  EXPECT_EQ(area.z, 2);
  EXPECT_EQ(area.text, "");
  EXPECT_EQ(area.fontSize, 16);
  EXPECT_TRUE(area.key);
  EXPECT_EQ(newArea(QRectF(0, 0, 10, 10), {}, {}, {}).z, -1);
  EXPECT_EQ(areaCornerRadius(QRectF(0, 0, 30, 100)), 7.5);
  EXPECT_EQ(areaCornerRadius(QRectF(0, 0, 40, 400)), 10);

  // Pictures overhanging by 0.4 still lie inside, by 0.6 not; an inner area counts, itself not.
  area = newArea(QRectF(0, 0, 200, 200), {1, 1, 1, 1}, {}, {});
  sheets::SheetImage close, over;
  close.frame = {-0.4, 10, 50, 50};
  over.frame = {-0.6, 10, 50, 50};
  auto inner = newArea(QRectF(50, 50, 130, 100), {1, 1, 1, 1}, {}, {});
  auto [strokes, pictures] = areaContents({area, inner, line(DrawingTool::gelPen, 1)}, {close, over}, 0);
  EXPECT_EQ(strokes, (std::set<size_t>{1, 2}));
  EXPECT_EQ(pictures, (std::set<size_t>{0}));
  EXPECT_TRUE(areaContents({area}, {}, 5).first.empty());

  Canvas canvas(2);
  area.text = "Things";
  area.color = {0.2, 0.4, 0.8, 1};
  drawArea(canvas.painter, area);
  QImage image = canvas.done();
  EXPECT_LT(qRed(Canvas::at(image, 2, {100, 195})), 250);  // the band is tinted
}

class Pins : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    picture.id = sheets::Uuid::random();
    picture.frame = {0, 0, 100, 100};
    pin.id = sheets::Uuid::random();
    pin.thing = picture.id;
    pin.at = {0.5, 0.5};
    sheet.images = {picture};
    sheet.pins = {pin};
  }
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::SheetImage picture;
  sheets::Pin pin;
};

TEST_F(Pins, PlacesCurvesAndColours) {
  auto points = pinPoints(sheet);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[pin.id], QPointF(50, 54.5));
  sheets::Pin lost = pin;
  lost.id = sheets::Uuid::random();
  lost.thing = sheets::Uuid::random();
  sheet.pins.push_back(lost);
  EXPECT_EQ(pinPoints(sheet).count(lost.id), 0u);

  EXPECT_EQ(curvePoint(0.5, {0, 0}, {300, 0}), QPointF(150, -27));
  QPainterPath sag = threadPath({0, 0}, {100, 0});
  EXPECT_EQ(QPointF(sag.elementAt(1)), QPointF(100 / 3.0, -12));
  QPainterPath capped = threadPath({0, 0}, {1000, 0});
  EXPECT_EQ(QPointF(capped.elementAt(2)).y(), -60);
  EXPECT_NEAR(threadDistance({3, 4}, {0, 0}, {0, 0}), 5, 1e-9);
  EXPECT_NEAR(threadDistance({150, -27}, {0, 0}, {300, 0}), 0, 0.5);

  QRectF label = labelFrame("word", {100, 100}, 1);
  EXPECT_NEAR(label.center().x(), 100, 1e-9);
  EXPECT_NEAR(label.center().y(), 100, 1e-9);
  EXPECT_NEAR(labelFrame("word", {100, 100}, 2).width() - 2 * (label.width() - 14), 28, 0.5);

  EXPECT_EQ(pinDrawColor(pin, {}), sheets::Pin::colors()[0]);
  sheets::Pin own = pin;
  own.color = sheets::Pin::colors()[3];
  EXPECT_EQ(pinDrawColor(own, {}), sheets::Pin::colors()[3]);
  sheets::PinThread blue{sheets::Uuid::random(),   lost.id,      pin.id,
                         sheets::Pin::colors()[1], std::nullopt, std::nullopt};
  EXPECT_EQ(pinDrawColor(own, {blue}), sheets::Pin::colors()[1]);

  // Threads both ways and pins on the same thing join the web; an unknown start stays in it.
  sheets::Pin neighbour = pin;
  neighbour.id = sheets::Uuid::random();
  sheets::Uuid stranger = sheets::Uuid::random();
  auto web = connectedPins({lost.id, stranger}, {pin, lost, neighbour}, {blue});
  EXPECT_EQ(web, (std::set<sheets::Uuid>{lost.id, pin.id, neighbour.id, stranger}));
}

TEST_F(Pins, CoversHidePinsAndCutThreads) {
  Stroke note;
  note.key = sheets::Uuid::random();
  note.points = {{20, 90}};
  note.text = "";
  note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {80, 70}, std::nullopt};
  Stroke ink = line(DrawingTool::gelPen, 1, {{0, 54}, {100, 54}});
  auto order = sheets::Layers::order({ink}, sheet.images);
  EXPECT_TRUE(coverRects(pin.thing, order, {ink}, sheet.images, {50, 54.5}).empty());
  order = sheets::Layers::order({note}, sheet.images);
  auto covers = coverRects(pin.thing, order, {note}, sheet.images, {50, 54.5});
  ASSERT_EQ(covers.size(), 1u);
  EXPECT_EQ(covers[0], QRectF(20, 20, 80, 70));
  EXPECT_TRUE(coverRects(pin.thing, order, {note}, sheet.images, {50, 54.5}, {0}, {}, {100, 0}).empty());

  // Drawn: the covered pin vanishes, an uncovered one shows red.
  for (bool covered : {false, true}) {
    sheets::Sheet drawn = sheet;
    if (covered) drawn.strokes = {note};
    Canvas canvas(2);
    drawPinsAndThreads(canvas.painter, drawn, 1, 1);
    QRgb centre = Canvas::at(canvas.done(), 2, {50, 54.5});
    EXPECT_EQ(qRed(centre) > qGreen(centre) + 80, !covered) << covered;
  }
}

}  // namespace sheet_drawing_test
}  // namespace canvas
