// Picking letters of the words being typed by dragging over them; the typing keeps the selection.
#pragma once

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct LetterSelectGesture {
  // A press on the words being typed picks letters; false when the press is elsewhere.
  static bool press(CanvasModel& model, QPointF p, const Pointer& event);
};

}  // namespace canvas
