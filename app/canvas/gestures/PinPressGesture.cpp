/*
 * Moves the loose end of a thread to the pointer; without `stringFrom` a drag does nothing.
 */
#include "app/canvas/gestures/PinPressGesture.h"

#include "app/canvas/CanvasModel.h"

namespace canvas {

void PinPressGesture::drag(CanvasModel& model, QPointF p) const {
  if (!stringFrom) return;
  model.setStringEnd(p);
  model.display();
}

}  // namespace canvas
