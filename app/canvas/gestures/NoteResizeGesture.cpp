/*
 * Sets a note's size from the pointer while its first point stays put, and redraws the old and new
 * boxes together.
 */
#include "app/canvas/gestures/NoteResizeGesture.h"

#include <algorithm>

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

void NoteResizeGesture::drag(CanvasModel& model, QPointF p) {
  const auto& strokes = model.strokes();
  if (index >= strokes.size()) return;
  size_t i = index;
  if (!strokes[i].note || strokes[i].points.empty()) return;
  QRectF before = pickFrame(strokes[i]).value_or(QRectF());
  const auto a = strokes[i].points[0];
  model.changeStrokes([&](auto& all) {
    // The first point is the top left corner and y goes up: from (100, 500), a pointer at (300,
    // 450) gives a width of 200 and a height of 90 instead of 50.
    all[i].note->size = {std::max(p.x() - a.x, 110.0), std::max(a.y - p.y(), 90.0)};
  });
  model.setDirty(true);
  model.redrawBox(joinBoxes(before, pickFrame(model.strokes()[i]).value_or(QRectF())));
}

bool NoteResizeGesture::press(CanvasModel& model, QPointF p) {
  auto note = model.noteGripAt(p);
  if (!note) return false;
  model.startNoteResize(*note);
  return true;
}

}  // namespace canvas
