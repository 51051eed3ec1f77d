// Carrying sticky notes by their tape, areas by their header (with what they hold) and grouped
// pictures by their tape, step by step on the sheet itself; and resizing a note by its grip.
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

QRectF CanvasSelection::carriedBox(const IndexSet& strokes, const IndexSet& images) const {
  QRectF box;
  for (size_t i : strokes)
    if (i < strokes_.size())
      if (auto f = pickFrame(strokes_[i])) box = joinBoxes(box, *f);
  for (size_t i : images)
    if (i < images_.size()) box = joinBoxes(box, qrect(images_[i].frame).adjusted(-12, -24, 12, 24));
  return box;
}

std::optional<size_t> CanvasSelection::noteGripAt(QPointF p) const {
  return model().topmostStroke([&](const sheets::Stroke& s) {
    if (!s.note) return false;
    auto box = noteFrame(s);
    if (!box) return false;
    double side = std::max(0.14 * box->width(), 26.0), g = 4 / zoom_;
    // y grows upwards: the note's bottom edge is its least y.
    QRectF grip(box->right() - side, box->top(), side, side);
    return grip.adjusted(-g, -g, g, g).contains(p);
  });
}

void CanvasSelection::startNoteResize(size_t index) {
  putDown();
  beginChange();
  startGesture(NoteResizeGesture{index});
  cursor_ = Cursor::crosshair;
}

}  // namespace canvas
