// A press of the pin tool: from a held pin a thread-to-be follows the pointer, and the release on
// another pin or thing runs the thread there. `recorded`: the press already opened an undo step.
#pragma once

#include <optional>

#include "app/canvas/gestures/GestureKit.h"
#include "app/sheets/Sheet.h"

namespace canvas {

struct PinPressGesture {
  std::optional<sheets::Uuid> stringFrom;
  bool recorded = false;
  void drag(CanvasModel& model, QPointF p) const;
};

}  // namespace canvas
