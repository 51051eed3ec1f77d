// What the canvas's context menu needs of the controller: the colour items' swatches and the
// tuck-away after something opened in another application.
#include <QPainter>

#include "app/canvas/CanvasView.h"
#include "app/look/Swatch.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/sheets/AttachedFiles.h"
#include "app/shell/ZazezController.h"

namespace shell {

void ZazezController::startCardMenu() {
  canvas_->drawSwatch = [](QPainter& p, const QRectF& box, const QColor& colour, bool chosen) {
    look::drawMenuSwatch(p, box, {colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()}, chosen);
  };
  canvasCommands().hooks().onOpenedOutside = [] {
    if (openedOutsideHook) openedOutsideHook();
  };
  // A kept file opened from a sheet goes to another application just as a link does.
  sheets::AttachedFiles::setOpenedElsewhere([] {
    if (openedOutsideHook) openedOutsideHook();
  });
}

}  // namespace shell
