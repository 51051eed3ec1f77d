// What the pointer previews without a button held: the hover box and the cursor; and reaching
// through, where the reach key lets clicks go to the program behind except over things.
#include <algorithm>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

namespace {

// Lower edges in, upper edges out, as every rectangle test of the canvas.
bool reachHolds(const QRectF& r, QPointF p) {
  return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

}  // namespace

QRectF CanvasHover::viewRect(const QRectF& sheetRect) const {
  return {sheetRect.topLeft() * zoom_ + offset_, sheetRect.size() * zoom_};
}

Cursor CanvasHover::hoverCursor(QPointF p) const {
  using sheets::DrawingTool;
  if (pen_.tool == DrawingTool::pin && hooks_.optionDown && hooks_.optionDown())
    return model().pinToolOptionCursor(p);
  if (model().handleAt(p)) return Cursor::crosshair;
  if (!pen_.tool) return model().toolCursor();
  if (*pen_.tool != DrawingTool::pin) {
    if (model().noteTopAt(p)) return Cursor::openHand;
    if (*pen_.tool == DrawingTool::stencil && model().inkLineAt(p)) return Cursor::openHand;
    if (*pen_.tool == DrawingTool::lasso) {
      for (size_t k = strokes_.size(); k-- > 0;) {
        if (!strokes_[k].note) continue;
        auto frame = noteFrame(strokes_[k]);
        if (!frame) continue;
        double pad = 4 / zoom_, s = std::max(0.14 * frame->width(), 26.0) + pad;
        QRectF grip(frame->right() - s, frame->top() - pad, s + pad, s + pad);
        if (reachHolds(grip, p)) return Cursor::crosshair;
      }
      if (!hasSelection()) {
        auto [strokes, images] = model().thingAt(p, true);
        if (!strokes.empty() || !images.empty()) return Cursor::openHand;
      }
      if (model().isOnPicked(p)) return Cursor::openHand;
    }
  }
  auto picture = model().pictureAt(p);
  if (!picture) return model().toolCursor();
  QRectF frame = qrect(images_[picture->index].frame);
  if (reachHolds(tapeRect(frame), p)) return Cursor::openHand;
  if (reachHolds(QRectF(frame.right() - 14, frame.top() - 5, 19, 19), p)) return Cursor::crosshair;
  return model().toolCursor();
}

void CanvasHover::mouseMoved(QPointF viewPoint) {
  if (reaching_) return updateReach();
  if (hasKeyboard_ && (spaceHeld_ || handOut_)) {
    cursor_ = Cursor::openHand;
    return;
  }
  QPointF p = sheetPoint(viewPoint);
  model().updateHoverBox(p, false);
  model().pinPointerMoved(p);
  readVisitorNoteAt(p);
  cursor_ = hasKeyboard_ ? hoverCursor(p) : model().toolCursor();
}

// A visitor's note opens while the pointer is on its mark, 26 points on screen at any zoom.
void CanvasHover::readVisitorNoteAt(QPointF p) {
  std::optional<std::string> under;
  double side = 26 / zoom_, around = 3 / zoom_;
  for (auto note = model().visitorNotes_.rbegin(); note != model().visitorNotes_.rend(); ++note)
    if (QRectF(note->x - around, note->y - around, side + 2 * around, side + 2 * around).contains(p)) {
      under = note->id;
      break;
    }
  if (under == readingVisitorNote_) return;
  readingVisitorNote_ = std::move(under);
  display();
}

void CanvasHover::mouseExited() {
  model().updateHoverBox({}, true);
  model().updatePinHover({}, true);
}

// The panels change the window only when the setting differs.
void CanvasHover::setIgnoresMouse(bool ignores) {
  ignoringMouse_ = ignores;
  if (hooks_.onIgnoreMouse) hooks_.onIgnoreMouse(ignores);
}

bool CanvasHover::reachWanted() const {
  if (!pen_.tool || !isShown_) return false;
  return !reachKeyTold_ || reaching_ || (hooks_.reachKeyDown && hooks_.reachKeyDown());
}

void CanvasHover::watchReach() {
  bool watch = reachWanted();
  if (watch && !reachTimer_) {
    auto tick = std::make_shared<std::function<void()>>();
    // The poll dies with the model: a tick after that finds its step gone and touches nothing.
    *tick = [this, weak = std::weak_ptr<std::function<void()>>(tick)] {
      auto again = weak.lock();
      if (!again) return;
      reachTimer_ = 0;
      updateReach();
      if (reachTick_ != again) return;
      if (reachWanted())
        reachTimer_ = clock_.after(1.0 / 30, *again);
      else
        reachTick_.reset();
    };
    reachTick_ = tick;
    reachTimer_ = clock_.after(1.0 / 30, *tick);
  } else if (!watch) {
    if (reachTimer_) clock_.cancel(reachTimer_);
    reachTimer_ = 0;
    reachTick_.reset();
    if (reaching_) endReaching();
  }
}

void CanvasHover::updateReach() {
  if (!isShown_) return;
  bool held = hooks_.reachKeyDown && hooks_.reachKeyDown();
  if (held != reaching_) {
    if (!held) return endReaching();
    reaching_ = true;
    endTyping();
    if (dropOver_) {
      dropOver_ = false;
      display();
      if (hooks_.onStandingChanged) hooks_.onStandingChanged();
    }
    display();
    if (hooks_.onStandingChanged) hooks_.onStandingChanged();
  } else if (!held) {
    return;
  }
  if (draggingOut()) return;
  std::optional<QPointF> at = hooks_.pointerInView ? hooks_.pointerInView() : std::nullopt;
  std::pair<IndexSet, IndexSet> under;
  if (at) under = model().withGroups(model().thingAt(sheetPoint(*at), true));
  bool something = !under.first.empty() || !under.second.empty();
  std::optional<QRectF> box;
  if (something) {
    QRectF all;
    for (size_t i : under.first)
      all = all.isNull() ? thingBox(Item::stroke(i)) : all | thingBox(Item::stroke(i));
    for (size_t i : under.second)
      all = all.isNull() ? thingBox(Item::image(i)) : all | thingBox(Item::image(i));
    double pad = 4 / zoom_;
    box = all.adjusted(-pad, -pad, pad, pad);
  }
  if (!gestureIs<ReachGesture>()) setIgnoresMouse(!something);
  if (something) cursor_ = Cursor::openHand;
  if (box != hoverBox_) {
    if (hoverBox_) model().displayIn(viewRect(*hoverBox_).adjusted(-4, -4, 4, 4));
    if (box) model().displayIn(viewRect(*box).adjusted(-4, -4, 4, 4));
    hoverBox_ = box;
  }
}

void CanvasHover::endReaching() {
  bool was = reaching_;
  if (was) display();
  reaching_ = false;
  takeGesture<ReachGesture>();
  if (!draggingOut()) {
    setIgnoresMouse(!pen_.tool);
    if (hoverBox_) {
      QRectF old = *std::exchange(hoverBox_, std::nullopt);
      model().displayIn(viewRect(old).adjusted(-4, -4, 4, 4));
    }
    refreshCursor();
  }
  if (was && hooks_.onStandingChanged) hooks_.onStandingChanged();
}

void CanvasHover::endDragOut() {
  dragging_ = false;
  takeGesture<DragOutGesture>();
  setIgnoresMouse(!pen_.tool);
  if (reaching_) updateReach();
}

void CanvasHover::setDropOver(bool over) {
  if (over == dropOver_) return;
  dropOver_ = over;
  display();
  if (hooks_.onStandingChanged) hooks_.onStandingChanged();
}

}  // namespace canvas
