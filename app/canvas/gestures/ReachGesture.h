// A press that reached through to things while the reach key was held: its first drag carries them
// off the sheet to another application; its release does nothing.
#pragma once

#include <utility>

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct ReachGesture {
  std::pair<IndexSet, IndexSet> things;
  // Takes up what lies at `p` with its groups; a press on nothing ends a reach under way.
  static void press(CanvasModel& model, QPointF p);
};

}  // namespace canvas
