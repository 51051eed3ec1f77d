// Stretching a lone picked area by a corner handle: the opposite corner stays, and the area is
// never smaller than 120 by 90.
#pragma once

#include <cstddef>

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct StretchGesture {
  size_t index = 0;  // the area
  QPointF anchor;    // the corner that stays
  void drag(CanvasModel& model, QPointF p) const;
};

}  // namespace canvas
