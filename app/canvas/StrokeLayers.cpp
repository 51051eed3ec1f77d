// Ink strokes through kept layers: a full frame of thousands of lines copies each unchanged line
// from its bitmap. A line's name is everything its pixels come from, so an edited line is drawn
// afresh and a frame after an edit stays right.
#include <QPainter>
#include <algorithm>

#include "app/canvas/DrawnLayers.h"
#include "app/canvas/Primitives.h"
#include "app/canvas/StrokeDrawing.h"

namespace canvas {

bool drawInkThroughLayer(QPainter& painter, const sheets::Stroke& stroke, double scale) {
  using sheets::DrawingTool;
  if (!isDrawnAsInk(stroke) || stroke.points.empty() ||
      (stroke.tool != DrawingTool::pencil && stroke.tool != DrawingTool::gelPen &&
       stroke.tool != DrawingTool::highlighter))
    return false;
  LayerKey key;
  key.add(int64_t{static_cast<int>(stroke.tool)});
  for (double value : {stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a, scale,
                       stroke.size.value_or(-1), stroke.fill ? static_cast<double>(*stroke.fill) : -1.0})
    key.add(value);
  key.add(int64_t{static_cast<int64_t>(stroke.points.size())});
  key.add(stroke.points.data(), stroke.points.size() * sizeof stroke.points.front());
  double most = 1;
  if (stroke.pressures) {
    key.add(int64_t{static_cast<int64_t>(stroke.pressures->size())});
    key.add(stroke.pressures->data(), stroke.pressures->size() * sizeof(double));
    if (!stroke.pressures->empty())
      most = std::max(most, *std::max_element(stroke.pressures->begin(), stroke.pressures->end()));
  }
  // The smoothed line stays within its points' box (each piece is a curve whose control point is
  // one of them); a whole width around it holds every cap, join and the gel pen's sheen.
  auto [low, high] = std::minmax_element(stroke.points.begin(), stroke.points.end(),
                                         [](const auto& a, const auto& b) { return a.x < b.x; });
  auto [bottom, top] = std::minmax_element(stroke.points.begin(), stroke.points.end(),
                                           [](const auto& a, const auto& b) { return a.y < b.y; });
  double reach = std::max(2.0, scale * widthFactor(stroke.tool) * stroke.size.value_or(1) * most) + 2;
  QRectF bounds(QPointF(low->x - reach, bottom->y - reach), QPointF(high->x + reach, top->y + reach));
  // A highlighter multiplies what lies under it; its layer, drawn on nothing, multiplies the same.
  auto mode = stroke.tool == DrawingTool::highlighter ? QPainter::CompositionMode_Multiply
                                                      : QPainter::CompositionMode_SourceOver;
  return drawThroughLayer(painter, key, bounds, mode, [&](QPainter& on) { drawStroke(on, stroke, scale); });
}

}  // namespace canvas
