// A ⌘-press on a thing with the tweezers: dragged more than four view points it carries the thing
// off the sheet; released before, it is a click of the loop that picks inside groups.
#pragma once

#include <utility>

#include "app/canvas/gestures/GestureKit.h"
#include "app/canvas/gestures/LassoGesture.h"

namespace canvas {

struct CommandPressGesture {
  std::pair<IndexSet, IndexSet> hit;
  QPointF at;
  bool adding = false;
  void drag(CanvasModel& model, const Pointer& event);
  // A press of the tweezers with ⌘ on a thing; with ⇧, or ⌘ on nothing, a loop instead.
  static bool press(CanvasModel& model, QPointF p, const Pointer& event);
  // The click its release is.
  LassoGesture asClick() const { return {{at}, adding, true}; }
};

}  // namespace canvas
