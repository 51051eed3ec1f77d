#include "app/sheetdrawing/OutlinesAhead.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <optional>

#include "app/export/SheetExport.h"
#include "app/look/Pads.h"
#include "app/sheets/Layers.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace outlines_ahead_test {

using sheets::DrawingTool;

sheets::Stroke words(std::string text, sheets::Point at, double size,
                     sheets::RGBA colour = {0.1, 0.1, 0.1, 1}, DrawingTool tool = DrawingTool::pencil) {
  sheets::Stroke s;
  s.points = {at};
  s.text = std::move(text);
  s.fontSize = size;
  s.color = colour;
  s.tool = tool;
  s.key = sheets::Uuid::random();
  return s;
}

sheets::Stroke line(DrawingTool tool, std::vector<sheets::Point> points) {
  sheets::Stroke s;
  s.tool = tool;
  s.color = {0.1, 0.2, 0.6, 1};
  s.size = 2;
  s.points = std::move(points);
  s.key = sheets::Uuid::random();
  return s;
}

// Words of every outline (dark on light letters, light on dark, the highlighter's), wrapped and on
// several lines, one stroke twice (one layout, so the same lines twice), with ink and a picture
// crossing them, over and under.
sheets::Sheet busySheet() {
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::Stroke wrapped = words("Quiet harbour lights across the bay", {0, 0}, 28);
  wrapped.wrap = 120;
  sheets::Stroke twice = words("Twice", {60, -90}, 22, {0.5, 0.1, 0.1, 1});
  sheet.strokes = {
      line(DrawingTool::gelPen, {{-10, -20}, {60, 10}, {140, -40}, {200, 30}}),
      wrapped,
      words("Light\nletters over ink", {20, 70}, 18, {0.95, 0.9, 0.3, 1}),
      line(DrawingTool::pencil, {{0, 60}, {90, 30}, {180, 75}}),
      words("Marked", {150, 20}, 24, {0.9, 0.8, 0.1, 1}, DrawingTool::highlighter),
      twice,
      twice,
      line(DrawingTool::gelPen, {{40, -100}, {80, -60}, {120, -95}}),
  };
  sheets::SheetImage picture;
  picture.id = sheets::Uuid::random();
  picture.frame = {100, -30, 60, 40};
  sheet.images = {picture};
  return sheet;
}

struct Drawn {
  QImage image;
  size_t lines = 0, laid = 0;
};

// As a PNG's bitmap is drawn: clipped to itself, y up; the outlines stroked ahead when
// `ahead` says by how far off the painter's transform they are made (0: none off).
Drawn draw(const sheets::Sheet& sheet, double scale, exporting::Background background,
           std::optional<QPointF> ahead) {
  auto r = exporting::contentBounds(sheet);
  EXPECT_TRUE(r);
  Drawn drawn;
  drawn.image =
      QImage(int(r->width() * scale), int(r->height() * scale), QImage::Format_ARGB32_Premultiplied);
  drawn.image.setDevicePixelRatio(scale);
  drawn.image.fill(background == exporting::Background::none ? Qt::transparent : Qt::white);
  QPainter painter(&drawn.image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(QRectF(QPointF(), drawn.image.deviceIndependentSize()));
  painter.translate(0, drawn.image.height() / scale);
  painter.scale(1, -1);
  std::optional<OutlinesAhead> made;
  if (ahead) {
    std::vector<const sheets::Stroke*> strokes;
    for (const auto& item : sheets::Layers::order(sheet.strokes, sheet.images))
      if (!item.isImage()) strokes.push_back(&sheet.strokes[item.index]);
    made.emplace(painter, strokes, QPointF(-r->left(), -r->top()) + *ahead);
  }
  exporting::draw(painter, sheet, background, *r);
  painter.end();
  if (made) {
    drawn.lines = made->lines();
    drawn.laid = made->laid();
  }
  return drawn;
}

// Pixels that differ, each by at most `levels` in any channel; -1 when one differs by more.
long differing(const QImage& a, const QImage& b, int levels) {
  long count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (p == q) continue;
      for (int shift : {0, 8, 16, 24})
        if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > levels) return -1;
      ++count;
    }
  return count;
}

// The outlines laid from ahead are those stroked in place. Qt's rasteriser renders a complex
// outline in bands of rows counted from the top of the picture it fills, and a few edge pixels
// of a line can come out a level or two apart when that top is another (here 70 pixels of the
// picture at 1 pixel a point, none at the other scales); nothing more may differ.
TEST(OutlinesAhead, GiveThePixelsOfStrokingInPlace) {
  apptest::ensureApp();
  const look::PadStyle kept = look::PadStyle::current;
  look::PadStyle::current = {look::Colour{0.9, 0.8, 0.5, 1}, 0.3, true};
  const sheets::Sheet sheet = busySheet();
  struct Case {
    double scale;
    exporting::Background background;
  };
  for (const Case& c : {Case{1, exporting::Background::paper}, Case{2.5, exporting::Background::none},
                        Case{3.2, exporting::Background::paper}, Case{4, exporting::Background::white}}) {
    const Drawn serial = draw(sheet, c.scale, c.background, std::nullopt);
    const Drawn ahead = draw(sheet, c.scale, c.background, QPointF());
    // Nine lines of words (the stroke drawn twice counts once), every one laid from ahead.
    EXPECT_EQ(ahead.lines, 9u) << c.scale;
    EXPECT_EQ(ahead.laid, ahead.lines) << c.scale;
    const long apart = differing(ahead.image, serial.image, 3);
    EXPECT_GE(apart, 0) << c.scale;
    EXPECT_LT(apart, serial.image.width() * serial.image.height() / 1000) << c.scale;
    // Made for another transform, they are stroked in place as ever.
    const Drawn off = draw(sheet, c.scale, c.background, QPointF(0.25, 0));
    EXPECT_EQ(off.laid, 0u) << c.scale;
    EXPECT_TRUE(off.image == serial.image) << c.scale;
  }
  look::PadStyle::current = kept;
}

TEST(OutlinesAhead, PngHoldsTheSerialDrawing) {
  apptest::ensureApp();
  const look::PadStyle kept = look::PadStyle::current;
  look::PadStyle::current = {look::Colour{0.9, 0.8, 0.5, 1}, 0.3, true};
  const sheets::Sheet sheet = busySheet();
  auto png = exporting::pngData(sheet, exporting::Background::paper, 3.2);
  ASSERT_TRUE(png);
  const QImage serial = draw(sheet, 3.2, exporting::Background::paper, std::nullopt).image;
  EXPECT_EQ(differing(QImage::fromData(*png).convertToFormat(QImage::Format_RGB32),
                      serial.convertToFormat(QImage::Format_RGB32), 0),
            0);
  look::PadStyle::current = kept;
}

// Given up before the painter gets to them, the helpers stop and nothing is left running.
TEST(OutlinesAhead, EndBeforeDrawingLeavesNothingBehind) {
  apptest::ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  for (int i = 0; i < 300; ++i)
    sheet.strokes.push_back(words("Line number " + std::to_string(i), {0, -30.0 * i}, 24));
  auto r = exporting::contentBounds(sheet);
  ASSERT_TRUE(r);
  QImage image(int(r->width()), int(r->height()), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  std::vector<const sheets::Stroke*> strokes;
  for (const auto& s : sheet.strokes) strokes.push_back(&s);
  {
    OutlinesAhead ahead(painter, strokes);
    EXPECT_EQ(ahead.lines(), 300u);
  }
  painter.end();
  // Another may live now: its lines are laid from ahead.
  const Drawn next = draw(busySheet(), 1, exporting::Background::paper, QPointF());
  EXPECT_EQ(next.laid, 9u);
}

}  // namespace outlines_ahead_test
}  // namespace canvas
