// Moving the picked things with the tweezers, the stencil tool or a viewer's frame: each step only
// shows them lifted at `offset`, lined up with the things in view unless ⌘ is held; the release
// puts them there as one undo step. What picked areas carried along is put down after.
#pragma once

#include <optional>
#include <utility>

#include "app/canvas/gestures/GestureKit.h"

namespace canvas {

struct MoveGesture {
  QPointF start;
  QPointF offset;
  std::optional<std::pair<IndexSet, IndexSet>> carried;  // picked for the move by the areas alone
  LiningUp lining;
  void drag(CanvasModel& model, QPointF p, bool free);
  // Lays out the viewers over moved cards for the offset.
  void follow(CanvasModel& model, QPointF newOffset);
};

}  // namespace canvas
