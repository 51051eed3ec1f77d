#include "app/sheetdrawing/NoteDrawing.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/storedsettings/Defaults.h"

namespace canvas {

namespace {

const shell::Defaults*& defaults() {
  static const shell::Defaults* stored = nullptr;
  return stored;
}

QColor note_colour(const sheets::RGBA& c) {
  return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                          static_cast<float>(c.a));
}

// The sheet area a painter paints on: its picture's, or a window's, within its clip; none for a
// printer or a recording, which take every line.
std::optional<QRectF> shownArea(const QPainter& painter) {
  if (auto area = paintableArea(painter)) return area;
  const QPaintDevice* device = painter.device();
  if (!device || device->devType() != QInternal::Widget) return std::nullopt;
  bool invertible = false;
  const QTransform fromDevice = painter.deviceTransform().inverted(&invertible);
  if (!invertible) return std::nullopt;
  // A window measures in points; its painter may reach its pixels.
  const double ratio = std::max(1.0, device->devicePixelRatioF());
  QRectF pixels(0, 0, device->width() * ratio, device->height() * ratio);
  if (painter.hasClipping()) pixels &= painter.deviceTransform().mapRect(painter.clipBoundingRect());
  if (pixels.isEmpty()) return QRectF();
  return fromDevice.mapRect(pixels);
}

// A line of letters alone, which leaves no mark when its letters are too small to; a maths
// picture is drawn whatever its size.
bool passedOver(const Ink::TextLine& line) { return !line.picture && line.insets.empty(); }

// The most pixels either way a shape gets a shadow for (paintShadow).
constexpr double kMostShadowed = 8192;

// A note's paper, its corner turned at the foot of its right side, `f` deep.
QPainterPath paperShape(double minX, double minY, double maxX, double maxY, double f) {
  QPainterPath body;
  body.moveTo(minX, maxY);
  body.lineTo(maxX, maxY);
  body.lineTo(maxX, minY + f);
  body.lineTo(maxX - f, minY);
  body.lineTo(minX, minY);
  body.closeSubpath();
  return body;
}

// The least a unit of the painter's grows to in its device.
double leastScale(const QTransform& t) {
  const double sum = t.m11() * t.m11() + t.m12() * t.m12() + t.m21() * t.m21() + t.m22() * t.m22();
  const double det = t.m11() * t.m22() - t.m12() * t.m21();
  return std::sqrt(std::max(0.0, (sum - std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2));
}

// The paper to fill and to clip the top strip to. Qt walks every row of a turned shape it fills or
// clips to, shown or not, so a note taller than the shadow is drawn for (a long note may run to a
// million pixels) is cut a few pixels past what the painter shows; the turned corner is kept whole
// or left out. The rows shown are the whole paper's, the sides' own lines, but for the rounding of
// a turned side's rows from its cut end, within a level or two.
QPainterPath shownPaper(const QPainter& painter, double minX, double minY, double maxX, double maxY,
                        double f) {
  QPainterPath whole = paperShape(minX, minY, maxX, maxY, f);
  const QRectF device = painter.deviceTransform().mapRect(QRectF(minX, minY, maxX - minX, maxY - minY));
  if (device.width() <= kMostShadowed && device.height() <= kMostShadowed) return whole;
  const std::optional<QRectF> area = shownArea(painter);
  const double scale = leastScale(painter.deviceTransform());
  if (!area || area->isEmpty() || !(scale > 0)) return whole;
  const double margin = 4 / scale;
  const double low = area->top() - margin, high = area->bottom() + margin;
  const double top = high < maxY ? std::max(high, minY + f) : maxY;
  const bool cutLow = low > minY + f && low < top;
  if (top == maxY && !cutLow) return whole;
  QPainterPath body;
  body.moveTo(minX, top);
  body.lineTo(maxX, top);
  if (cutLow) {
    body.lineTo(maxX, low);
    body.lineTo(minX, low);
  } else {
    body.lineTo(maxX, minY + f);
    body.lineTo(maxX - f, minY);
    body.lineTo(minX, minY);
  }
  body.closeSubpath();
  return body;
}

}  // namespace

void setWordOutlineDefaults(const shell::Defaults* given) { defaults() = given; }

bool wordOutline() { return !defaults() || defaults()->boolean("wordOutline").value_or(true); }

std::optional<QColor> outlineColour(const sheets::Stroke& stroke) {
  if (stroke.note || stroke.area) return std::nullopt;
  double luminance = 0.2126 * stroke.color.r + 0.7152 * stroke.color.g + 0.0722 * stroke.color.b;
  if (stroke.tool != sheets::DrawingTool::highlighter && luminance > 0.62)
    return QColor::fromRgbF(0.2f, 0.18f, 0.17f, 0.9f);
  return QColor::fromRgbF(1.0f, 0.99f, 0.96f, 0.94f);
}

void drawNote(QPainter& painter, const sheets::Stroke& stroke) {
  auto frame = noteFrame(stroke);
  if (!frame) return;
  QRectF r = *frame;
  QColor paper = note_colour(stroke.note->paper);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(r.center());
  painter.rotate(stroke.angle.value_or(0) * 180 / M_PI);
  painter.translate(-r.center());
  double f = std::min(0.14 * r.width(), 26.0);
  double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
  // The shadow is the whole paper's, or none past its size.
  paintShadow(painter, paperShape(minX, minY, maxX, maxY, f), QPointF(2, -4), 6,
              QColor::fromRgbF(0, 0, 0, 0.22f));
  const QPainterPath body = shownPaper(painter, minX, minY, maxX, maxY, f);
  fillOnGrid(painter, body, paper);
  painter.save();
  painter.setClipPath(body, Qt::IntersectClip);
  painter.fillRect(QRectF(minX, maxY - 18, r.width(), 18), blend(paper, 0.08, Qt::black));
  painter.restore();
  QPainterPath under;
  under.moveTo(maxX, minY + f);
  under.cubicTo(maxX - 0.55 * f, minY + 0.95 * f, maxX - 0.95 * f, minY + 0.55 * f, maxX - f, minY);
  under.closeSubpath();
  painter.fillPath(under, blend(paper, 0.18, Qt::black));
  QPainterPath curl;
  curl.moveTo(maxX, minY + f);
  curl.cubicTo(maxX - 0.2 * f, minY + 0.4 * f, maxX - 0.4 * f, minY + 0.2 * f, maxX - f, minY);
  curl.cubicTo(maxX - 0.95 * f, minY + 0.55 * f, maxX - 0.55 * f, minY + 0.95 * f, maxX, minY + f);
  painter.fillPath(curl, blend(paper, 0.35, Qt::white));
  auto laid = Ink::layout(stroke);
  // Only the lines that show: a long note is mostly off the frame, or too small to mark it.
  const auto [first, last] = Ink::linesWithin(*laid, shownArea(painter));
  const bool unmarked = Ink::tooSmallToMark(*laid, painter);
  for (size_t i = first; i < last; ++i)
    if (!unmarked || !passedOver(laid->lines[i])) Ink::drawLine(painter, laid->lines[i]);
  painter.restore();
}

QPen wordOutlinePen(const QColor& ring, double pointSize) {
  double o = std::max(0.055 * pointSize, 1.2);
  double width = 0.055 * pointSize < 3 ? 2 * o : 6;
  return QPen(ring, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawWords(QPainter& painter, const sheets::Stroke& stroke) {
  auto laid = Ink::layout(stroke);
  const Ink::Metrics& m = laid->metrics;
  double ps = m.pointSize;
  std::optional<QColor> outline = wordOutline() ? outlineColour(stroke) : std::nullopt;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const auto [first, last] = Ink::linesWithin(*laid, shownArea(painter));
  const bool unmarked = Ink::tooSmallToMark(*laid, painter);
  for (size_t i = first; i < last; ++i) {
    const Ink::TextLine& line = laid->lines[i];
    if (stroke.tool == sheets::DrawingTool::highlighter && line.width > 0) {
      painter.save();
      painter.setCompositionMode(QPainter::CompositionMode_Multiply);
      QColor band = note_colour(stroke.color);
      band.setAlphaF(0.5f);
      QPainterPath rounded;
      rounded.addRoundedRect(QRectF(line.baseline.x() - 0.15 * ps, line.baseline.y() - 0.12 * ps,
                                    line.width + 0.3 * ps, 1.5 * m.xHeight),
                             2, 2);
      painter.fillPath(rounded, band);
      painter.restore();
    }
    // The band, as wide as the line, may mark where its letters do not.
    if (unmarked && passedOver(line)) continue;
    if (outline && line.length > 0) {
      // A see-through outline in a PDF costs many times its letters (writesPdf): there it is
      // opaque, hiding the little it would let through of what lies under the words.
      QColor ring = *outline;
      if (writesPdf(painter)) ring.setAlphaF(1);
      const QPen pen = wordOutlinePen(ring, ps);
      const double width = pen.widthF();
      // Stroking the letters' outlines is the costly part of words; it is kept as a bitmap, the
      // letters are not (Qt blends them with a gamma a clear bitmap would not give).
      LayerKey key;
      key.addText(line.text().toStdString());
      key.addText(line.source->font.key().toStdString());
      for (double value : {line.baseline.x(), line.baseline.y(), width}) key.add(value);
      key.add(int64_t{outline->rgba()});
      double reach = width + 0.6 * ps;
      QRectF box(line.baseline.x() - reach, line.baseline.y() + m.descender - reach, line.width + 2 * reach,
                 m.ascender - m.descender + 2 * reach);
      auto stroke = [&](QPainter& on) { Ink::drawLine(on, line, &pen); };
      if (!drawThroughLayer(painter, key, box, QPainter::CompositionMode_SourceOver, stroke)) stroke(painter);
    }
    Ink::drawLine(painter, line);
  }
  painter.restore();
}

}  // namespace canvas
