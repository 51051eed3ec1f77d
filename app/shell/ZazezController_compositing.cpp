// The sheet on a desktop without a compositing manager, where its see-through pixels would show
// black: it shows the desktop as it was when the panel opened, and says once what would change.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "app/canvas/CanvasView.h"
#include "app/platform/Desktop.h"
#include "app/shell/Defaults.h"
#include "app/shell/Panels.h"
#include "app/shell/ZazezController.h"

namespace shell {
namespace {

constexpr const char* kToldKey = "compositorHintShown";

}  // namespace

void ZazezController::showDesktopUnderSheet() {
  if (!panels_ || panels_->composited()) {
    canvas_->setBackdrop({});
    return;
  }
  // The sheet's window is not shown yet, so the picture holds what lies beneath it.
  if (grabDesktop) {
    canvas_->setBackdrop(grabDesktop());
  } else if (auto* screen = canvas_->screen() ? canvas_->screen() : QGuiApplication::primaryScreen()) {
    canvas_->setBackdrop(screen->grabWindow(0).toImage());
  }
  if (desktop_.defaults.boolean(kToldKey).value_or(false)) return;
  desktop_.defaults.setBool(kToldKey, true);
  showHint("Run a compositor for a live see-through sheet");
}

void ZazezController::compositingChanged(bool on) {
  if (!isOpen) return;
  if (on) {
    canvas_->setBackdrop({});
    return;
  }
  // The picture has to be taken with the sheet out of the way: it leaves for a moment, long
  // enough for the windows beneath to draw themselves again.
  panels_->orderOut(Panel::overlay);
  desktop_.clock.after(0.2, [this] {
    if (!isOpen || !panels_ || panels_->composited()) return;
    showDesktopUnderSheet();
    arrangePanels();
  });
}

}  // namespace shell
