// Carrying sticky notes by their tape, areas by their header (with what they hold) and grouped
// pictures by their tape, step by step on the sheet itself; and resizing a note by its grip.
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/StrokeGeometry.h"

namespace canvas {

// Indices past the end are skipped. Pictures get a margin of 12 at the sides and 24 above and
// below, so a redraw reaches beyond their frames.
QRectF CanvasModel::carriedBox(const IndexSet& strokes, const IndexSet& images) const {
  QRectF box;
  for (size_t i : strokes)
    if (i < strokes_.size())
      if (auto f = pickFrame(strokes_[i])) box = joinBoxes(box, *f);
  for (size_t i : images)
    if (i < images_.size()) box = joinBoxes(box, qrect(images_[i].frame).adjusted(-12, -24, 12, 24));
  return box;
}

void CanvasModel::dragNote(QPointF p, bool command) {
  if (!draggingNote || !noteDragStart) return;
  QPointF total = p - *noteDragStart;
  // What earlier steps have already moved. If the pointer is 50 from the start and 30 is applied,
  // this call moves the rest, 20.
  QPointF applied = draggingNote->from - *noteDragStart;
  if (!liningUp) {
    QRectF moving;
    for (size_t i : draggingNote->strokes)
      if (i < strokes_.size())
        if (auto f = pickFrame(strokes_[i])) moving = joinBoxes(moving, *f);
    for (size_t i : draggingNote->images)
      if (i < images_.size()) moving = joinBoxes(moving, qrect(images_[i].frame));
    // Worked out once per drag and shifted back to where the things started, because lineUp is
    // given the total offset and not the step.
    moving.translate(-applied);
    QPointF a = sheetPoint({0, 0}), b = sheetPoint({bounds.width(), bounds.height()});
    liningUp = std::pair(moving, Tidy::lineUpFrames(draggingNote->strokes, draggingNote->images, images_,
                                                    strokes_, QRectF(a, b).normalized()));
  }
  QPointF use = total;
  guideLines.clear();
  // With command held nothing snaps, and the guides cleared above stay away.
  if (!command) {
    auto snap = Tidy::lineUp(liningUp->second, liningUp->first, total, 6 / zoom);
    use = snap.offset;
    guideLines = snap.guides;
  }
  QPointF step = use - applied;
  // Must be taken before the points change, or the redraw would miss the place being left.
  QRectF before = carriedBox(draggingNote->strokes, draggingNote->images);
  changeStrokes([&](auto& all) {
    for (size_t i : draggingNote->strokes)
      if (i < all.size())
        for (auto& q : all[i].points) {
          q.x += step.x();
          q.y += step.y();
        }
  });
  changeImages([&](auto& all) {
    for (size_t i : draggingNote->images)
      if (i < all.size()) {
        all[i].frame.x += step.x();
        all[i].frame.y += step.y();
      }
  });
  layoutPlayer();
  layoutLivePages();
  // Advances by the step taken, not to the pointer. If 50 snapped to 48, the missing 2 is still
  // counted on the next move.
  draggingNote->from += step;
  setDirty(true);
  redrawBox(joinBoxes(before, carriedBox(draggingNote->strokes, draggingNote->images)));
  updateTies();
  display();
}

std::optional<size_t> CanvasModel::noteGripAt(QPointF p) const {
  auto order = sheets::Layers::order(strokes_, images_);
  // Goes through the layer order from its end, so of overlapping grips the later in order wins.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (it->isImage()) continue;
    const auto& s = strokes_[it->index];
    if (!s.note) continue;
    auto box = noteFrame(s);
    if (!box) continue;
    // The grip is 14% of the width but at least 26: a note 200 wide has 28, one 100 wide has 26.
    // The slack g stays constant on screen.
    double side = std::max(0.14 * box->width(), 26.0), g = 4 / zoom;
    // y grows upwards: the note's bottom edge is its least y.
    QRectF grip(box->right() - side, box->top(), side, side);
    if (grip.adjusted(-g, -g, g, g).contains(p)) return it->index;
  }
  return std::nullopt;
}

void CanvasModel::startNoteResize(size_t index) {
  putDown();
  beginChange();
  resizingNote = index;
  cursor = Cursor::crosshair;
}

void CanvasModel::resizeNote(QPointF p) {
  if (!resizingNote || *resizingNote >= strokes_.size()) return;
  size_t i = *resizingNote;
  if (!strokes_[i].note || strokes_[i].points.empty()) return;
  QRectF before = pickFrame(strokes_[i]).value_or(QRectF());
  const auto& a = strokes_[i].points[0];
  changeStrokes([&](auto& all) {
    // The note's first point stays fixed as its top left corner, and height is measured downwards.
    // With it at (100, 300) and the pointer at (150, 100), the size is 110 by 200, the width held
    // at its least.
    all[i].note->size = {std::max(p.x() - a.x, 110.0), std::max(a.y - p.y(), 90.0)};
  });
  setDirty(true);
  // Joined with the earlier box so that a shrinking note leaves no trace of its old edge.
  redrawBox(joinBoxes(before, pickFrame(strokes_[i]).value_or(QRectF())));
}

}  // namespace canvas
