// A line of the pencil, gel pen or highlighter under way: drawn live, snapped to a clean shape
// when held still (CanvasModel::snapHeldStroke), and continued in a new colour when the colour changes
// mid-line (the parts are grouped at the release). A lone dot starts typing, or edits the words it lands on.
#pragma once

#include <QColor>
#include <vector>

#include "app/canvas/gestures/GestureKit.h"
#include "app/sheets/Sheet.h"

namespace canvas {

struct InkGesture {
  sheets::Stroke stroke;
  bool snapped = false;
  double wobbleSeed = 0;
  bool continuedLine = false;         // the line goes on from a part put down in another colour
  std::vector<size_t> lineInColours;  // the parts put down so far
  static void press(CanvasModel& model, QPointF p);
  void drag(CanvasModel& model, QPointF p, double timestamp);
  void release(CanvasModel& model);
  // Ends the part so far in its colour and goes on in `colour`.
  void continueInColour(CanvasModel& model, const QColor& colour);
  void draw(CanvasModel& model, QPainter& painter) const;
};

}  // namespace canvas
