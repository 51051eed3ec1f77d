/*
 * Turns shape kinds into names and outline points, and paints the hatch or wash inside a stroke's
 * closed outline. The outlines are worked out by core::shapes from a shape's raw name and copied
 * here into Qt points. A fill goes through drawFill: the stroke's points become a smooth closed
 * path, which is either filled with one colour or used as the clip for slanted lines. Those lines
 * take their spacing from hatching and are limited to what reachable says the painter can show, so
 * their number follows the view rather than the size of the shape.
 */
#include "app/sheetdrawing/Stencils.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/lookvalues/Look.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "core/geometry/geometry.h"
#include "core/geometry/shapes.h"

namespace canvas {

namespace {

// stencilShapeFromRaw searches this list too, so a shape left out of it is neither offered by
// allStencilShapes nor found by its raw name.
constexpr std::array kShapes{StencilShape::square, StencilShape::diamond, StencilShape::circle,
                             StencilShape::arrow,  StencilShape::line,    StencilShape::triangle,
                             StencilShape::star,   StencilShape::bubble,  StencilShape::area};

std::vector<QPointF> qpointsOf(const std::vector<core::Spot>& spots) {
  std::vector<QPointF> out;
  out.reserve(spots.size());
  for (const auto& s : spots) out.emplace_back(s.x, s.y);
  return out;
}

// What the painter can reach, in its own coordinates: the device, less what the clip leaves out.
QRectF reachable(QPainter& painter) {
  QPaintDevice* device = painter.device();
  if (!device) return {};
  // In device pixels, whether the device counts them or its logical points.
  const double ratio = std::max(1.0, device->devicePixelRatio());
  bool invertible = false;
  // A transform that flattens everything, such as a scale of 0, has no way back; the empty
  // rectangle then makes drawFill paint no hatch.
  const QTransform back = painter.deviceTransform().inverted(&invertible);
  if (!invertible) return {};
  // Under a rotation mapRect gives the box around the turned device, so the area may be too large
  // but cuts off nothing visible.
  QRectF area = back.mapRect(QRectF(0, 0, device->width() * ratio, device->height() * ratio));
  if (painter.hasClipping()) area &= painter.clipBoundingRect();
  return area;
}

}  // namespace

std::span<const StencilShape> allStencilShapes() { return kShapes; }

std::optional<StencilShape> stencilShapeFromRaw(std::string_view raw) {
  for (StencilShape s : kShapes)
    if (shell::rawValue(s) == raw) return s;
  return std::nullopt;
}

std::string shapeName(StencilShape shape) {
  switch (shape) {
    case StencilShape::square:
      return "Rectangle";
    case StencilShape::circle:
      return "Ellipse";
    case StencilShape::bubble:
      return "Speech bubble";
    default: {
      // The raw name must begin with a lower-case ASCII letter: "diamond" becomes "Diamond" by
      // shifting that letter alone.
      std::string raw(shell::rawValue(shape));
      raw[0] = static_cast<char>(raw[0] - 'a' + 'A');
      return raw;
    }
  }
}

bool isOpen(StencilShape shape) { return shape == StencilShape::arrow || shape == StencilShape::line; }

std::string fillLabel(std::optional<ShapeFill> fill) {
  if (!fill) return "Not filled";
  return *fill == ShapeFill::hatch ? "Hatched" : "Washed";
}

std::optional<ShapeFill> nextFill(std::optional<ShapeFill> fill) {
  if (!fill) return ShapeFill::hatch;
  if (*fill == ShapeFill::hatch) return ShapeFill::wash;
  return std::nullopt;
}

std::vector<std::vector<QPointF>> stencilPoints(StencilShape shape, bool even, bool fromCenter, QPointF from,
                                                QPointF to) {
  auto lists = core::shapes::stencil_points(shell::rawValue(shape), {from.x(), from.y()}, {to.x(), to.y()},
                                            even, fromCenter);
  std::vector<std::vector<QPointF>> out;
  if (!lists) return out;
  for (const auto& list : *lists) out.push_back(qpointsOf(list));
  return out;
}

std::vector<QPointF> stencilOutline(StencilShape shape, const QRectF& box) {
  auto list = core::shapes::stencil_outline(shell::rawValue(shape),
                                            {box.left(), box.top(), box.width(), box.height()});
  if (!list) return {};
  return qpointsOf(*list);
}

// The spacing stays at 5 until e passes about 2.08, and the width at 0.8 until about 1.9; beyond
// that both grow with e. A drawn width of 1 gives 5 and 0.8, one of 10 gives 24 and 4.2.
Hatching hatching(double e) { return {e <= 1 ? 5 : std::max(5.0, 2.4 * e), std::max(0.8, 0.42 * e)}; }

void drawFill(QPainter& painter, const sheets::Stroke& stroke, double scale) {
  if (!stroke.fill || stroke.points.size() < 3) return;
  std::vector<QPointF> points;
  points.reserve(stroke.points.size());
  for (const auto& p : stroke.points) points.emplace_back(p.x, p.y);
  QPainterPath shape = smoothPath(points);
  shape.closeSubpath();
  const auto& c = stroke.color;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (*stroke.fill == ShapeFill::wash) {
    look::Colour wash = look::washColour(c.r, c.g, c.b, c.a);
    painter.fillPath(shape, QColor::fromRgbF(static_cast<float>(wash.r), static_cast<float>(wash.g),
                                             static_cast<float>(wash.b), static_cast<float>(wash.a)));
    painter.restore();
    return;
  }
  QRectF box = shape.boundingRect();
  double e = scale * stroke.size.value_or(1) * widthFactor(stroke.tool);
  // Below, s is how far a hatch line shifts to the right between the bottom and the top of the
  // box: 87 for a height of 100, a slope of about 49 degrees.
  auto [spacing, lineWidth] = hatching(e);
  // In the y-up sheet the box's minimum y is its bottom edge.
  double minY = box.top(), maxY = box.bottom(), s = 0.87 * box.height();
  // A hatch has a fixed opacity of 0.55 and takes only the stroke's red, green and blue, while a
  // wash passes the stroke's alpha on to washColour.
  const QColor ink =
      QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 0.55f);
  // Only the lines that cross what the painter can reach are made, and only their part there:
  // a fill may be far larger than anything shown.
  const double margin = spacing + lineWidth;
  const QRectF seen = reachable(painter).intersected(box.adjusted(-margin, -margin, margin, margin));
  if (seen.isEmpty()) {
    painter.restore();
    return;
  }
  painter.setClipPath(shape, Qt::IntersectClip);
  const QTransform& toDevice = painter.deviceTransform();
  // The root of the determinant is the mean number of device pixels per unit: at a scale of 0.1, a
  // spacing of 5 is half a pixel.
  if (spacing * std::sqrt(std::abs(toDevice.determinant())) < 1) {
    // Lines closer than a pixel blend into a tone; it is drawn as one.
    QColor tone = ink;
    // The ink's opacity is thinned by the share the lines cover: a width of 0.8 in a spacing of 5
    // gives 0.55 × 0.16 = 0.088.
    tone.setAlphaF(static_cast<float>(0.55 * std::min(1.0, lineWidth / spacing)));
    painter.fillRect(seen, tone);
    painter.restore();
    return;
  }
  const double h = box.height() > 0 ? box.height() : 1;
  // t0 and t1 are the shares of the box's height between which the lines are needed. The margin
  // also makes up for the bend of a line, whose height at t is not quite t × h.
  const double t0 = std::clamp((seen.top() - minY - margin) / h, 0.0, 1.0);
  const double t1 = std::clamp((seen.bottom() - minY + margin) / h, 0.0, 1.0);
  const double first = std::floor((seen.left() - s * t1 - margin - (box.left() - s)) / spacing);
  const double last = std::ceil((seen.right() - s * t0 + margin - (box.left() - s)) / spacing);
  QPainterPath lines;
  for (double k = std::max(0.0, first); k <= last; ++k) {
    double x = box.left() - s + k * spacing;
    if (!(x < box.right())) break;
    // The wobble depends on k alone, which is counted from the box and not from the view, so a
    // line keeps its form while the sheet is scrolled. At spacing 5 the ends move by at most 0.8
    // and the middle by at most 1.1.
    double j1 = std::sin(k * 12.9898) * spacing * 0.16;
    double j2 = std::sin(k * 78.233) * spacing * 0.16;
    double j3 = std::sin(k * 37.719) * spacing * 0.22;
    // The piece of the curve between t0 and t1, through its blossom.
    const QPointF p0(x + j1, minY), p1(x + s / 2 + j3, box.center().y() - j3), p2(x + s + j2, maxY);
    auto at = [&](double u, double v) {
      return (1 - u) * (1 - v) * p0 + ((1 - u) * v + u * (1 - v)) * p1 + u * v * p2;
    };
    // at(t, t) is a point on the curve and at(t0, t1) the control point of the piece between them;
    // with 0 and 1 these are p0, p1 and p2 again, so a partial line lies exactly on the whole one.
    lines.moveTo(at(t0, t0));
    lines.quadTo(at(t0, t1), at(t1, t1));
  }
  painter.strokePath(lines, QPen(ink, lineWidth, Qt::SolidLine, Qt::RoundCap));
  painter.restore();
}

std::optional<QPainterPath> loopPath(const sheets::Stroke& stroke) {
  if (stroke.text || stroke.note || stroke.area) return std::nullopt;
  using shell::DrawingTool;
  if (stroke.tool != DrawingTool::pencil && stroke.tool != DrawingTool::gelPen &&
      stroke.tool != DrawingTool::highlighter)
    return std::nullopt;
  std::vector<core::Spot> spots;
  spots.reserve(stroke.points.size());
  for (const auto& p : stroke.points) spots.push_back({p.x, p.y});
  // spots[0] is read next without a check of its own, so this test must also turn away a stroke
  // without points.
  if (!core::geometry::is_closed_loop(spots)) return std::nullopt;
  QPainterPath path(QPointF(spots[0].x, spots[0].y));
  for (size_t i = 1; i < spots.size(); ++i) path.lineTo(spots[i].x, spots[i].y);
  path.closeSubpath();
  return path;
}

}  // namespace canvas
