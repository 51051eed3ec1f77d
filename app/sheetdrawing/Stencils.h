// The stencil's shapes and fills: the shape names, the points of a dragged shape and of a shape
// fitted into a box (from the core's shape geometry), the painting of a stroke's hatch or wash,
// and the closed path of a hand-drawn loop.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/sheets/Sheet.h"

class QPainter;

namespace canvas {

using shell::ShapeFill;
using shell::StencilShape;

// Every shape, in strip and number-key order.
std::span<const StencilShape> allStencilShapes();
std::optional<StencilShape> stencilShapeFromRaw(std::string_view raw);
// "Rectangle", "Diamond", "Ellipse", ... "Speech bubble", "Area".
std::string shapeName(StencilShape shape);
// Arrows and lines take no fill.
bool isOpen(StencilShape shape);

// "Not filled", "Hatched", "Washed".
std::string fillLabel(std::optional<ShapeFill> fill);
// Not filled, then hatch, then wash, then not filled again.
std::optional<ShapeFill> nextFill(std::optional<ShapeFill> fill);

// The shape dragged from `from` to `to` in y-up sheet points; empty when the core refuses.
std::vector<std::vector<QPointF>> stencilPoints(StencilShape shape, bool even, bool fromCenter, QPointF from,
                                                QPointF to);
// The shape fitted into `box` (minimum corner first, y up); empty when the core refuses.
std::vector<QPointF> stencilOutline(StencilShape shape, const QRectF& box);

// What a hatch looks like at a drawn width e: line spacing and line width.
struct Hatching {
  double spacing, lineWidth;
};
Hatching hatching(double drawnWidth);
// Paints the stroke's hatch or wash into a y-up painter; nothing without a fill or 3 points.
void drawFill(QPainter& painter, const sheets::Stroke& stroke, double scale);
// The closed path through a hand-drawn pen loop, or none.
std::optional<QPainterPath> loopPath(const sheets::Stroke& stroke);

}  // namespace canvas
