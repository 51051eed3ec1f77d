/*
 * Erases from the last point to the new one at each drag, so fast moves leave no gaps.
 */
#include "app/canvas/gestures/EraseGesture.h"

#include <cmath>

#include "app/canvas/CanvasModel.h"

namespace canvas {

void EraseGesture::drag(CanvasModel& model, QPointF p, double timestamp) {
  QPointF from = last;
  last = p;
  model.eraseAlong(from, p);
  model.playRub(std::hypot(p.x() - from.x(), p.y() - from.y()), timestamp);
}

}  // namespace canvas
