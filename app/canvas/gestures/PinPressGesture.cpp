#include "app/canvas/gestures/PinPressGesture.h"

#include "app/canvas/CanvasModel.h"

namespace canvas {

void PinPressGesture::drag(CanvasModel& model, QPointF p) const {
  if (!stringFrom) return;
  model.stringEnd = p;
  model.display();
}

}  // namespace canvas
