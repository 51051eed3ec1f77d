// Areas: named, tinted rectangles gathering things, made, drawn and asked what lies inside.
#pragma once

#include <QRectF>
#include <set>
#include <utility>
#include <vector>

#include "app/sheets/Sheet.h"

class QPainter;

namespace canvas {

// A new area over `rect` (at least 120 × 90), its corner at the rectangle's least x and most y,
// below every thing that has a depth.
sheets::Stroke newArea(const QRectF& rect, const sheets::RGBA& colour,
                       const std::vector<sheets::Stroke>& strokes,
                       const std::vector<sheets::SheetImage>& images);
// The corner radius of an area's rectangle: a quarter of its shorter side, at most 10.
double areaCornerRadius(const QRectF& rect);
// The tinted rectangle, its outline and its name in the band along its top.
void drawArea(QPainter& painter, const sheets::Stroke& stroke);
// The strokes and pictures lying wholly inside the area stroke at `index` (half a point spare).
std::pair<std::set<size_t>, std::set<size_t>> areaContents(const std::vector<sheets::Stroke>& strokes,
                                                           const std::vector<sheets::SheetImage>& images,
                                                           size_t index);

}  // namespace canvas
