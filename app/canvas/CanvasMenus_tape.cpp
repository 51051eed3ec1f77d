// Pictures held by their tape and their resize corner: the press that takes one, the drag that
// moves or resizes it (lined up with what is in view), and the ⌘-press that drags it out.
#include <algorithm>

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

namespace {

// Left and top edges count as inside, right and bottom don't: from 0 to 10, x = 0 holds and x = 10
// does not. QRectF::contains would take both.
bool tapeHolds(const QRectF& r, QPointF p) {
  return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

// The margins match those of CanvasModel::drawnBox, so a redraw covers the same area around a
// picture in both places.
QRectF pickBox(const QRectF& frame) { return frame.adjusted(-12, -24, 12, 24); }

QRectF cornerRect(const QRectF& frame) { return {frame.right() - 14, frame.top() - 5, 19, 19}; }

}  // namespace

// True means the press is used up; false lets mouseDown pass it on to the tool in hand.
bool CanvasMenus::pressPictureTape(QPointF p, const Pointer& event) {
  auto hit = model().pictureAt(p);
  if (!hit) return false;
  size_t t = hit->index;
  if (event.command) {
    startGesture(GrabGesture{Grab::Kind::dragOut, t, {}, {}});
    return true;
  }
  QRectF frame = qrect(images_[t].frame);
  if (tapeHolds(tapeRect(frame), p)) {
    // A picture that moves together with other things is dragged with them as a note drag; one on
    // its own takes the simpler grab below.
    auto [strokes, images] = model().pickUnits({}, {t});
    beginChange();
    if (strokes.size() + images.size() >= 2) {
      model().raiseToTop(strokes, images);
      QRectF box;
      for (size_t i : images) box |= pickBox(qrect(images_[i].frame));
      for (size_t i : strokes)
        if (auto r = pickFrame(strokes_[i])) box |= *r;
      startGesture(NoteDragGesture{strokes, images, p, p, std::nullopt, true, {}});
      model().redrawBox(box);
      cursor_ = Cursor::closedHand;
      return true;
    }
    // The highest depth among everything else: with others at 3 and 7 the picture goes to 8, and
    // alone on the sheet it gets 1.
    std::optional<double> top;
    for (const Item& item : sheets::Layers::order(strokes_, images_))
      if (!(item.isImage() && item.index == t))
        top = std::max(top.value_or(model().depthOf(item)), model().depthOf(item));
    double z = top ? *top + 1 : 1;
    changeImages([&](auto& all) { all[t].z = z; });
    if (!ordering_) render_.underway.reset();
    layoutPlayer();
    layoutLivePages();
    // Keeps the distance from the frame's corner to the pointer, so the picture doesn't jump to
    // the pointer on the first move.
    startGesture(GrabGesture{Grab::Kind::move, t, p - frame.topLeft(), {}});
    model().redrawBox(pickBox(frame));
    cursor_ = Cursor::closedHand;
    return true;
  }
  if (tapeHolds(cornerRect(frame), p)) {
    beginChange();
    startGesture(GrabGesture{Grab::Kind::resize, t, {}, {}});
    model().redrawBox(pickBox(frame));
    return true;
  }
  return false;
}

std::pair<double, double> CanvasMenus::lineUp(LiningUp& lining, const IndexSet& strokes,
                                              const IndexSet& images, bool free, double dx, double dy) {
  auto& liningUp = lining.frames;
  auto& guideLines = lining.guides;
  if (!liningUp) {
    // Gathered on the first call and kept for the whole drag, so dx and dy must count from where
    // the drag began, not from the last step.
    QRectF visible =
        QRectF(sheetPoint(QPointF()), sheetPoint(QPointF(bounds_.width(), bounds_.height()))).normalized();
    QRectF box;
    for (size_t i : strokes)
      if (i < strokes_.size())
        if (auto r = canvas::bounds(strokes_[i])) box |= *r;
    for (size_t i : images)
      if (i < images_.size()) box |= qrect(images_[i].frame);
    liningUp = {box, Tidy::lineUpFrames(strokes, images, images_, strokes_, visible)};
  }
  if (free) {
    guideLines.clear();
    return {dx, dy};
  }
  // Dividing by the zoom keeps the pull at 6 points on screen: at zoom 2 it is 3 sheet units.
  auto snapped = Tidy::lineUp(liningUp->second, liningUp->first, QPointF(dx, dy), 6 / zoom_);
  guideLines = std::move(snapped.guides);
  return {snapped.offset.x(), snapped.offset.y()};
}

}  // namespace canvas
