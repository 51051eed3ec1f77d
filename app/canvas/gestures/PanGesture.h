// Moving the view with the hand, the space bar or the middle button; the sheet never changes.
#pragma once

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct PanGesture {
  QPointF from;  // view points
  void drag(CanvasModel& model, QPointF to);
};

}  // namespace canvas
