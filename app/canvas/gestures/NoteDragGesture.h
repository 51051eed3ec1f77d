// Carrying a sticky note by its top, an area by its header (with what lies in it) or grouped
// pictures by their tape: each step moves them on the sheet itself, lined up with the things in
// view unless ⌘ is held, all in the one undo step the press opened. The release picks them up.
#pragma once

#include <optional>

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct NoteDragGesture {
  IndexSet strokes, images;
  QPointF from;                // where the last step left them
  QPointF start;               // the press
  std::optional<size_t> area;  // the area carried by its header
  bool byTape = false;
  LiningUp lining;
  void drag(CanvasModel& model, QPointF p, bool command);
  void release(CanvasModel& model);
};

}  // namespace canvas
