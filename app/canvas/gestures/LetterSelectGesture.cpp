/*
 * Starts a letter selection when the press falls inside the box of the words being typed, widened
 * by 4 on each side, and otherwise leaves the press to others.
 */
#include "app/canvas/gestures/LetterSelectGesture.h"

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

bool LetterSelectGesture::press(CanvasModel& model, QPointF p, const Pointer& event) {
  const auto& typing = model.typing();
  if (!typing || typing->kind != Typing::Kind::text || typing->index >= model.strokes().size()) return false;
  auto f = frame(model.strokes()[typing->index]);
  if (!f || !f->adjusted(-4, -4, 4, 4).contains(p)) return false;
  model.startLetterSelection(p, event);
  return true;
}

}  // namespace canvas
