// The view of a sheet as it opens: the one way the view transform changes, the box of
// everything on the sheet and fitting it into the canvas.
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "core/geometry/fit_view.h"

namespace canvas {

void CanvasViewing::fitEverything(bool hint) {
  QRectF box = everythingBounds();
  if (box.isNull() || !(box.width() > 0 || box.height() > 0)) {
    // Home on an empty sheet says nothing.
    setView(false, 1, QPointF());
    return;
  }
  if (bounds_.isEmpty()) return;
  // Never past 100%: a lone small thing is centred at its own size, not blown up.
  auto fit = core::geometry::fit_view({box.x(), box.y(), box.width(), box.height()},
                                      {0, 0, bounds_.width(), bounds_.height()}, 0.9, 0.1, 1.0);
  setView(hint, fit.zoom, QPointF(fit.x, fit.y));
}

void CanvasViewing::fitOnOpen() {
  QRectF box = everythingBounds();
  if (box.isNull() || bounds_.isEmpty() || QRectF(QPointF(), bounds_).contains(box)) {
    setView(false, 1, QPointF());
    return;
  }
  fitEverything(false);
  // Halves away from zero: a fitted 0.625 shows as 63%.
  if (hooks_.onHint)
    hooks_.onHint("Zoomed to fit this screen · " +
                  std::to_string(static_cast<long>(std::round(zoom_ * 100))) + "% · ⌘0 home");
}

}  // namespace canvas
