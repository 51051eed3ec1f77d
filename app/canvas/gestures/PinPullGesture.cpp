#include "app/canvas/gestures/PinPullGesture.h"

#include "app/canvas/CanvasModel.h"

namespace canvas {

void PinPullGesture::drag(CanvasModel& model, QPointF p) {
  at = p;
  model.display();
}

}  // namespace canvas
