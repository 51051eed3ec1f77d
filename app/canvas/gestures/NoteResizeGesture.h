// Resizing a sticky note by its corner grip, in the one undo step the press opened; never smaller
// than 110 by 90.
#pragma once

#include <cstddef>

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct NoteResizeGesture {
  size_t index = 0;
  void drag(CanvasModel& model, QPointF p);
  // A press on a note's corner grip.
  static bool press(CanvasModel& model, QPointF p);
};

}  // namespace canvas
