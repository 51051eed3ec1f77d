// A press that reached through to things while the reach key was held: its first drag carries them
// off the sheet to another application; its release does nothing.
#pragma once

#include <utility>

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct ReachGesture {
  std::pair<IndexSet, IndexSet> things;
};

}  // namespace canvas
