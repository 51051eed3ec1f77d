// Whether the panel has the keyboard, which other window gets it back, and the screen the panel
// opens on.
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "app/canvas/CanvasView.h"
#include "app/platform/Desktop.h"
#include "app/shell/Panels.h"
#include "app/shell/ZazezController.h"

namespace shell {
namespace {

Rect yUp(const QRect& r, const ScreenSpace& space) {
  return space.fromQt(Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())});
}

ScreenSpace primarySpace() {
  auto* primary = QGuiApplication::primaryScreen();
  return ScreenSpace{primary ? static_cast<double>(primary->geometry().height()) : 0};
}

}  // namespace

void ZazezController::startStanding() {
  // A turn of the event loop later: Qt reports the new focus window before it is settled.
  connect(
      qApp, &QGuiApplication::focusWindowChanged, this, [this] { keyboardStanding(); }, Qt::QueuedConnection);
  desktop_.windows.watchActivations([this](uint64_t window) { appActivated(window); });
}

void ZazezController::keyboardStanding() {
  hasKeyboard = desktop_.windows.ownsKeyboard();
  auto& model = canvas_->model;
  if (model.hasKeyboard != hasKeyboard) {
    model.hasKeyboard = hasKeyboard;
    canvas_->update();
    model.refreshCursor();
    if (model.onStandingChanged) model.onStandingChanged();
  }
  if (isOpen && tool) shownAlpha = hasKeyboard ? 1.0 : 0.8;
  applyAway();
  refreshRestingLabel();
}

void ZazezController::appActivated(uint64_t window) {
  // The desktop layer knows the panels; our choosers and menus are told apart here.
  for (QWindow* ours : QGuiApplication::allWindows())
    if (ours->handle() && ours->winId() == window) return;
  lastOtherApp = window;
}

void ZazezController::followPointerScreen() {
  Point pointer;
  if (pointerAt) {
    pointer = pointerAt();
  } else {
    QPoint at = QCursor::pos();
    pointer = primarySpace().fromQt(Point{double(at.x()), double(at.y())});
  }
  std::vector<std::pair<Rect, Rect>> all;
  if (screens) {
    all = screens();
  } else {
    auto space = primarySpace();
    for (auto* screen : QGuiApplication::screens())
      all.emplace_back(yUp(screen->geometry(), space), yUp(screen->availableGeometry(), space));
  }
  for (const auto& [frame, visible] : all) {
    // A screen's pixel rows, counted up from the bottom, lie above its lower edge up to its top.
    if (pointer.x < frame.minX() || pointer.x >= frame.maxX() || pointer.y <= frame.minY() ||
        pointer.y > frame.maxY())
      continue;
    // Screens are told apart by their frames: no two displays share one.
    if (frame == screenFrame) return;
    screenParametersChanged(visible, frame);
    if (panels_) panels_->redisplay(Panel::zazez);
    return;
  }
}

}  // namespace shell
