/*
 * Rewrites the area's point and size from the fixed corner and the pointer.
 */
#include "app/canvas/gestures/StretchGesture.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/CanvasModel.h"

namespace canvas {

void StretchGesture::drag(CanvasModel& model, QPointF p) const {
  QPointF a = anchor;
  double w = std::max(120.0, std::abs(p.x() - a.x())), h = std::max(90.0, std::abs(p.y() - a.y()));
  // The stored point is the upper left corner, y going up: anchor (200, 100) and pointer (150,
  // 160) give 120 by 90 at (80, 190).
  sheets::Point corner{p.x() < a.x() ? a.x() - w : a.x(), p.y() > a.y() ? a.y() + h : a.y()};
  size_t i = index;
  if (i >= model.strokes().size()) return;
  model.changeStrokes([&](auto& all) {
    all[i].points = {corner};
    if (all[i].area) all[i].area->size = {w, h};
  });
  model.setDirty(true);
  model.display();
}

}  // namespace canvas
