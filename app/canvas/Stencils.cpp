/*
 * Names the stencil shapes, turns them into Qt point lists and paints the fill inside a stroke.
 * The geometry itself comes from core::shapes, which is asked by a shape's raw name; its spots are
 * converted here, and no answer becomes an empty list. A fill is stepped by nextFill, worded by
 * fillLabel and painted by drawFill. loopPath stands apart: it decides whether a freehand stroke
 * closes on itself and gives its path.
 */
#include "app/canvas/Stencils.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/canvas/Primitives.h"
#include "app/canvas/StrokeDrawing.h"
#include "app/look/Look.h"
#include "core/geometry/geometry.h"
#include "core/geometry/shapes.h"

namespace canvas {

namespace {

// The order here is the order allStencilShapes hands out. stencilShapeFromRaw searches this list
// too, so a shape left out of it cannot be found by its raw name.
constexpr std::array kShapes{StencilShape::square, StencilShape::diamond, StencilShape::circle,
                             StencilShape::arrow,  StencilShape::line,    StencilShape::triangle,
                             StencilShape::star,   StencilShape::bubble,  StencilShape::area};

std::vector<QPointF> qpointsOf(const std::vector<core::Spot>& spots) {
  std::vector<QPointF> out;
  out.reserve(spots.size());
  for (const auto& s : spots) out.emplace_back(s.x, s.y);
  return out;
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
      std::string raw(shell::rawValue(shape));
      // The arithmetic needs a raw name that is not empty and starts with a lowercase ASCII
      // letter: 's' becomes 'S'.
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

// Goes round in a ring: none, hatch, wash, none.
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

// Gives the gap between hatch lines and their width for a pen of drawn width e. Both have floors,
// so thin pens still hatch visibly: e = 1 gives 5 and 0.8, e = 4 gives 9.6 and 1.68.
Hatching hatching(double e) { return {e <= 1 ? 5 : std::max(5.0, 2.4 * e), std::max(0.8, 0.42 * e)}; }

void drawFill(QPainter& painter, const sheets::Stroke& stroke, double scale) {
  // Fewer than three points enclose no area.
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
  auto [spacing, lineWidth] = hatching(e);
  // In the y-up sheet the box's minimum y is its bottom edge.
  double minY = box.top(), maxY = box.bottom(), s = 0.87 * box.height();
  // The hatch lines overrun the shape and are cut at its edge by this clip. It narrows a clip
  // already set on the painter, and the restore at the end takes it off again.
  painter.setClipPath(shape, Qt::IntersectClip);
  QPainterPath lines;
  for (int k = 0;; ++k) {
    // Each line leans right by s on its way across the box, so the first starts s to the left to
    // cover the far corner. With a box 100 by 100 at x = 0 and spacing 5, x runs from -87 to 98,
    // which is 38 lines. The negated test below also ends the loop if x is not a number.
    double x = box.left() - s + k * spacing;
    if (!(x < box.right())) break;
    // The wobble comes from k alone, so a repaint gives the same lines. At spacing 5 the ends move
    // by at most 0.8 and the middle by 1.1.
    double j1 = std::sin(k * 12.9898) * spacing * 0.16;
    double j2 = std::sin(k * 78.233) * spacing * 0.16;
    double j3 = std::sin(k * 37.719) * spacing * 0.22;
    lines.moveTo(x + j1, minY);
    lines.quadTo(x + s / 2 + j3, box.center().y() - j3, x + s + j2, maxY);
  }
  painter.strokePath(lines, QPen(QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g),
                                                  static_cast<float>(c.b), 0.55f),
                                 lineWidth, Qt::SolidLine, Qt::RoundCap));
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
  // spots[0] is read just below, so this test has to refuse an empty list.
  if (!core::geometry::is_closed_loop(spots)) return std::nullopt;
  QPainterPath path(QPointF(spots[0].x, spots[0].y));
  for (size_t i = 1; i < spots.size(); ++i) path.lineTo(spots[i].x, spots[i].y);
  path.closeSubpath();
  return path;
}

}  // namespace canvas
