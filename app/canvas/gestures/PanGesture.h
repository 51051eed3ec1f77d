// Moving the view with the hand, the space bar or the middle button; the sheet never changes.
#pragma once

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct PanGesture {
  QPointF from;  // view points
  void drag(CanvasModel& model, QPointF to);
  // With the space bar held or the hand out, on a sheet not locked, a press pans.
  static bool press(CanvasModel& model, const Pointer& event);
};

}  // namespace canvas
