// The view of a sheet as it opens: the one way the view transform changes, the box of
// everything on the sheet and fitting it into the canvas.
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/StrokeGeometry.h"
#include "core/geometry/fit_view.h"

namespace canvas {

void CanvasModel::setView(bool hint, double newZoom, QPointF newOffset) {
  bool zoomed = std::abs(newZoom - zoom) > 0.0001;
  if (zoomed) zoomingOut = newZoom < zoom;
  zoom = newZoom;
  offset = newOffset;
  viewMoved();
  if (zoomed && onZoomChanged) onZoomChanged(zoom);
  if (onViewChanged) onViewChanged(zoom, offset);
  if (!zoomed) return;
  cursor = toolCursor();
  if (hint && onHint)
    onHint(std::to_string(static_cast<long>(std::round(zoom * 100))) +
           "% · ⌘+ ⌘− zoom · ⌘0 home · ⌘1 fit everything");
}

QRectF CanvasModel::everythingBounds() const {
  QRectF box;
  for (const auto& stroke : strokes_)
    if (auto b = canvas::bounds(stroke)) box = box.isNull() ? *b : box.united(*b);
  for (const auto& image : images_) {
    QRectF frame = qrect(image.frame).adjusted(-5, -5, 5, 5);
    box = box.isNull() ? frame : box.united(frame);
  }
  return box;
}

void CanvasModel::fitEverything(bool hint) {
  QRectF box = everythingBounds();
  if (box.isNull() || bounds.isEmpty()) {
    setView(hint, 1, QPointF());
    return;
  }
  auto fit = core::geometry::fit_view({box.x(), box.y(), box.width(), box.height()},
                                      {0, 0, bounds.width(), bounds.height()}, 0.9, 0.1, 4.0);
  setView(hint, fit.zoom, QPointF(fit.x, fit.y));
}

void CanvasModel::fitOnOpen() {
  QRectF box = everythingBounds();
  if (box.isNull() || bounds.isEmpty() || QRectF(QPointF(), bounds).contains(box)) {
    setView(false, 1, QPointF());
    return;
  }
  fitEverything(false);
  // Halves away from zero: a fitted 0.625 shows as 63%.
  if (onHint)
    onHint("Zoomed to fit this screen · " + std::to_string(static_cast<long>(std::round(zoom * 100))) +
           "% · ⌘0 home");
}

}  // namespace canvas
