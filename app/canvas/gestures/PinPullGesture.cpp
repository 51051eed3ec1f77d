/*
 * Starts a pull with both places at the press; a drag moves only `at`, so `from` keeps where it
 * began.
 */
#include "app/canvas/gestures/PinPullGesture.h"

#include "app/canvas/CanvasModel.h"

namespace canvas {

void PinPullGesture::drag(CanvasModel& model, QPointF p) {
  at = p;
  model.display();
}

bool PinPullGesture::press(CanvasModel& model, QPointF p) {
  auto pin = model.pinAt(p);
  if (!pin) return false;
  model.startGesture(PinPullGesture{pin->id, p, p});
  return true;
}

}  // namespace canvas
