#include "app/canvas/gestures/LassoGesture.h"

#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/Overlays.h"

namespace canvas {

void LassoGesture::drag(CanvasModel& model, QPointF p) {
  if (!points.empty() && !(std::hypot(p.x() - points.back().x(), p.y() - points.back().y()) > 2)) return;
  points.push_back(p);
  model.display();
}

void LassoGesture::draw(QPainter& painter, double zoom) const {
  if (points.size() >= 2) strokeOutline(painter, points, true, zoom);
}

}  // namespace canvas
