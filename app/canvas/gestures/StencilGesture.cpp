/*
 * Passes itself to the model's `stencilDrag` with the pointer and modifiers, and paints the parts
 * held in `shape` in order.
 */
#include "app/canvas/gestures/StencilGesture.h"

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/StrokeDrawing.h"

namespace canvas {

void StencilGesture::drag(CanvasModel& model, QPointF p, bool even, bool fromCenter, double t) {
  model.stencilDrag(*this, p, t, even, fromCenter);
}

void StencilGesture::draw(QPainter& painter) const {
  for (const auto& part : shape) drawStroke(painter, part, 1);
}

}  // namespace canvas
