#include "app/canvas/gestures/PanGesture.h"

#include "app/canvas/CanvasModel.h"

namespace canvas {

void PanGesture::drag(CanvasModel& model, QPointF to) {
  QPointF d = to - from;
  from = to;
  model.setView(true, model.zoom(), model.offset() + d);
}

}  // namespace canvas
