#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/paint/InkRaster.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"
#include "app/typefaces/FontFaces.h"

namespace canvas {
namespace ink_drawing_test {

// A canvas-like view: a picture of `ratio` pixels a point, y up, the sheet moved and zoomed.
struct View {
  double ratio, zoom;
  QPointF offset;
  QSize points;
};

struct Line {
  const char* name;
  std::vector<QPointF> points;
};

QImage paper(const View& view) {
  QImage image(QSize(static_cast<int>(view.points.width() * view.ratio),
                     static_cast<int>(view.points.height() * view.ratio)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(view.ratio);
  // Half the picture left clear, so that blending over nothing is checked as well as over paper.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(QRectF(0, 0, view.points.width(), view.points.height() / 2.0), paperColor());
  return image;
}

void setUp(QPainter& painter, const View& view) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(0, view.points.height());
  painter.scale(1, -1);
  painter.setBrushOrigin(view.offset);
  painter.translate(view.offset);
  painter.scale(view.zoom, view.zoom);
}

// The largest difference of any channel of any pixel, and where.
std::string worst(const QImage& a, const QImage& b, int& most) {
  most = 0;
  std::string at;
  for (int y = 0; y < a.height(); ++y) {
    auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      int d = channelDifference(p[x], q[x]);
      if (d > most) {
        most = d;
        at = std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return at;
}

std::vector<Line> lines() {
  std::vector<QPointF> wavy, loop, fine, huddle, zigzag;
  for (int k = 0; k < 40; ++k) wavy.emplace_back(4 + 2.3 * k, 30 + 9 * std::sin(k * 0.7));
  for (int k = 0; k < 60; ++k) fine.emplace_back(20 + 0.35 * k, 25 + 6 * std::sin(k * 0.21));
  for (int k = 0; k < 25; ++k)
    huddle.emplace_back(44.3 + 0.2 * std::cos(k * 2.1), 31.6 + 0.15 * std::sin(k * 1.3));
  for (int k = 0; k < 9; ++k) zigzag.emplace_back(8 + 9 * k, k % 2 ? 42 : 18 + k);
  for (int k = 0; k <= 24; ++k)
    loop.emplace_back(50 + 20 * std::cos(k * M_PI / 12), 30 + 14 * std::sin(k * M_PI / 12));
  // A pasted pencil line's shape: points 3 apart, up and down by up to 8.
  std::vector<QPointF> pencil, jitter, spiral;
  for (int k = 0; k < 20; ++k)
    pencil.emplace_back(10 + 3 * k + 0.3 * std::sin(k * 1.7), 30 + 8 * std::sin(k * 2.9));
  for (int k = 0; k < 12; ++k) jitter.emplace_back(60 + 0.3 * (k % 2), 20 + 0.07 * k);
  for (int k = 0; k < 40; ++k)
    spiral.emplace_back(50 + (20 - 0.45 * k) * std::cos(k * 0.9), 30 + (14 - 0.3 * k) * std::sin(k * 0.9));
  return {
      {"dot", {{30.3, 20.7}}},
      {"zero length", {{40.2, 25.1}, {40.2, 25.1}}},
      {"short", {{10.4, 10.2}, {13.1, 11.6}}},
      {"bend", {{10, 10}, {30, 40}, {52.7, 12.3}}},
      {"hairpin", {{10, 10}, {60, 12}, {10, 14}}},
      {"sharp turns", {{10, 10}, {40, 30}, {12, 34}, {50, 50}, {52, 20}}},
      {"short pieces", fine},
      {"many points in a pixel", huddle},
      {"zigzag", zigzag},
      {"wavy", wavy},
      {"closed", loop},
      {"across the edges", {{-20, 30}, {40, 70}, {110, -10}}},
      // Curves turning back, whose offsets the stroker halves, loops or rounds off.
      {"pencil zigzag", pencil},
      {"needle", {{8, 20}, {90, 20.05}, {8, 20.1}}},
      {"turns back within a pixel", jitter},
      {"cusp", {{20, 20}, {60, 40}, {60.01, 40}, {20, 45}}},
      {"spiral in", spiral},
  };
}

// Pencil grain, an opaque gel pen colour and a translucent sheen.
std::vector<std::pair<const char*, QBrush>> brushes() {
  return {{"grain", pencilBrush(0.2, 0.35, 0.6, 1)},
          {"colour", QColor::fromRgbF(0.7f, 0.1f, 0.2f, 1)},
          {"sheen", QColor::fromRgbF(1, 1, 1, 0.35f)}};
}

TEST(InkRaster, LaysWhatQtStrokesWithinThreeLevels) {
  const std::vector<View> views{
      {1, 1, {0, 0}, {100, 60}},
      {2, 1, {3.25, -1.5}, {100, 60}},
      {3, 1.37, {-7.4, 2.6}, {90, 60}},
      {2, 0.55, {0.5, 0.5}, {100, 60}},
  };
  for (const View& view : views)
    for (const Line& line : lines())
      for (const auto& [brushName, brush] : brushes())
        for (double size : {0.15, 0.35, 0.5, 1.0, 2.5, 8.0}) {
          double width = 3.4 * size;
          QPainterPath path = smoothPath(line.points);
          QImage qt = paper(view), ours = paper(view);
          {
            QPainter p(&qt);
            setUp(p, view);
            p.strokePath(path, QPen(brush, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
          }
          bool laid = false;
          {
            QPainter p(&ours);
            setUp(p, view);
            laid = strokeInk(p, path, brush, width);
          }
          const std::string what = std::string(line.name) + " " + brushName + " size " +
                                   std::to_string(size) + " ratio " + std::to_string(view.ratio) + " zoom " +
                                   std::to_string(view.zoom);
          // A pen of a pixel or less is Qt's hairline, left to it.
          if (width * view.zoom * view.ratio <= 1) {
            EXPECT_FALSE(laid) << what;
            continue;
          }
          ASSERT_TRUE(laid) << what;
          int most = 0;
          std::string at = worst(qt, ours, most);
          EXPECT_LE(most, 3) << what << " at " << at;
        }
}

// Typed words are ringed by stroking their letters' closed outlines, curves of every turn and
// contours inside others, with the word pen at the sizes words come in.
TEST(InkRaster, LaysWordOutlinesAsQtStrokesThem) {
  apptest::ensureApp();
  const std::vector<View> views{
      {1, 1, {0, 0}, {160, 60}},
      {3.2, 1, {0.3, -0.7}, {160, 60}},
      {2, 1.37, {-7.4, 2.6}, {160, 60}},
  };
  const std::vector<std::pair<look::Face, double>> faces{{look::Face::chalkboard, 9},
                                                         {look::Face::rounded, 18},
                                                         {look::Face::georgia, 24},
                                                         {look::Face::noteworthyBold, 40},
                                                         {look::Face::hiragino, 14}};
  for (const View& view : views)
    for (const auto& [face, size] : faces) {
      QPainterPath letters;
      letters.addText(QPointF(6, 0), look::faceFont(face, size), QStringLiteral("Ag@%8 quiz bow"));
      QTransform upright = QTransform::fromTranslate(0, 12 + size).scale(1, -1);
      const QPainterPath path = upright.map(letters);
      const QPen pen = wordOutlinePen(QColor::fromRgbF(0.95f, 0.9f, 0.2f, 0.8f), size);
      QImage qt = paper(view), ours = paper(view);
      {
        QPainter p(&qt);
        setUp(p, view);
        p.strokePath(path, pen);
      }
      bool laid = false;
      {
        QPainter p(&ours);
        setUp(p, view);
        laid = strokeInk(p, path, pen.brush(), pen.widthF());
      }
      const std::string what = look::family(face).toStdString() + " " + std::to_string(size) + " ratio " +
                               std::to_string(view.ratio) + " zoom " + std::to_string(view.zoom);
      ASSERT_TRUE(laid) << what;
      int most = 0;
      std::string at = worst(qt, ours, most);
      EXPECT_LE(most, 3) << what << " at " << at;
    }
}

TEST(InkRaster, KeepsWithinARectangularClip) {
  View view{2, 1.2, {1.5, 2}, {100, 60}};
  QPainterPath path = smoothPath(lines()[5].points);
  QImage qt = paper(view), ours = paper(view);
  for (QImage* image : {&qt, &ours}) {
    QPainter p(image);
    p.setClipRect(QRectF(20, 10, 37.5, 30));
    setUp(p, view);
    if (image == &qt)
      p.strokePath(path, QPen(pencilBrush(0, 0, 0, 1), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    else
      ASSERT_TRUE(strokeInk(p, path, pencilBrush(0, 0, 0, 1), 6));
  }
  int most = 0;
  std::string at = worst(qt, ours, most);
  EXPECT_LE(most, 3) << at;
}

// A pencil's grain made as it is laid lays its brush's tile's bytes: every texel of the tile,
// whatever the zoom and the brush's origin, in colours opaque, translucent and beyond [0, 1].
TEST(InkRaster, GrainMadeAsLaidLaysItsTile) {
  const std::vector<View> views{
      {2, 1, {0, 0}, {100, 60}},
      {2, 1, {3.25, -1.5}, {100, 60}},
      {3, 1.37, {-7.4, 2.6}, {90, 60}},
      {1, 0.55, {0.5, 0.5}, {100, 60}},
  };
  const std::vector<std::array<double, 4>> colours{
      {0.2, 0.35, 0.6, 1}, {0.91, 0.07, 0.5, 0.45}, {1.4, -0.2, 0.5, 1}, {0.3, 0.3, 0.3, 0}};
  for (const View& view : views)
    for (const Line& line : lines())
      for (const auto& [r, g, b, a] : colours) {
        const QPainterPath path = smoothPath(line.points);
        QImage tiled = paper(view), made = paper(view);
        bool laid[2]{};
        for (QImage* image : {&tiled, &made}) {
          QPainter p(image);
          setUp(p, view);
          laid[image == &made] = image == &made ? strokeInk(p, path, pencilInk(r, g, b, a), 6)
                                                : strokeInk(p, path, pencilBrush(r, g, b, a), 6);
        }
        SCOPED_TRACE(std::string(line.name) + " ratio " + std::to_string(view.ratio) + " colour " +
                     std::to_string(r) + " " + std::to_string(a));
        EXPECT_TRUE(laid[0] && laid[1]);
        EXPECT_TRUE(tiled == made);
      }
  // Smoothed, a zoomed pattern is Qt's either way.
  View view{2, 1.37, {0, 0}, {60, 40}};
  QImage image = paper(view);
  QPainter p(&image);
  setUp(p, view);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  EXPECT_FALSE(strokeInk(p, smoothPath(lines()[3].points), pencilInk(0, 0, 0, 1), 6));
}

TEST(InkRaster, LeavesOtherStatesToQt) {
  View view{1, 1, {0, 0}, {60, 40}};
  QPainterPath path = smoothPath(lines()[3].points);
  QBrush ink = QColor(Qt::black);
  auto refused = [&](auto&& change, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    QImage image(60, 40, format);
    image.fill(Qt::white);
    const QImage before = image.copy();
    QPainter p(&image);
    setUp(p, view);
    change(p);
    bool laid = strokeInk(p, path, ink, 4);
    p.end();
    return !laid && image == before;
  };
  EXPECT_TRUE(refused([](QPainter& p) { p.rotate(10); }));
  EXPECT_TRUE(refused([](QPainter& p) { p.shear(0.2, 0); }));
  EXPECT_TRUE(refused([](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); }));
  EXPECT_TRUE(refused([](QPainter& p) { p.setOpacity(0.5); }));
  EXPECT_TRUE(refused([](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }));
  EXPECT_TRUE(refused([](QPainter& p) {
    QPainterPath round;
    round.addEllipse(QRectF(5, 5, 30, 20));
    p.setClipPath(round);
  }));
  EXPECT_TRUE(refused([](QPainter& p) { p.translate(1e7, 0); }));
  EXPECT_TRUE(refused([](QPainter&) {}, QImage::Format_ARGB32));
  EXPECT_TRUE(refused([](QPainter&) {}, QImage::Format_RGB32));
  EXPECT_TRUE(refused([&](QPainter&) { ink = QBrush(Qt::black, Qt::Dense4Pattern); }));
}

// Every way of blending a row lays the plain way's bytes, whatever the row's length against the
// widths the wider ways take at once, runs of empty coverage among them, and any words.
TEST(InkRaster, RowWaysLayTheSameBytes) {
  struct Row {
    const char* name;
    int count;
    int cover;  // 0 none, 1 full, 2 any, 3 empty runs of 4 and 8 between any, 4 an ink line's row
    bool solid;
  };
  const std::vector<Row> rows{
      {"empty", 0, 2, false},      {"one", 1, 2, false},        {"three", 3, 2, true},
      {"four", 4, 2, false},       {"seven", 7, 4, false},      {"eight", 8, 2, true},
      {"nine", 9, 3, false},       {"fifteen", 15, 2, false},   {"seventeen", 17, 4, true},
      {"covered", 37, 1, false},   {"uncovered", 37, 0, false}, {"runs", 61, 3, false},
      {"runs solid", 61, 3, true}, {"line", 131, 4, false},     {"line solid", 131, 4, true},
      {"any long", 203, 2, false},
  };
  std::mt19937 random(45);
  auto word = [&] { return static_cast<uint32_t>(random()); };
  std::vector<uint32_t> texels(48);
  for (uint32_t& t : texels) t = word();
  texels[3] = 0xff102030;  // opaque, and clear
  texels[4] = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto n = static_cast<size_t>(row.count);
    std::vector<uint8_t> cover(n);
    std::vector<int> under(n);
    std::vector<uint32_t> below(n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t any = static_cast<uint8_t>(random());
      const size_t run = i / 4 % 3;
      const uint8_t edge = i < 5 || i + 5 >= n ? static_cast<uint8_t>(i * 40) : 255;
      const uint8_t kinds[]{0, 255, any, run == 0 || (i / 8) % 5 == 1 ? uint8_t{0} : any, edge};
      cover[i] = kinds[row.cover];
      under[i] = static_cast<int>(random() % texels.size());
      below[i] = i % 7 == 0 ? 0 : i % 11 == 0 ? 0xffffffff : word();
    }
    std::vector<uint32_t> plain = below;
    ASSERT_TRUE(layInkRow(InkRowWay::plain, plain.data(), cover.data(), row.count, texels.data(),
                          row.solid ? nullptr : under.data()));
    // The plain way itself, where the answer is plain: nothing over no coverage, the source whole
    // under full coverage of an opaque source.
    for (size_t i = 0; i < n; ++i) {
      const uint32_t s = texels[row.solid ? 0 : static_cast<size_t>(under[i])];
      if (cover[i] == 0) EXPECT_EQ(plain[i], below[i]) << i;
      if (cover[i] == 255 && qAlpha(s) == 255) EXPECT_EQ(plain[i], s) << i;
    }
    for (InkRowWay way : {InkRowWay::sse2, InkRowWay::avx2}) {
      std::vector<uint32_t> laid = below;
      if (!layInkRow(way, laid.data(), cover.data(), row.count, texels.data(),
                     row.solid ? nullptr : under.data()))
        continue;  // not on this machine
      EXPECT_EQ(laid, plain) << "way " << static_cast<int>(way);
    }
  }
}

// Every way of adding an outline's edges to the coverage cells adds the plain way's sums and
// reaches the same pixels, whatever mix of pieces the groups of edges hold: within a row over
// two, three or many cells, across rows, level, past the box's sides or the band's rows, and
// counts that leave some edges over after the groups.
TEST(InkRaster, EdgeWaysAddTheSameCells) {
  constexpr int kWidth = 40, kTop = 8, kRows = 12;
  struct Kind {
    const char* name;
    int count;
    int pieces;  // 0 short within a row, 1 level or long within a row, 2 across rows, 3 past the box, 4 any
  };
  const std::vector<Kind> kinds{
      {"one", 1, 0},          {"three", 3, 4},         {"short", 64, 0}, {"long in a row", 37, 1},
      {"across rows", 23, 2}, {"past the box", 29, 3}, {"any", 203, 4},
  };
  std::mt19937 random(45);
  auto uniform = [&](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
  };
  // On the 64th of a pixel, as an outline's points are.
  auto grid = [](float v) { return std::round(v * 64) / 64; };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::vector<float> edges;
    for (int i = 0; i < kind.count; ++i) {
      const int pieces = kind.pieces == 4 ? static_cast<int>(random() % 4) : kind.pieces;
      const float x = uniform(1, kWidth - 1), y = uniform(kTop, kTop + kRows);
      const float row = std::floor(y);
      float x1 = x + uniform(-1.5f, 1.5f), y0 = y, y1 = row + uniform(0, 1);
      if (pieces == 1) {
        x1 = uniform(1, kWidth - 1);
        if (i % 3 == 0) y1 = y0;  // level: no area
      } else if (pieces == 2) {
        y0 = uniform(kTop - 3, kTop + kRows + 3);
        y1 = uniform(kTop - 3, kTop + kRows + 3);
        x1 = x + uniform(-6, 6);
      } else if (pieces == 3) {
        x1 = i % 2 ? uniform(-8, 0.5f) : uniform(kWidth - 0.5f, kWidth + 8);
      }
      const float edge[]{grid(x), grid(y0), grid(x1), grid(y1)};
      // Half the edges run up, whose winding is the other way.
      if (i % 2)
        edges.insert(edges.end(), {edge[2], edge[3], edge[0], edge[1]});
      else
        edges.insert(edges.end(), std::begin(edge), std::end(edge));
    }
    std::vector<int32_t> plain, cells;
    std::vector<int> plainReach, reach;
    ASSERT_TRUE(inkEdgeCells(InkRowWay::plain, edges, kWidth, kTop, kRows, plain, plainReach));
    ASSERT_EQ(plain.size(), static_cast<size_t>((kWidth + 2) * kRows));
    for (InkRowWay way : {InkRowWay::sse2, InkRowWay::avx2}) {
      if (!inkEdgeCells(way, edges, kWidth, kTop, kRows, cells, reach)) continue;  // not on this machine
      EXPECT_EQ(cells, plain) << "way " << static_cast<int>(way);
      EXPECT_EQ(reach, plainReach) << "way " << static_cast<int>(way);
    }
  }
}

// Every way of flattening a curve meets the plain way's points: curves flat at once, halved a
// few times, to the last level, turning back, shorter than the test's unit and of no length.
TEST(InkRaster, FlattenWaysMeetTheSamePoints) {
  struct Curve {
    const char* name;
    double points[8];
  };
  std::vector<Curve> curves{
      {"straight", {0, 0, 1, 1, 2, 2, 3, 3}},
      {"gentle", {10.25, 4.5, 14, 5.25, 18.5, 5, 22.75, 4.25}},
      {"bend", {0, 0, 0, 40, 40, 40, 40, 0}},
      {"s", {2, 2, 60, -30, -20, 70, 50, 40}},
      {"cusp", {0, 0, 30, 20, 0, 20, 30, 0}},
      {"loop", {0, 0, 50, 30, -20, 30, 30, 0}},
      {"shorter than a unit", {5, 5, 5.3, 5.6, 5.2, 5.1, 5.4, 5.3}},
      {"turns back in a unit", {5, 5, 5.9, 5, 4.2, 5, 5.1, 5}},
      {"no length", {7, 7, 7, 7, 7, 7, 7, 7}},
      {"far and wide", {-900, 400, 2000, -1500, -2500, 2600, 1200, -300}},
  };
  std::mt19937 random(45);
  for (int i = 0; i < 40; ++i) {
    Curve c{"random", {}};
    const double reach = i % 2 ? 3 : 80;
    for (double& v : c.points) v = std::uniform_real_distribution<double>(-reach, reach)(random);
    curves.push_back(c);
  }
  for (const Curve& curve : curves) {
    SCOPED_TRACE(curve.name);
    for (double threshold : {0.25, 0.125, 0.01}) {
      std::vector<double> plain, points;
      ASSERT_TRUE(inkFlattened(InkRowWay::plain, curve.points, threshold, plain));
      // The plain way itself ends where the curve does.
      ASSERT_GE(plain.size(), 2u);
      EXPECT_EQ(plain[plain.size() - 2], curve.points[6]);
      EXPECT_EQ(plain.back(), curve.points[7]);
      for (InkRowWay way : {InkRowWay::sse2, InkRowWay::avx2}) {
        if (!inkFlattened(way, curve.points, threshold, points)) continue;  // not on this machine
        EXPECT_EQ(points, plain) << "way " << static_cast<int>(way) << ", threshold " << threshold;
      }
    }
  }
}

// Pencil brushes made together over the pool and one alone when first asked for both paint
// grainTile's pixels at two a point; Qt strokes with either alike.
TEST(PencilBrush, HoldsItsColoursGrain) {
  apptest::ensureApp();
  // Colours no other test asks for, enough to fill a block of large pages and grow the table.
  std::vector<PencilColour> together{
      {0, 0, 0, 1}, {1, 1, 1, 1}, {0.31, 0.62, 0.93, 0}, {0.5, 0.25, 0.125, 0.5}};
  for (int i = 0; i < 400; ++i)
    together.emplace_back(0.013 + i * 1e-3, 0.5, 0.9 - i * 2e-3, i % 3 ? 1 : 0.37);
  makePencilBrushes(together);
  std::vector<PencilColour> colours = together;
  colours.insert(colours.end(), {{0.71, 0.2, 0.05, 0.8}, {0.71, 0.2, 0.05, std::nextafter(0.8, 1.0)}});
  // Asked for one at a time, more than one block of tiles holds.
  for (int i = 0; i < 600; ++i) colours.emplace_back(0.3, 0.017 + i * 1e-3, 0.6, i % 5 ? 1 : 0.6);
  for (const auto& [r, g, b, a] : colours) {
    const std::string what =
        std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " + std::to_string(a);
    const QBrush brush = pencilBrush(r, g, b, a);
    ASSERT_EQ(brush.style(), Qt::TexturePattern) << what;
    EXPECT_EQ(brush.transform(), QTransform::fromScale(0.5, 0.5)) << what;
    const QImage tile = brush.textureImage();
    const QImage grain = grainTile(7, r, g, b, a).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(tile.format(), QImage::Format_ARGB32_Premultiplied) << what;
    ASSERT_EQ(tile.size(), grain.size()) << what;
    for (int y = 0; y < tile.height(); ++y)
      ASSERT_EQ(
          std::memcmp(tile.constScanLine(y), grain.constScanLine(y), 4 * static_cast<size_t>(tile.width())),
          0)
          << what << " row " << y;
  }
  View view{2, 1, {0.75, 0.25}, {100, 60}};
  QPainterPath path = smoothPath(lines()[5].points);
  const auto& [r, g, b, a] = together[200];
  QImage made = paper(view), alone = paper(view);
  for (auto [image, brush] :
       {std::pair{&made, pencilBrush(r, g, b, a)}, {&alone, patternBrush(grainTile(7, r, g, b, a))}}) {
    QPainter p(image);
    setUp(p, view);
    p.strokePath(path, QPen(brush, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  EXPECT_EQ(made, alone);
}

// Each colour has one brush while it is among those kept; zeros of either sign are one colour and
// a bit apart another. A copy of a tile written to leaves the brush as it was.
TEST(PencilBrush, KeptOncePerColour) {
  apptest::ensureApp();
  auto tileOf = [](double r, double g, double b, double a) {
    return pencilBrush(r, g, b, a).textureImage().cacheKey();
  };
  const QBrush first = pencilBrush(0.41, 0.42, 0.43, 1);
  QBrush made;
  {
    std::vector<PencilColour> some{{0.44, 0.45, 0.46, 1}, {0.44, 0.45, 0.46, 1}, {0.41, 0.42, 0.43, 1}};
    makePencilBrushes(some);
    made = pencilBrush(0.44, 0.45, 0.46, 1);
  }
  const QImage before = made.textureImage().copy(), firstBefore = first.textureImage().copy();
  std::vector<PencilColour> many;
  for (int i = 0; i < 100; ++i) many.emplace_back(0.2, 0.3 + i * 1e-4, 0.4, 1);
  makePencilBrushes(many);
  for (int i = 0; i < 100; i += 7) pencilBrush(0.6, 0.3 + i * 1e-4, 0.4, 0.5);
  EXPECT_EQ(tileOf(0.41, 0.42, 0.43, 1), first.textureImage().cacheKey());
  EXPECT_EQ(tileOf(0.44, 0.45, 0.46, 1), made.textureImage().cacheKey());
  EXPECT_EQ(tileOf(0.2, 0.3 + 99 * 1e-4, 0.4, 1), tileOf(0.2, 0.3 + 99 * 1e-4, 0.4, 1));
  EXPECT_EQ(tileOf(-0.0, 0.5, 0.5, 1), tileOf(0.0, 0.5, 0.5, 1));
  EXPECT_NE(tileOf(0.5, 0.5, 0.5, 1), tileOf(std::nextafter(0.5, 1.0), 0.5, 0.5, 1));
  EXPECT_NE(tileOf(0.5, 0.5, 0.5, 1), tileOf(0.5, 0.5, 0.5, 0.5));
  // The tiles of a batch and those carved one at a time alike.
  for (auto [brush, was] :
       {std::pair<const QBrush*, const QImage*>{&made, &before}, {&first, &firstBefore}}) {
    QImage copy = brush->textureImage();
    copy.fill(Qt::red);
    EXPECT_EQ(brush->textureImage(), *was);
    EXPECT_NE(copy, *was);
  }
}

// A sheet of a hundred thousand colours keeps a few megabytes of tiles, not a tile per colour;
// a brush put out of the table still paints for whoever holds it, and comes back the same.
TEST(PencilBrush, TheTableStaysSmallWhateverTheColours) {
  apptest::ensureApp();
  const QBrush held = pencilBrush(0.91, 0.92, 0.93, 1);
  const QImage heldTile = held.textureImage().copy();
  const size_t before = apptest::liveHeapBytes();
  std::vector<PencilColour> batch;
  for (int i = 0; i < 100'000; ++i) {
    const double g = i * 1e-5;
    if (i % 2) {
      batch.emplace_back(0.1, g, 0.7, 1);
      if (batch.size() == 1000) makePencilBrushes(std::exchange(batch, {}));
    } else {
      pencilBrush(0.3, g, 0.6, 1);
    }
  }
  EXPECT_LE(keptPencilBrushes(), kMostPencilBrushes);
  const size_t after = apptest::liveHeapBytes();
  EXPECT_LT(after > before ? after - before : 0, size_t{64} << 20) << before << " → " << after;
  EXPECT_EQ(held.textureImage(), heldTile);
  EXPECT_EQ(pencilBrush(0.91, 0.92, 0.93, 1).textureImage(), heldTile);
}

// A sheet's file may hold any number as a colour's part: the grain takes it as the nearest of
// 0 … 1, the same through every way a brush is made.
TEST(PencilBrush, ColourPartsOutsideZeroToOne) {
  apptest::ensureApp();
  const std::vector<std::pair<PencilColour, PencilColour>> cases{
      {{2, -1, 0.5, 3}, {1, 0, 0.5, 1}},
      {{1e300, -1e300, 0.5, 0.5}, {1, 0, 0.5, 0.5}},
      {{0.25, 0.5, 0.75, -2}, {0.25, 0.5, 0.75, 0}},
  };
  std::vector<PencilColour> together;
  for (const auto& [odd, kept] : cases) together.push_back(odd);
  makePencilBrushes(together);
  for (const auto& [odd, kept] : cases) {
    const QImage expected =
        grainTile(7, std::get<0>(kept), std::get<1>(kept), std::get<2>(kept), std::get<3>(kept));
    EXPECT_EQ(grainTile(7, std::get<0>(odd), std::get<1>(odd), std::get<2>(odd), std::get<3>(odd)), expected);
    const QBrush brush = pencilBrush(std::get<0>(odd), std::get<1>(odd), std::get<2>(odd), std::get<3>(odd));
    EXPECT_EQ(brush.textureImage(), expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
}

}  // namespace ink_drawing_test
}  // namespace canvas
