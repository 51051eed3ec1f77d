// Pulling a pin out of its thing with the tweezers: it follows the pointer, and the release sticks
// it into what lies there (or puts it back when it barely moved).
#pragma once

#include "app/canvas/gestures/GestureKit.h"
#include "app/sheets/Sheet.h"

namespace canvas {

struct PinPullGesture {
  sheets::Uuid id;
  QPointF from, at;
  void drag(CanvasModel& model, QPointF p);
  // A press of the tweezers on a pin.
  static bool press(CanvasModel& model, QPointF p);
};

}  // namespace canvas
