/*
 * Takes any label gesture out of the model before starting this one, which carries it along.
 */
#include "app/canvas/gestures/FocusGesture.h"

#include "app/canvas/CanvasModel.h"

namespace canvas {

void FocusGesture::press(CanvasModel& model) {
  model.startGesture(FocusGesture{model.takeGesture<ThreadLabelGesture>()});
  if (model.hooks().onWantsKeyboard) model.hooks().onWantsKeyboard();
}

}  // namespace canvas
