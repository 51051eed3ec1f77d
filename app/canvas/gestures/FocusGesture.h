// A press that only brought the keyboard to the canvas: its drags and its release do nothing. A
// label being typed when the press came is typed into again after the release.
#pragma once

#include <optional>

#include "app/canvas/gestures/GestureKit.h"
#include "app/canvas/gestures/ThreadLabelGesture.h"

namespace canvas {

struct FocusGesture {
  std::optional<ThreadLabelGesture> resume;
  // Keeps the label being typed to resume it, and asks the owner for the keyboard.
  static void press(CanvasModel& model);
};

}  // namespace canvas
