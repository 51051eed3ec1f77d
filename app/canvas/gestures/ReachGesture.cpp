/*
 * Starts a gesture holding the things under the press with their groups; an empty press ends only
 * a gesture of this kind.
 */
#include "app/canvas/gestures/ReachGesture.h"

#include "app/canvas/CanvasModel.h"

namespace canvas {

void ReachGesture::press(CanvasModel& model, QPointF p) {
  auto things = model.withGroups(model.thingAt(p));
  if (!things.first.empty() || !things.second.empty())
    model.startGesture(ReachGesture{things});
  else if (model.gestureIs<ReachGesture>())
    model.endGesture();
}

}  // namespace canvas
