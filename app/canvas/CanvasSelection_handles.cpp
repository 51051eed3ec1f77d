// The handles of the picked things: sizing, turning and stretching, and ties that follow.
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/Turning.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

using sheets::Stroke;

namespace {

// Sizes, turns and stretches the picked things by handles around their box, and lets ties follow.
// Hit testing and drawing each work out the same places from the selection box, so their margins
// and the knob's distance must change together. A press opens the change and stores a gesture;
// later drag points go to that gesture. Scaling and turning work on copies, which replace the
// things on the sheet only when the turn succeeds, and ties are updated last so that they see the
// final places.
double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

std::optional<CanvasSelection::Handle> CanvasSelection::handleAt(QPointF p) const {
  if (pen_.tool != sheets::DrawingTool::lasso || !hasSelection()) return std::nullopt;
  QRectF box = selectionBox();
  if (box.isNull()) return std::nullopt;
  // Lengths divided by the zoom keep their size on screen: at zoom 2 the margin is 3 sheet units
  // and the reach 4, still 6 and 8 on screen.
  double m = 6 / zoom_, near = 8 / zoom_;
  box = box.adjusted(-m, -m, m, m);
  // y grows upward: the box's top edge is Qt's bottom().
  if (!pickedArea() && distance(p, {box.center().x(), box.bottom() + 22 / zoom_}) < near)
    return Handle{Handle::Kind::turn, {}};
  for (QPointF corner : {QPointF(box.left(), box.top()), QPointF(box.right(), box.top()),
                         QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom())})
    if (distance(p, corner) < near) return Handle{Handle::Kind::corner, corner};
  return std::nullopt;
}

void CanvasSelection::startHandleDrag(const Handle& handle, QPointF p) {
  QRectF box = selectionBox();
  QPointF c = box.center();
  // Opened before the gesture starts, so that all its drag steps fall after this point.
  beginChange();
  if (handle.kind == Handle::Kind::turn) {
    startGesture(HandleGesture{HandleGesture::Kind::turn, c, std::atan2(p.y() - c.y(), p.x() - c.x())});
  } else if (auto area = pickedArea()) {
    // The fixed point is the corner opposite the grabbed one, taken from the box without its
    // margin. For a box from (0, 0) to (100, 50), grabbing (-6, -6) holds (100, 50) still.
    startGesture(StretchGesture{*area,
                                {handle.at.x() < c.x() ? box.right() : box.left(),
                                 handle.at.y() < c.y() ? box.bottom() : box.top()}});
  } else {
    // The starting distance is kept at 1 or more, so a press on the centre never stores zero.
    startGesture(HandleGesture{HandleGesture::Kind::size, c, std::max(1.0, distance(c, p))});
  }
  cursor_ = Cursor::crosshair;
}

void CanvasSelection::dragHandle(QPointF p) {
  if (auto* handle = gestureAs<HandleGesture>()) handle->drag(model(), p);
  if (auto* stretch = gestureAs<StretchGesture>()) stretch->drag(model(), p);
}

void CanvasSelection::scaleAndTurn(QPointF centre, bool aroundBoxCentre, bool asStep, double scale,
                                   double turn) {
  QRectF box = selectionBox();
  if (box.isNull()) return;
  if (aroundBoxCentre) centre = box.center();
  std::vector<Stroke> strokes;
  std::vector<sheets::SheetImage> images;
  for (size_t i : selectedStrokes_)
    if (i < strokes_.size()) strokes.push_back(strokes_[i]);
  for (size_t i : selectedImages_)
    if (i < images_.size()) images.push_back(images_[i]);
  // The copies are turned first; when this fails the sheet is untouched and no undo step has been
  // opened.
  if (!Turning::turn(strokes, images, scale, turn, centre)) return;
  if (asStep) beginChange();
  // Relies on walking the picked set in the same order and with the same range check as the
  // copying above. With picks 2, 5 and 9 among seven strokes, 9 is skipped both times and the two
  // copies go back to 2 and 5.
  auto putBack = [](auto& all, const IndexSet& picked, auto& turned) {
    size_t k = 0;
    for (size_t i : picked)
      if (i < all.size()) all[i] = std::move(turned[k++]);
  };
  if (!strokes.empty()) changeStrokes([&](auto& all) { putBack(all, selectedStrokes_, strokes); });
  if (!images.empty()) changeImages([&](auto& all) { putBack(all, selectedImages_, images); });
  setDirty(true);
  updateTies();
  if (asStep) {
    model().playSound("tick", 0.5);
    if (hooks_.onHint)
      hooks_.onHint(turn != 0   ? "Turned · [ and ] turn · + − resize"
                    : scale > 1 ? "Bigger · + − resize · [ ] turn"
                                : "Smaller · + − resize · [ ] turn");
  }
  display();
}

void CanvasSelection::updateTies() {
  // Runs after every gesture: with no tie there is nothing to follow, and the arrays are left as
  // they are, so nothing the canvas keeps of them is thrown away.
  const std::vector<size_t>& places = model().marked();
  if (std::none_of(places.begin(), places.end(), [&](size_t i) { return strokes_[i].tie.has_value(); }))
    return;
  // Moves the ties in place and reports each changed stroke's index with its box from before the
  // move.
  auto changed = Ties::follow(strokes_, images_);
  model().stroked();
  if (changed.empty()) return;
  setDirty(true);
  // Joins the old and new boxes, because the place a tie has left needs repainting as well as the
  // one it reaches.
  QRectF region;
  for (const auto& [i, before] : changed) {
    QRectF after = i < strokes_.size() ? pickFrame(strokes_[i]).value_or(QRectF()) : QRectF();
    for (const QRectF& r : {before, after})
      if (!r.isNull()) region = region.isNull() ? r : region | r;
  }
  if (region.isNull() || region.isEmpty()) {
    display();
  } else if (model().cacheIsCurrent()) {
    if (auto rect = repaintCache(model(), region, nullptr)) model().displayIn(*rect);
  } else {
    redrawAll();
  }
  display();
}

void CanvasSelection::drawHandles(QPainter& painter) const {
  if (pen_.tool != sheets::DrawingTool::lasso || !hasSelection()) return;
  QRectF box = selectionBox();
  if (box.isNull()) return;
  double m = 6 / zoom_, side = 8 / zoom_;
  box = box.adjusted(-m, -m, m, m);
  QColor ink = QColor::fromRgbF(0.24f, 0.2f, 0.18f, 1);
  painter.save();
  painter.setPen(QPen(ink, 1.5 / zoom_));
  painter.setBrush(Qt::white);
  // A lone picked area can be stretched but not turned, so it gets no knob, just as the hit test
  // offers none.
  if (!pickedArea()) {
    QPointF knob(box.center().x(), box.bottom() + 22 / zoom_);
    painter.drawLine(QPointF(box.center().x(), box.bottom()), knob);
    painter.drawEllipse(knob, side / 2, side / 2);
  }
  for (QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
    painter.drawRect(QRectF(corner - QPointF(side / 2, side / 2), QSizeF(side, side)));
  painter.restore();
}

}  // namespace canvas
