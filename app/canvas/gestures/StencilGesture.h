// A stencil shape drawn from its press to the pointer (⇧ even, ⌥ from its middle), shown as it
// grows and put down at the release; a line or arrow whose ends land on things ties them.
#pragma once

#include <vector>

#include "app/canvas/gestures/GestureKit.h"
#include "app/sheets/Sheet.h"

namespace canvas {

struct StencilGesture {
  QPointF start;
  std::vector<sheets::Stroke> shape;  // its parts so far
  double wobbleSeed = 0;
  void drag(CanvasModel& model, QPointF p, bool even, bool fromCenter, double t);
  void draw(QPainter& painter) const;
};

}  // namespace canvas
