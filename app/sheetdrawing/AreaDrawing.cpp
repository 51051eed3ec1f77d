/*
 * Builds, paints and queries areas, which are ordinary strokes whose area field is set. A new one
 * is returned to the caller and added to neither list. Painting and the contents query both do
 * nothing for a stroke without that field. No state is kept between calls, and the painter gets
 * its own state back after drawing.
 */
#include "app/sheetdrawing/AreaDrawing.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "core/geometry/tidy.h"

namespace canvas {

sheets::Stroke newArea(const QRectF& rect, const sheets::RGBA& colour,
                       const std::vector<sheets::Stroke>& strokes,
                       const std::vector<sheets::SheetImage>& images) {
  sheets::Stroke area;
  area.tool = sheets::DrawingTool::stencil;
  area.color = colour;
  area.points = {{rect.left(), rect.bottom()}};
  area.text = "";
  area.fontSize = 16;
  area.key = sheets::Uuid::random();
  area.area = sheets::SheetArea{{std::max(120.0, rect.width()), std::max(90.0, rect.height())}};
  // Things without a depth are ignored: depths 3 and -2 give the area -3, and with no depths at
  // all it gets -1.
  std::optional<double> lowest;
  auto see = [&lowest](const std::optional<double>& z) {
    if (z) lowest = lowest ? std::min(*lowest, *z) : *z;
  };
  for (const auto& s : strokes) see(s.z);
  for (const auto& i : images) see(i.z);
  area.z = lowest ? *lowest - 1 : -1;
  return area;
}

double areaCornerRadius(const QRectF& rect) {
  // A side of 30 gives 7.5; from 40 up the cap of 10 holds.
  return std::min(0.25 * std::min(rect.width(), rect.height()), 10.0);
}

void drawArea(QPainter& painter, const sheets::Stroke& stroke) {
  auto rect = frame(stroke);
  if (!stroke.area || !rect) return;
  QColor colour = QColor::fromRgbF(static_cast<float>(stroke.color.r), static_cast<float>(stroke.color.g),
                                   static_cast<float>(stroke.color.b), static_cast<float>(stroke.color.a));
  double radius = areaCornerRadius(*rect);
  QPainterPath rounded;
  rounded.addRoundedRect(*rect, radius, radius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor tint = colour;
  // Replaces the colour's own alpha, as the band does below; only the outline keeps it.
  tint.setAlphaF(0.1f);
  painter.fillPath(rounded, tint);
  QRectF band = qrect(Ink::areaNameBand(stroke));
  painter.save();
  painter.setClipPath(rounded, Qt::IntersectClip);
  QColor bandColour = colour;
  bandColour.setAlphaF(0.92f);
  painter.fillRect(band, bandColour);
  // Drops the rounded clip before the outline is stroked, as it would cut off the outer half of
  // the pen.
  painter.restore();
  painter.strokePath(rounded, QPen(colour, 2));
  auto laid = Ink::layout(stroke);
  double inset = laid->metrics.pointSize / 2;
  // Keeps a long name half its point size away from both ends of the band.
  painter.setClipRect(band.adjusted(inset, 0, -inset, 0), Qt::IntersectClip);
  for (const auto& line : laid->lines) Ink::drawLine(painter, line);
  painter.restore();
}

std::pair<std::set<size_t>, std::set<size_t>> areaContents(const std::vector<sheets::Stroke>& strokes,
                                                           const std::vector<sheets::SheetImage>& images,
                                                           size_t index) {
  std::pair<std::set<size_t>, std::set<size_t>> inside;
  if (index >= strokes.size() || !strokes[index].area) return inside;
  std::vector<core::Frame> boxes;
  std::vector<size_t> strokeIndex;
  for (size_t i = 0; i < strokes.size(); ++i) {
    if (i == index) continue;
    // A stroke without bounds stands nowhere, inside no area.
    QRectF b = bounds(strokes[i]).value_or(QRectF(INFINITY, INFINITY, 0, 0));
    boxes.push_back({b.x(), b.y(), b.width(), b.height()});
    // Skipping the area shifts later strokes down by one, so each box's original index is kept.
    strokeIndex.push_back(i);
  }
  for (const auto& image : images)
    boxes.push_back({image.frame.x, image.frame.y, image.frame.w, image.frame.h});
  QRectF area = frame(strokes[index]).value_or(QRectF());
  // Boxes hold strokes first, then pictures. With three strokes, the area at 1, boxes 0 and 1 are
  // strokes 0 and 2, and box 3 is picture 1.
  for (uint32_t found : core::tidy::tidy_in_area({area.x(), area.y(), area.width(), area.height()}, boxes)) {
    if (found < strokeIndex.size())
      inside.first.insert(strokeIndex[found]);
    else
      inside.second.insert(found - strokeIndex.size());
  }
  return inside;
}

}  // namespace canvas
