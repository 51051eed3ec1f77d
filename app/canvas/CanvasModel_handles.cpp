// The handles of the picked things: sizing, turning and stretching, and ties that follow.
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/StrokeGeometry.h"

namespace canvas {

using sheets::Stroke;

namespace {

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// about + R(turn) · (q − about) · scale
struct Turner {
  // Scales first, then turns, both about the same point. With about (10, 10), scale 2 and a
  // quarter turn, (13, 10) becomes the offset (6, 0), then (0, 6), and lands on (10, 16).
  QPointF about;
  double scale, cos, sin;
  QPointF operator()(QPointF q) const {
    double dx = (q.x() - about.x()) * scale, dy = (q.y() - about.y()) * scale;
    return {about.x() + cos * dx - sin * dy, about.y() + sin * dx + cos * dy};
  }
};

// The angle must be the one behind the turner's cos and sin. It comes separately because it is
// added to the stored angle, which cos and sin alone could not carry past a full turn.
void turnStroke(Stroke& s, const Turner& turn, double angle) {
  if (s.points.empty()) return;
  bool upright = s.text || s.note || s.area;
  if (!upright) {
    // Ink, shapes and stickers turn point by point.
    for (auto& p : s.points) {
      QPointF q = turn({p.x, p.y});
      p = {q.x(), q.y()};
    }
    // A missing size counts as 1, so after any turn or resize the stroke carries a size of its
    // own.
    s.size = s.size.value_or(1) * turn.scale;
    if (s.sticker) s.angle = s.angle.value_or(0) + angle;
    return;
  }
  // Words, notes and areas stay upright: their middle turns, the rest only scales.
  QPointF first = qpoint(s.points.front());
  QPointF middle = frame(s).value_or(QRectF(first, QSizeF())).center();
  // The first point keeps its unturned offset from the middle, only scaled. For a quarter turn
  // about (0, 0) at scale 1, with first (0, 0) and middle (50, -20), the middle goes to (20, 50)
  // and the point to (-30, 70).
  QPointF moved = turn(middle) + (first - middle) * turn.scale;
  s.points = {{moved.x(), moved.y()}};
  if (s.text && !s.area && !s.note) {
    s.fontSize = s.fontSize.value_or(28) * turn.scale;
    // The wrap width grows with the font, so the lines keep roughly the same breaks.
    if (s.wrap) *s.wrap *= turn.scale;
  } else if (s.note) {
    s.fontSize = s.fontSize.value_or(20) * turn.scale;
    s.note->size.w *= turn.scale;
    s.note->size.h *= turn.scale;
    // Unlike words and areas, a note also adds the turn to its stored angle.
    s.angle = s.angle.value_or(0) + angle;
  } else if (s.area) {
    s.area->size.w *= turn.scale;
    s.area->size.h *= turn.scale;
  }
}

}  // namespace

std::optional<CanvasModel::Handle> CanvasModel::handleAt(QPointF p) const {
  if (tool != sheets::DrawingTool::lasso || !hasSelection()) return std::nullopt;
  QRectF box = selectionBox();
  if (box.isNull()) return std::nullopt;
  // Screen sizes divided by the zoom give sheet units: at zoom 2 the reach of 8 is 4 on the sheet.
  // The margin and the knob's distance must match drawHandles, or presses miss what is drawn.
  double m = 6 / zoom, near = 8 / zoom;
  box = box.adjusted(-m, -m, m, m);
  // y grows upward: the box's top edge is Qt's bottom().
  if (!pickedArea() && distance(p, {box.center().x(), box.bottom() + 22 / zoom}) < near)
    return Handle{Handle::Kind::turn, {}};
  for (QPointF corner : {QPointF(box.left(), box.top()), QPointF(box.right(), box.top()),
                         QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom())})
    if (distance(p, corner) < near) return Handle{Handle::Kind::corner, corner};
  return std::nullopt;
}

// Opens the change once for the whole drag; dragHandle then calls scaleAndTurn with asStep false,
// so its moves don't open more.
void CanvasModel::startHandleDrag(const Handle& handle, QPointF p) {
  QRectF box = selectionBox();
  QPointF c = box.center();
  beginChange();
  HandleDrag drag;
  // The centre is fixed here, because the box of turned things can change shape during the drag
  // and its own centre would drift.
  drag.center = c;
  if (handle.kind == Handle::Kind::turn) {
    drag.kind = HandleDrag::Kind::turn;
    drag.last = std::atan2(p.y() - c.y(), p.x() - c.x());
    handleDrag = drag;
  } else if (auto area = pickedArea()) {
    drag.kind = HandleDrag::Kind::stretch;
    drag.index = *area;
    // The corner opposite the grabbed one stays put. For a box from (0, 0) to (200, 100) grabbed
    // near (0, 0), the anchor is (200, 100).
    drag.anchor = {handle.at.x() < c.x() ? box.right() : box.left(),
                   handle.at.y() < c.y() ? box.bottom() : box.top()};
    handleDrag = drag;
  } else {
    drag.kind = HandleDrag::Kind::size;
    // At least 1, since dragHandle divides by it.
    drag.last = std::max(1.0, distance(c, p));
    handleDrag = drag;
  }
  cursor = Cursor::crosshair;
}

void CanvasModel::dragHandle(QPointF p) {
  if (!handleDrag) return;
  HandleDrag& drag = *handleDrag;
  QPointF c = drag.center;
  switch (drag.kind) {
    case HandleDrag::Kind::turn: {
      double a = std::atan2(p.y() - c.y(), p.x() - c.x());
      // Where atan2 wraps, going from 3.1 to -3.1 gives about -6.2 instead of 0.08. The two differ
      // by a full turn, so the things land in the same place.
      double by = a - drag.last;
      drag.last = a;
      scaleAndTurn(c, false, false, 1, by);
      break;
    }
    case HandleDrag::Kind::size: {
      double d = std::max(1.0, distance(p, c));
      QRectF box = selectionBox();
      double m = std::max(box.width(), box.height());
      // The floor keeps the larger side at 12 or more.
      double floor = m <= 1 ? 12 : 12 / m;
      double factor = std::max(d / drag.last, floor);
      // Follows the scale really applied, not the pointer. With a larger side of 48 the floor is
      // 0.25: going from distance 100 to 10 shrinks to 12 and leaves 25 here, so returning to 50
      // gives factor 2 and a side of 24, half the start as expected.
      drag.last *= factor;
      scaleAndTurn(c, false, false, factor, 0);
      break;
    }
    case HandleDrag::Kind::stretch: {
      QPointF a = drag.anchor;
      double w = std::max(120.0, std::abs(p.x() - a.x())), h = std::max(90.0, std::abs(p.y() - a.y()));
      // An area's point is its corner with least x and greatest y. With the anchor at (200, 100)
      // and the pointer at (150, 50), the least size 120 by 90 applies and the corner is (80,
      // 100).
      sheets::Point corner{p.x() < a.x() ? a.x() - w : a.x(), p.y() > a.y() ? a.y() + h : a.y()};
      size_t i = drag.index;
      if (i >= strokes_.size()) return;
      changeStrokes([&](auto& all) {
        all[i].points = {corner};
        if (all[i].area) all[i].area->size = {w, h};
      });
      setDirty(true);
      display();
      break;
    }
  }
}

void CanvasModel::scaleAndTurn(QPointF centre, bool aroundBoxCentre, bool asStep, double scale, double turn) {
  QRectF box = selectionBox();
  if (box.isNull()) return;
  if (aroundBoxCentre) centre = box.center();
  // Comes after the box check, so a call with nothing to change opens no change.
  if (asStep) beginChange();
  Turner turner{centre, scale, std::cos(turn), std::sin(turn)};
  if (!selectedStrokes.empty())
    changeStrokes([&](auto& all) {
      for (size_t i : selectedStrokes)
        if (i < all.size()) turnStroke(all[i], turner, turn);
    });
  if (!selectedImages_.empty())
    changeImages([&](auto& all) {
      for (size_t i : selectedImages_) {
        if (i >= all.size()) continue;
        auto& f = all[i].frame;
        // Pictures move by their middle and scale, but their frames stay level. The new size must
        // be set before x and y, which are worked back from it.
        QPointF middle = turner({f.x + f.w / 2, f.y + f.h / 2});
        f.w *= scale;
        f.h *= scale;
        f.x = middle.x() - f.w / 2;
        f.y = middle.y() - f.h / 2;
      }
    });
  setDirty(true);
  // Ties are followed only once strokes and pictures have their new places.
  updateTies();
  if (asStep) {
    playSound("tick", 0.5);
    if (onHint)
      onHint(turn != 0   ? "Turned · [ and ] turn · + − resize"
             : scale > 1 ? "Bigger · + − resize · [ ] turn"
                         : "Smaller · + − resize · [ ] turn");
  }
  display();
}

void CanvasModel::updateTies() {
  auto changed = Ties::follow(strokes_, images_);
  stroked();
  if (changed.empty()) return;
  setDirty(true);
  QRectF region;
  for (const auto& [i, before] : changed) {
    // Both the old and the new box of each changed stroke go into the region, so the repaint also
    // clears the place it left.
    QRectF after = i < strokes_.size() ? pickFrame(strokes_[i]).value_or(QRectF()) : QRectF();
    for (const QRectF& r : {before, after})
      if (!r.isNull()) region = region.isNull() ? r : region | r;
  }
  if (region.isNull() || region.isEmpty()) {
    display();
  } else if (cacheIsCurrent()) {
    // A partial repaint is only good on a current cache; otherwise everything is drawn again.
    if (auto rect = repaintCache(*this, region, nullptr)) displayIn(*rect);
  } else {
    redrawAll();
  }
  display();
}

void CanvasModel::drawHandles(QPainter& painter) const {
  if (tool != sheets::DrawingTool::lasso || !hasSelection()) return;
  QRectF box = selectionBox();
  if (box.isNull()) return;
  double m = 6 / zoom, side = 8 / zoom;
  box = box.adjusted(-m, -m, m, m);
  QColor ink = QColor::fromRgbF(0.24f, 0.2f, 0.18f, 1);
  painter.save();
  painter.setPen(QPen(ink, 1.5 / zoom));
  painter.setBrush(Qt::white);
  if (!pickedArea()) {
    // The same spot that handleAt tests; the knob's radius is 4 on screen while the reach is 8, so
    // a near miss still grabs it.
    QPointF knob(box.center().x(), box.bottom() + 22 / zoom);
    painter.drawLine(QPointF(box.center().x(), box.bottom()), knob);
    painter.drawEllipse(knob, side / 2, side / 2);
  }
  for (QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
    painter.drawRect(QRectF(corner - QPointF(side / 2, side / 2), QSizeF(side, side)));
  painter.restore();
}

}  // namespace canvas
