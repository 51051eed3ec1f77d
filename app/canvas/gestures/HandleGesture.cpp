/*
 * Applies each drag as the change since the step before, with `last` holding what has been applied
 * so far.
 */
#include "app/canvas/gestures/HandleGesture.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/CanvasModel.h"

namespace canvas {

void HandleGesture::drag(CanvasModel& model, QPointF p) {
  QPointF c = center;
  switch (kind) {
    case Kind::turn: {
      double a = std::atan2(p.y() - c.y(), p.x() - c.x());
      double by = a - last;
      last = a;
      model.scaleAndTurn(c, false, false, 1, by);
      break;
    }
    case Kind::size: {
      double d = std::max(1.0, std::hypot(p.x() - c.x(), p.y() - c.y()));
      QRectF box = model.selectionBox();
      double m = std::max(box.width(), box.height());
      // The floor keeps the larger side at 12 or more.
      double floor = m <= 1 ? 12 : 12 / m;
      double factor = std::max(d / last, floor);
      // `last` follows the size applied, not the pointer: from 100 with a larger side of 20, a
      // pull in to 30 is floored at 0.6 and leaves 60, so the things grow again only once the
      // pointer is back beyond 60.
      last *= factor;
      model.scaleAndTurn(c, false, false, factor, 0);
      break;
    }
  }
}

bool HandleGesture::press(CanvasModel& model, QPointF p) {
  auto handle = model.handleAt(p);
  if (!handle) return false;
  model.updateHoverBox(p, true);
  model.startHandleDrag(*handle, p);
  return true;
}

}  // namespace canvas
