/*
 * Gathers the pointer's points into one live stroke that stays outside the model's strokes until
 * the release or a change of colour adds it. A colour change closes the part drawn so far and
 * starts the next at its last point; the indices of the added parts wait in `lineInColours`, and
 * the release groups them. A single point from a pen counts as a click, which edits the words
 * under it or sets a caret.
 */
#include "app/canvas/gestures/InkGesture.h"

#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

using sheets::Stroke;

void InkGesture::press(CanvasModel& model, QPointF p) {
  InkGesture ink;
  ink.stroke.tool = *model.pen().tool;
  ink.stroke.color = rgbaOf(model.pen().color);
  ink.stroke.points = {{p.x(), p.y()}};
  ink.stroke.size = model.pen().inkSize;
  ink.stroke.key = sheets::Uuid::random();
  ink.wobbleSeed = model.randomIn(0, 100);
  model.startGesture(std::move(ink));
  // Only the dot shows: a whole frame here, at every press, cost more than the line's moves.
  displayLiveInkTail(model);
}

void InkGesture::drag(CanvasModel& model, QPointF p, double timestamp) {
  if (snapped || stroke.points.empty()) return;
  const auto& last = stroke.points.back();
  double d = std::hypot(p.x() - last.x, p.y() - last.y);
  // Measured from the last point kept, so slow moves add up: two steps of 0.4 store one point at
  // 0.8.
  if (!(d > 0.7)) return;
  stroke.points.push_back({p.x(), p.y()});
  model.playRub(d, timestamp);
  model.restartSnapTimer();
  displayLiveInkTail(model);
}

void InkGesture::release(CanvasModel& model) {
  // The new colour was never drawn with, so its lone starting point is dropped and just the
  // earlier parts are grouped.
  if (continuedLine && stroke.points.size() <= 1) {
    model.groupLineInColours(std::move(lineInColours));
    // The grouping is saved even when nothing follows.
    model.setDirty(true);
    model.display();
    return;
  }
  model.beginChange();
  // Asked before the move below, after which `stroke` must not be read; from then on the line is
  // reached through `index`.
  bool dot = stroke.points.size() == 1 && sheets::isPen(stroke.tool);
  size_t index = model.strokes().size();
  model.addStroke(std::move(stroke));
  if (model.strokes()[index].points.size() >= 2) model.autoGroup(index);
  if (!lineInColours.empty()) {
    lineInColours.push_back(index);
    model.groupLineInColours(std::move(lineInColours));
  }
  model.setDirty(true);
  bool copied = model.cacheIsCurrent();
  if (model.renderCache().cache) model.addToCache({index});
  // Only the line's own box changes on screen when it moves from its bitmap onto the cache.
  QRectF line = model.drawnBox(Item::stroke(index)).adjusted(-2, -2, 2, 2);
  if (dot) {
    QPointF at = qpoint(model.strokes()[index].points[0]);
    if (auto words = model.typedWordsAt(at)) {
      // The click only pointed at words, so the dot just added, still the last stroke, goes again.
      model.changeStrokes([&](auto& all) { all.pop_back(); });
      model.editTypedWords(*words, at);
    } else {
      model.setTyping(Typing::atCaret(index));
      model.typingChanged();
    }
  }
  if (copied && !dot && !line.isEmpty())
    model.displayIn(QRectF(model.offset() + line.topLeft() * model.zoom(), line.size() * model.zoom()));
  else
    model.display();
}

void InkGesture::continueInColour(CanvasModel& model, const QColor& colour) {
  model.placeColor(colour);
  if (stroke.color == rgbaOf(colour)) return;
  Stroke part = stroke;
  // A lone point makes no part; the next stroke takes it over in the new colour.
  if (part.points.size() >= 2) {
    model.beginChange();
    size_t index = model.strokes().size();
    model.addStroke(part);
    model.autoGroup(index);
    lineInColours.push_back(index);
    model.setDirty(true);
    model.addToCache({index});
  }
  Stroke next;
  next.tool = part.tool;
  next.size = part.size;
  next.color = rgbaOf(colour);
  next.key = sheets::Uuid::random();
  next.points = {part.points.back()};
  stroke = std::move(next);
  continuedLine = true;
  model.display();
}

void InkGesture::draw(CanvasModel& model, QPainter& painter) const { drawLiveInk(model, painter, stroke); }

}  // namespace canvas
