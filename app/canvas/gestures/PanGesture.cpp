/*
 * Shifts the view by the pointer's movement since the last step, then keeps the new place as
 * `from`, so no movement is counted twice.
 */
#include "app/canvas/gestures/PanGesture.h"

#include "app/canvas/CanvasModel.h"

namespace canvas {

void PanGesture::drag(CanvasModel& model, QPointF to) {
  QPointF d = to - from;
  from = to;
  model.setView(true, model.zoom(), model.offset() + d);
}

bool PanGesture::press(CanvasModel& model, const Pointer& event) {
  if (!(model.spaceHeld() || model.handOut()) || model.isLocked()) return false;
  model.startGesture(PanGesture{event.at});
  model.setCursor(Cursor::closedHand);
  return true;
}

}  // namespace canvas
