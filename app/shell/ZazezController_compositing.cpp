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
// Seconds the windows beneath ours have to draw themselves again once ours are out of the way.
constexpr double kRedrawTime = 0.15;

}  // namespace

void ZazezController::showDesktopUnderSheet() {
  if (!panels_ || panels_->composited()) {
    canvas_->setBackdrop({});
    return;
  }
  retakeDesktop();
  if (desktop_.defaults.boolean(kToldKey).value_or(false)) return;
  desktop_.defaults.setBool(kToldKey, true);
  showHint("Run a compositor for a live see-through sheet");
}

void ZazezController::retakeDesktop() {
  if (!panels_ || panels_->composited() || !slide_->isOpen() || desktopTimer_) return;
  // The picture must hold the desktop, not the windows of ours on it: they leave it for a moment,
  // long enough for the windows beneath to draw themselves again, and come back as it is taken.
  panels_->setOutOfSight(true);
  desktopTimer_ = desktop_.clock.after(kRedrawTime, [this] {
    desktopTimer_ = 0;
    QImage picture;
    if (standIns_.grabDesktop)
      picture = standIns_.grabDesktop();
    else if (auto* screen = canvas_->screen() ? canvas_->screen() : QGuiApplication::primaryScreen())
      picture = screen->grabWindow(0).toImage();
    panels_->setOutOfSight(false);
    if (!slide_->isOpen() || panels_->composited()) return;
    canvas_->setBackdrop(std::move(picture));
    arrangePanels();
  });
}

void ZazezController::compositingChanged(bool on) {
  if (!slide_->isOpen()) return;
  if (on) {
    if (desktopTimer_) desktop_.clock.cancel(desktopTimer_), desktopTimer_ = 0;
    panels_->setOutOfSight(false);
    canvas_->setBackdrop({});
    return;
  }
  // The sheet steps aside until the picture is there: without one it would show black.
  panels_->orderOut(Panel::overlay);
  showDesktopUnderSheet();
}

}  // namespace shell
