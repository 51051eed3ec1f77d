// The tweezers' press that starts moving the picked things (gestures/MoveGesture.h).
#include <algorithm>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasMove.h"

namespace canvas {

bool pressToMove(CanvasModel& model, QPointF p) {
  auto [strokes, images] = model.thingAt(p);
  // On bare sheet both lists are empty and all_of answers true, so isOnPicked alone decides
  // whether the press still holds the selection.
  bool picked =
      std::all_of(strokes.begin(), strokes.end(),
                  [&](size_t i) { return model.selectedStrokes().count(i); }) &&
      std::all_of(images.begin(), images.end(), [&](size_t i) { return model.selectedImages().count(i); });
  if (!(picked && model.isOnPicked(p))) {
    // The old selection is dropped before the new one is sought, so a press on nothing returns
    // false with nothing picked.
    model.putDown();
    auto units = model.pickUnits(strokes, images);
    if (units.first.empty() && units.second.empty()) return false;
    model.setSelection(units.first, units.second);
    model.playSound("tick", 0.4);
  }
  auto carried = model.carryAreaContents();
  model.startGesture(MoveGesture{p, {}, std::move(carried), {}});
  model.setCursor(Cursor::closedHand);
  return true;
}

}  // namespace canvas
