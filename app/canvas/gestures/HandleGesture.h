// Sizing the picked things by a corner handle or turning them by the handle above them, about the
// middle of what is picked, in the one undo step the press opened.
#pragma once

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct HandleGesture {
  enum class Kind { size, turn };
  Kind kind = Kind::size;
  QPointF center;
  double last = 0;  // size: the distance from the middle; turn: the angle
  void drag(CanvasModel& model, QPointF p);
  // A press on a handle of the picked things.
  static bool press(CanvasModel& model, QPointF p);
};

}  // namespace canvas
