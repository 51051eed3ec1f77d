// A picture taken by its tape (moved, lined up with the things in view unless ⌘ is held), by its
// corner (resized, keeping its shape) or with ⌘ (carried off the sheet at the first drag). It is
// drawn lifted, with what lies above it over it, until the release.
#pragma once

#include <cstddef>

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct GrabGesture {
  enum class Kind { move, resize, dragOut };
  Kind kind = Kind::move;
  size_t index = 0;
  QPointF offset;  // move: the press from the frame's corner
  LiningUp lining;
  void drag(CanvasModel& model, QPointF p, const Pointer& event);
  void release(CanvasModel& model) const;
  void draw(CanvasModel& model, QPainter& painter) const;
};
using Grab = GrabGesture;

}  // namespace canvas
