/*
 * Carries strokes and images by changing them on the sheet at each step, after the press has
 * opened the undo step and gathered what moves. `start` stays at the press while `from` advances
 * by what was really applied, so their difference is the shift so far and a step adds only what is
 * missing. The release turns the carried things into the selection, except after a drag by tape.
 */
#include "app/canvas/gestures/NoteDragGesture.h"

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/AreaDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

void NoteDragGesture::drag(CanvasModel& model, QPointF p, bool command) {
  const auto& strokes_ = model.strokes();
  const auto& images_ = model.images();
  QPointF total = p - start;
  QPointF applied = from - start;
  if (!lining.frames) {
    QRectF moving;
    for (size_t i : strokes)
      if (i < strokes_.size())
        if (auto f = pickFrame(strokes_[i])) moving = joinBoxes(moving, *f);
    for (size_t i : images)
      if (i < images_.size()) moving = joinBoxes(moving, qrect(images_[i].frame));
    // Taken back to where the things stood at the press, because `total` is measured from there
    // too; otherwise the shift already applied would count twice.
    moving.translate(-applied);
    QPointF a = model.sheetPoint({0, 0}),
            b = model.sheetPoint({model.bounds().width(), model.bounds().height()});
    lining.frames =
        std::pair(moving, Tidy::lineUpFrames(strokes, images, images_, strokes_, QRectF(a, b).normalized()));
  }
  QPointF use = total;
  lining.guides.clear();
  if (!command) {
    // The reach is divided by the zoom to stay equal on screen: 6 on the sheet at zoom 1, 3 at
    // zoom 2.
    auto snap = Tidy::lineUp(lining.frames->second, lining.frames->first, total, 6 / model.zoom());
    use = snap.offset;
    lining.guides = snap.guides;
  }
  // With the pointer 50 from the press, a snap to 48 and 45 already applied, the step is 3. `from`
  // then advances by 3, not to the pointer, so the snap's correction does not pile up.
  QPointF step = use - applied;
  // Measured before the change, so that the redraw covers the place left as well as the new one.
  QRectF before = model.carriedBox(strokes, images);
  model.changeStrokes([&](auto& all) {
    for (size_t i : strokes)
      if (i < all.size()) all[i].points.moveBy(step.x(), step.y());
  });
  model.changeImages([&](auto& all) {
    for (size_t i : images)
      if (i < all.size()) {
        all[i].frame.x += step.x();
        all[i].frame.y += step.y();
      }
  });
  model.layoutPlayer();
  model.layoutLivePages();
  from += step;
  model.setDirty(true);
  model.redrawBox(joinBoxes(before, model.carriedBox(strokes, images)));
  model.updateTies();
  model.display();
}

void NoteDragGesture::release(CanvasModel& model) {
  // A drag by tape leaves the typing, the tool and the selection as they are.
  if (byTape) {
    model.setCursor(Cursor::openHand);
    return;
  }
  model.endTyping();
  if (model.pen().tool != sheets::DrawingTool::lasso && model.hooks().onWantsTweezers)
    model.hooks().onWantsTweezers();
  if (area && *area < model.strokes().size()) {
    // The area's group alone stays picked, not what lies in it.
    auto units = model.pickUnits({*area}, {});
    model.setSelection(units.first, units.second);
    if (model.hooks().onHint)
      model.hooks().onHint(
          "Area picked up · drag its header to move it and what's in it · double-click to name it · "
          "Tab colour · Delete leaves what's in it");
  } else {
    model.setSelection(strokes, images);
    if (model.hooks().onHint)
      model.hooks().onHint(
          "Picked up · drag to move · Tab colour · + − resize · Delete removes · click elsewhere to put "
          "down");
  }
  model.setCursor(Cursor::openHand);
}

bool NoteDragGesture::pressTop(CanvasModel& model, QPointF p) {
  if (model.pen().tool == sheets::DrawingTool::pin) return false;
  auto note = model.noteTopAt(p);
  if (!note) return false;
  // The whole drag is one new undo step, and the note takes its group along.
  model.beginChange();
  auto [strokes, images] = model.pickUnits({*note}, {});
  model.startGesture(NoteDragGesture{strokes, images, p, p, std::nullopt, false, {}});
  model.setCursor(Cursor::closedHand);
  return true;
}

bool NoteDragGesture::pressAreaName(CanvasModel& model, QPointF p, const Pointer& event) {
  if (model.pen().tool == sheets::DrawingTool::pin || event.shift) return false;
  auto area = model.areaNameAt(p);
  if (!area) return false;
  // Opened before the click count is looked at, so naming and carrying both fall in the new undo
  // step.
  model.beginChange();
  if (event.clickCount >= 2) {
    model.putDown();
    model.nameArea(*area, p);
    return true;
  }
  // The area's group moves, and with each area in it what lies inside that area.
  auto [strokes, images] = model.pickUnits({*area}, {});
  // The loop runs over a copy because the inserts below grow `strokes`; areas added that way are
  // not searched in turn.
  auto unitStrokes = strokes;
  for (size_t i : unitStrokes)
    if (model.strokes()[i].area) {
      auto inside = areaContents(model.strokes(), model.images(), i);
      strokes.insert(inside.first.begin(), inside.first.end());
      images.insert(inside.second.begin(), inside.second.end());
    }
  model.startGesture(NoteDragGesture{strokes, images, p, p, *area, false, {}});
  model.setCursor(Cursor::closedHand);
  return true;
}

}  // namespace canvas
