/*
 * Collects the points of a loop and draws them as an outline once there are two. A press is first
 * offered to the gestures that take hold of a thing, one after another, and the first to accept
 * ends the search; a loop is left to begin only when all decline.
 */
#include "app/canvas/gestures/LassoGesture.h"

#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasMove.h"
#include "app/canvas/Overlays.h"

namespace canvas {

void LassoGesture::drag(CanvasModel& model, QPointF p) {
  // Distance counts from the last kept point, so slow movement adds up: from (0, 0), a move to (1,
  // 1) is about 1.4 and dropped, one to (3, 0) is kept.
  if (!points.empty() && !(std::hypot(p.x() - points.back().x(), p.y() - points.back().y()) > 2)) return;
  points.push_back(p);
  model.display();
}

void LassoGesture::draw(QPainter& painter, double zoom) const {
  if (points.size() >= 2) strokeOutline(painter, points, true, zoom);
}

namespace {

// A double click goes into a group, opens a picture that has something to open, or edits typed
// words, in that order; false when it does none.
bool openOnDoubleClick(CanvasModel& model, QPointF p) {
  auto [strokes, images] = model.thingAt(p);
  if (!strokes.empty() && model.stepIntoGroup(Item::stroke(*strokes.begin()))) return true;
  if (strokes.empty() && !images.empty()) {
    size_t i = *images.begin();
    if (model.stepIntoGroup(Item::image(i))) return true;
    const auto& pictures = model.images();
    if (i < pictures.size() && (pictures[i].file || pictures[i].link || model.openHereTitle(i))) {
      model.openThing(i, false);
      return true;
    }
  }
  // Also reached when a stroke or picture was hit but had nothing to open.
  auto words = model.typedWordsAt(p);
  if (!words) return false;
  model.putDown();
  model.beginChange();
  model.editTypedWords(*words, p);
  return true;
}

}  // namespace

bool LassoGesture::pressOnThings(CanvasModel& model, QPointF p, const Pointer& event) {
  // Handles come first, so a press on one never reaches the things beneath it.
  if (HandleGesture::press(model, p)) return true;
  model.updateHoverBox(p, true);
  return NoteResizeGesture::press(model, p) || PinPullGesture::press(model, p) ||
         (event.clickCount >= 2 && openOnDoubleClick(model, p)) ||
         CommandPressGesture::press(model, p, event) || pressToMove(model, p);
}

}  // namespace canvas
