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
  // A press on a note's top band carries the note with its group, in a new undo step; none with
  // the pin tool.
  static bool pressTop(CanvasModel& model, QPointF p);
  // A press on an area's name carries the area's group and what lies in its areas; a double click
  // names it instead. None with the pin tool or ⇧.
  static bool pressAreaName(CanvasModel& model, QPointF p, const Pointer& event);
};

}  // namespace canvas
