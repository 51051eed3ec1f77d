#include "app/canvas/gestures/CommandPressGesture.h"

#include <cmath>

#include "app/canvas/CanvasModel.h"

namespace canvas {

void CommandPressGesture::drag(CanvasModel& model, const Pointer& event) {
  QPointF d = model.sheetPoint(event.at) - at;
  if (!(std::hypot(d.x(), d.y()) > 4 / model.zoom())) return;
  auto things = hit;
  model.endGesture();
  model.display();
  model.dragOut(things);
}

}  // namespace canvas
