// Moving the picked things with the tweezers or the stencil tool: each drag step only shows them
// lifted at the offset; `endMove` puts them there as one undo step.
#include <algorithm>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasMove.h"

namespace canvas {

void CanvasModel::moveDrag(QPointF p, bool free) {
  if (!moveStart) return;
  QPointF d = p - *moveStart;
  auto [dx, dy] = lineUp(selectedStrokes, selectedImages_, free, d.x(), d.y());
  moveOffset = {dx, dy};
  layoutPlayer();
  layoutLivePages();
  display();
}

bool pressToMove(CanvasModel& model, QPointF p) {
  auto [strokes, images] = model.thingAt(p);
  bool picked =
      std::all_of(strokes.begin(), strokes.end(), [&](size_t i) { return model.selectedStrokes.count(i); }) &&
      std::all_of(images.begin(), images.end(), [&](size_t i) { return model.selectedImages().count(i); });
  if (!(picked && model.isOnPicked(p))) {
    model.putDown();
    auto units = model.pickUnits(strokes, images);
    if (units.first.empty() && units.second.empty()) return false;
    model.setSelection(units.first, units.second);
    model.playSound("tick", 0.4);
    if (model.onSound) model.onSound("tick");
  }
  model.carryAreaContents();
  model.moveStart = p;
  model.cursor = Cursor::closedHand;
  return true;
}

}  // namespace canvas
