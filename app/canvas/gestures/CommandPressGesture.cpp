/*
 * Chooses which gesture a press with ⌘ or ⇧ starts, and turns a ⌘-press into a drag off the sheet
 * once it has gone far enough.
 */
#include "app/canvas/gestures/CommandPressGesture.h"

#include <cmath>

#include "app/canvas/CanvasModel.h"

namespace canvas {

void CommandPressGesture::drag(CanvasModel& model, const Pointer& event) {
  QPointF d = model.sheetPoint(event.at) - at;
  // The distance is in sheet points: at zoom 2 the limit is 2.
  if (!(std::hypot(d.x(), d.y()) > 4 / model.zoom())) return;
  // Copied first, since endGesture ends the gesture this method is running on.
  auto things = hit;
  model.endGesture();
  model.display();
  model.dragOut(things);
}

bool CommandPressGesture::press(CanvasModel& model, QPointF p, const Pointer& event) {
  if (!event.shift && !event.command) return false;
  auto hit = event.command ? model.thingAt(p) : std::pair<IndexSet, IndexSet>();
  if (!hit.first.empty() || !hit.second.empty())
    model.startGesture(CommandPressGesture{hit, p, event.shift});
  else
    model.startGesture(LassoGesture{{p}, event.shift, event.command});
  model.display();
  return true;
}

}  // namespace canvas
