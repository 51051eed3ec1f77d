/*
 * Turns the pointer's distance from the press into a lined-up offset, then lays out the viewers
 * and redraws for it; strokes and images are not changed here.
 */
#include "app/canvas/gestures/MoveGesture.h"

#include "app/canvas/CanvasModel.h"

namespace canvas {

void MoveGesture::drag(CanvasModel& model, QPointF p, bool free) {
  QPointF d = p - start;
  auto [dx, dy] = model.lineUp(lining, model.selectedStrokes(), model.selectedImages(), free, d.x(), d.y());
  follow(model, {dx, dy});
}

void MoveGesture::follow(CanvasModel& model, QPointF newOffset) {
  offset = newOffset;
  model.layoutPlayer();
  model.layoutLivePages();
  model.display();
}

}  // namespace canvas
