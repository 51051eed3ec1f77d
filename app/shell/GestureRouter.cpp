#include "app/shell/GestureRouter.h"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QWidget>
#include <QWindow>

#include "app/panels/Panels.h"

namespace shell {

GestureRouter::GestureRouter(Panels& panels, QWidget& canvas)
    : overlay_(panels.widget(Panel::overlay)),
      key_(panels.widget(Panel::key)),
      canvas_(&canvas),
      panels_(&panels) {
  QCoreApplication::instance()->installEventFilter(this);
}

GestureRouter::~GestureRouter() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool GestureRouter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::NativeGesture) return false;
  return route(watched, event);
}

bool GestureRouter::route(QObject* receiver, QEvent* event) {
  if (!overlay_ || !key_ || !canvas_) return false;
  // Gestures arrive at the native window first; the widget under the point gets them after.
  auto isWindowOf = [receiver](QWidget* w) { return receiver == w || receiver == w->windowHandle(); };
  bool overlayTakes = overlay_->isVisible() && !panels_->ignoresMouse(Panel::overlay);
  if (forwarding_) return false;
  if (isWindowOf(key_)) {
    if (!overlayTakes || !overlay_->windowHandle()) return false;
    auto* g = static_cast<QNativeGestureEvent*>(event);
    QPointF at = overlay_->mapFromGlobal(g->globalPosition());
    QNativeGestureEvent moved(g->gestureType(), g->pointingDevice(), g->fingerCount(), at, at,
                              g->globalPosition(), g->value(), g->delta());
    // The overlay's window hands it on as its own, to whatever lies under the point.
    forwarding_ = true;
    QCoreApplication::sendEvent(overlay_->windowHandle(), &moved);
    forwarding_ = false;
    return true;
  }
  auto* g = static_cast<QNativeGestureEvent*>(event);
  bool pinchOrTwist =
      g->gestureType() == Qt::ZoomNativeGesture || g->gestureType() == Qt::RotateNativeGesture;
  if (!pinchOrTwist || receiver != overlay_->windowHandle() || !overlayTakes) return false;
  QPointF at = overlay_->mapFromGlobal(g->globalPosition());
  // Over a viewer laid on the canvas the gesture is the viewer's.
  if (overlay_->childAt(at.toPoint())) return false;
  QNativeGestureEvent moved(g->gestureType(), g->pointingDevice(), g->fingerCount(), at, at,
                            g->globalPosition(), g->value(), g->delta());
  QCoreApplication::sendEvent(canvas_, &moved);
  return true;
}

}  // namespace shell
