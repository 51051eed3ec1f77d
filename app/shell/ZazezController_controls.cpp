// The lock and its pass-through, the pad's settings and panel, the view controls' place, and the
// stack's sheet actions that the controller carries out.
#include <QColor>
#include <algorithm>

#include "app/canvas/CanvasView.h"
#include "app/look/Pads.h"
#include "app/look/Reactions.h"
#include "app/look/ViewControls.h"
#include "app/platform/Desktop.h"
#include "app/platform/WheelWatch.h"
#include "app/shell/Defaults.h"
#include "app/shell/EdgeViews.h"
#include "app/shell/GestureRouter.h"
#include "app/shell/Panels.h"
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"

namespace shell {

// --- the lock --------------------------------------------------------------------------------

void ZazezController::toggleLock() {
  setLocked(!settings.locked);
  Telemetry::send("lock_toggled", {{"locked", settings.locked}});
  canvas_->model.isLocked = settings.locked;
  Sounds::play("tap", 0, 1);
  showHint(settings.locked ? "Locked · scrolling and pinching go to the app behind · − and + still zoom"
                           : "Unlocked · scroll to move the sheet, pinch or ⌘-scroll to zoom");
}

void ZazezController::passThrough() {
  if (panels_) panels_->setIgnoresMouse(Panel::overlay, true);
  armPassThrough();
}

void ZazezController::armPassThrough() {
  if (passTimer_) desktop_.clock.cancel(passTimer_);
  passTimer_ = desktop_.clock.after(0.35, [this] { endPassThrough(); });
}

void ZazezController::endPassThrough() {
  if (passTimer_) desktop_.clock.cancel(passTimer_);
  passTimer_ = 0;
  if (panels_) panels_->setIgnoresMouse(Panel::overlay, !tool);
}

void ZazezController::gestureElsewhere() {
  if (passTimer_) armPassThrough();
}

// --- the pad ---------------------------------------------------------------------------------

void ZazezController::setPadOpacity(double opacity) {
  bool changedValue = settings.padOpacity != opacity;
  settings.padOpacity = opacity;
  desktop_.defaults.setNumber("padOpacity", opacity);
  Sounds::play("tick", 0, 1);
  arrangePanels();
  if (changedValue) Q_EMIT changed();
}

void ZazezController::previewPadOpacity(double opacity) {
  auto& model = canvas_->model;
  if (model.padOpacity == opacity && model.padShown == opacity) return;
  model.setPadOpacity(opacity);
  canvas_->update();
}

void ZazezController::toggleDotGrid() {
  settings.dotGrid = !settings.dotGrid;
  desktop_.defaults.setBool("padDotGrid", settings.dotGrid);
  Sounds::play("tick", 0, 1);
  arrangePanels();
}

void ZazezController::pickPadColour(const look::Colour& colour, bool fromPanel) {
  if (fromPanel) {
    Telemetry::send("pad_picked");
    closePads();
  }
  settings.padColor = colour;
  desktop_.defaults.setNumbers("padColor", {colour.r, colour.g, colour.b});
  if (settings.padOpacity == 0) {
    setPadOpacity(0.1);
  } else {
    Sounds::play("tick", 0, 1);
    arrangePanels();
  }
  Q_EMIT changed();
}

double ZazezController::desktopClockNow() const { return desktop_.clock.now(); }

void ZazezController::startEdgeViews() {
  if (!panels_ || edgeViews) return;
  edgeViews = new EdgeViews(*this);
  canvas_->model.hooks().onPassThrough = [this] { passThrough(); };
  // Wheels that went to other windows keep a pass-through going.
  if (auto* wheels = dynamic_cast<platform::WheelWatch*>(&desktop_.keys))
    wheels->watchWheels([this] { gestureElsewhere(); });
  gestureRouter_ = std::make_unique<GestureRouter>(*panels_, *canvas_);
}

void ZazezController::arrangePad() {
  look::PadStyle::current = {settings.padColor, settings.padOpacity, settings.dotGrid};
  auto& model = canvas_->model;
  QColor dots = [&] {
    auto c = look::gridDotColour(settings.padColor);
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
  }();
  if (model.padDotColour != dots) {
    model.padDotColour = dots;
    model.dotTileCache.reset();
  }
  // The pad shows only while the zazez is open; it fades in and out with it.
  double target = slide_->isOpen() ? settings.padOpacity : 0;
  model.padOpacity = settings.padOpacity;
  if (model.padShown != target && !(model.padFade && padFadeTarget == target)) {
    padFadeTarget = target;
    model.fadePad(target);
  }
  if (!panels_ || !slide_->isOpen()) return;
  panels_->orderFront(Panel::viewControls);
  placeControls();
  if (showingPads) {
    panels_->setFrame(Panel::pads, sidePanelFrame(268, 208));
    panels_->orderFront(Panel::pads);
  }
}

void ZazezController::togglePads() {
  Sounds::play("swish", 0, 1);
  if (showingPads) {
    hidePads();
    return;
  }
  closeSheets(true);
  hideLayers(true);
  showingPads = true;
  if (panels_) {
    panels_->setFrame(Panel::pads, sidePanelFrame(268, 208));
    panels_->orderFront(Panel::pads);
    panels_->redisplay(Panel::pads);
  }
  Q_EMIT changed();
}

void ZazezController::hidePads() {
  if (!showingPads) return;
  showingPads = false;
  if (panels_) panels_->orderOut(Panel::pads);
  Q_EMIT changed();
}

// --- the view controls' place ----------------------------------------------------------------

std::pair<double, double> ZazezController::controlsSize() const {
  return {look::controlsWidth(currentSheetName, namingInControls), look::kControlsHeight};
}

Rect ZazezController::controlsFrame() const {
  const Rect& V = visibleFrame;
  auto [w, h] = controlsSize();
  double x, y;
  if (!settings.controlsPlace) {
    x = settings.edge == ZazezEdge::right ? V.minX() + 18 : V.maxX() - w - 18;
    y = settings.edge == ZazezEdge::bottom ? V.maxY() - h - 18 : V.minY() + 18;
  } else {
    x = V.minX() + settings.controlsPlace->x * V.w;
    y = V.minY() + settings.controlsPlace->y * V.h;
    x = std::min(std::max(x, V.minX()), V.maxX() - w);
    y = std::min(std::max(y, V.minY()), V.maxY() - h);
  }
  return {x, y, w, h};
}

Rect ZazezController::sidePanelFrame(double w, double h) const {
  Rect C = controlsFrame();
  const Rect& V = visibleFrame;
  double y = V.maxY() >= C.maxY() + 6 + h ? C.maxY() + 6 : C.minY() - h - 6;
  double x = V.midX() > C.midX() ? C.minX() : C.maxX() - w;
  x = std::min(std::max(x, V.minX() + 8), V.maxX() - w - 8);
  return {x, y, w, h};
}

void ZazezController::placeControls() {
  if (!panels_ || !panels_->isVisible(Panel::viewControls)) return;
  panels_->setFrame(Panel::viewControls, controlsFrame());
  panels_->redisplay(Panel::viewControls);
  if (showingLayers()) panels_->setFrame(Panel::layers, sidePanelFrame(260, 380));
  if (showingPads) panels_->setFrame(Panel::pads, sidePanelFrame(268, 208));
}

void ZazezController::storeControlsPlace() {
  if (settings.controlsPlace)
    desktop_.defaults.setNumbers("controlsPlace", {settings.controlsPlace->x, settings.controlsPlace->y});
  else
    desktop_.defaults.remove("controlsPlace");
}

void ZazezController::dragControls(Point pointer) {
  if (!controlsDrag) return;
  const Rect& V = visibleFrame;
  auto [w, h] = panels_
                    ? std::pair(panels_->frame(Panel::viewControls).w, panels_->frame(Panel::viewControls).h)
                    : controlsSize();
  double x = controlsDrag->origin.x + pointer.x - controlsDrag->mouse.x;
  double y = controlsDrag->origin.y + pointer.y - controlsDrag->mouse.y;
  x = std::min(std::max(x, V.minX()), V.maxX() - w);
  y = std::min(std::max(y, V.minY()), V.maxY() - h);
  settings.controlsPlace = Point{(x - V.minX()) / V.w, (y - V.minY()) / V.h};
  storeControlsPlace();
  settings.controlsMoved = true;
  placeControls();
  Q_EMIT changed();
}

void ZazezController::putControlsBack() {
  settings.controlsPlace.reset();
  desktop_.defaults.remove("controlsPlace");
  settings.controlsMoved = false;
  Sounds::play("swish", 0, 1);
  placeControls();
  Q_EMIT changed();
}

// --- the stack's sheet actions ---------------------------------------------------------------

void ZazezController::openSheets() {
  saveSheet();
  reloadSheets();
  showingSheets = true;
  desktop_.defaults.setBool("sheetsOpen", true);
  if (panels_) {
    panels_->setFrame(Panel::sheets, sheetsPanelFrame());
    panels_->orderFront(Panel::sheets);
    panels_->redisplay(Panel::sheets);
  }
  Q_EMIT changed();
}

void ZazezController::tearOffSheet() {
  if (canvasIsEmpty()) {
    showHint("Nothing to save yet: draw something first");
    return;
  }
  saveSheet();
  ++tornOff;
  Sounds::play("tear", 0, 1);
  bool pixel = settings.theme == ZazezTheme::pixel;
  if (pixel) desktop_.clock.after(0.3, [] { Sounds::play("saved", 0, 1); });
  look::celebrate(*this, "1UP!");
  showHint(pixel ? "Saved to your sheets" : "Saved to your notebook");
  // The sheet fades away, the blank one fades in.
  auto fade = std::make_shared<std::function<void(double, double, double, std::function<void()>)>>();
  *fade = [this, weak = std::weak_ptr(fade)](double from, double to, double left,
                                             std::function<void()> done) {
    double step = 1.0 / 60;
    double next = left <= step ? to : from + (to - from) * step / left;
    slide_->setOverlayAlpha(next);
    if (left <= step) {
      if (done) done();
      return;
    }
    if (auto again = weak.lock())
      desktop_.clock.after(step,
                           [again, next, to, left, step, done] { (*again)(next, to, left - step, done); });
  };
  (*fade)(slide_->overlayAlpha(), 0, 0.15, [this, fade] {
    newSheet();
    (*fade)(0, slide_->shownAlpha(), 0.2, nullptr);
  });
}

}  // namespace shell
