// The eraser rubbing along the pointer's path, all in the one undo step the press opened.
#pragma once

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct EraseGesture {
  QPointF last;
  void drag(CanvasModel& model, QPointF p, double timestamp);
};

}  // namespace canvas
