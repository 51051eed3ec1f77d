/*
 * Strokes all guides as one path, each lengthened by 10 view points at both ends and one wide at
 * whatever zoom.
 */
#include "app/canvas/gestures/GestureKit.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace canvas {

void LiningUp::draw(QPainter& painter, double zoom) const {
  if (guides.empty()) return;
  QPainterPath path;
  for (const auto& [from, to] : guides) {
    QPointF u = to - from;
    // The minimum avoids dividing by zero when both ends coincide.
    double length = std::max(0.001, std::hypot(u.x(), u.y()));
    u = u / length * (10 / zoom);
    path.moveTo(from - u);
    path.lineTo(to + u);
  }
  painter.strokePath(path, QPen(QColor::fromRgbF(0.9f, 0.27f, 0.33f, 0.9f), 1 / zoom));
}

}  // namespace canvas
