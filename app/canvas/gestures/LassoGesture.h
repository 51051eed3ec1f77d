// The tweezers' loop: the points drawn so far, and whether it adds to what is picked (⇧) or picks
// inside groups (⌘). Its release picks what it surrounds, or what a click lands on.
#pragma once

#include <vector>

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct LassoGesture {
  std::vector<QPointF> points;
  bool adding = false, deep = false;
  // A new point only when the pointer went more than two points on.
  void drag(CanvasModel& model, QPointF p);
  void draw(QPainter& painter, double zoom) const;
  // A press of the tweezers on what they take before a loop: a handle, a note's grip, a pin, a
  // double click's opening, ⌘ or ⇧, or the picked things to move. False leaves the press to the
  // picture's tape and then a loop.
  static bool pressOnThings(CanvasModel& model, QPointF p, const Pointer& event);
};

}  // namespace canvas
