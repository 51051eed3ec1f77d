// Qt's wheel, gesture and key-release events turned into the view's operations.
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include "app/canvas/CanvasView.h"

namespace canvas {

namespace {

// Touchpads under xcb send angle deltas that are no whole notch; those scroll precisely.
CanvasModel::Scroll scrollOf(const QWheelEvent& event) {
  CanvasModel::Scroll scroll;
  QPoint pixels = event.pixelDelta(), angle = event.angleDelta();
  // Qt reports one wheel notch as 120 units, so an angle of 240 scrolls 2 notches below, while 30
  // is no whole notch and scrolls precisely by 7.5.
  bool notches = angle.x() % 120 == 0 && angle.y() % 120 == 0;
  // Pixel deltas win over angles whenever the device sends them, even if the angle happens to be a
  // whole notch.
  if (!pixels.isNull()) {
    scroll.precise = true;
    scroll.delta = QPointF(pixels);
  } else if (!notches) {
    scroll.precise = true;
    scroll.delta = QPointF(angle) / 4;
  } else {
    scroll.delta = QPointF(angle) / 120;
  }
  Qt::KeyboardModifiers mods = event.modifiers();
  scroll.command = mods & Qt::ControlModifier;
  scroll.option = mods & Qt::AltModifier;
  switch (event.phase()) {
    case Qt::ScrollBegin:
      scroll.phase = CanvasModel::Scroll::Phase::began;
      break;
    case Qt::ScrollUpdate:
      scroll.phase = CanvasModel::Scroll::Phase::changed;
      break;
    case Qt::ScrollEnd:
      scroll.phase = CanvasModel::Scroll::Phase::ended;
      break;
    // Momentum is carried by its own flag and leaves the phase at its default, so it is not
    // mistaken for fingers still moving.
    case Qt::ScrollMomentum:
      scroll.momentum = true;
      break;
    case Qt::NoScrollPhase:
      break;
  }
  return scroll;
}

}  // namespace

void CanvasView::wheelEvent(QWheelEvent* event) {
  syncGeometry();
  // An event the model turns down is ignored, which lets Qt offer it to the parent widget.
  if (!model.scrollWheel(scrollOf(*event), toView(event->position()))) event->ignore();
}

// Asked by event() before QWidget sees the event; false sends the event on to QWidget.
bool CanvasView::gestureEvent(QEvent* event) {
  if (event->type() != QEvent::NativeGesture) return false;
  auto* gesture = static_cast<QNativeGestureEvent*>(event);
  QPointF at = toView(gesture->position());
  switch (gesture->gestureType()) {
    case Qt::ZoomNativeGesture:
      model.pinchBy(gesture->value(), at);
      return true;
    case Qt::RotateNativeGesture:
      // With no tool in hand the optional is empty and compares unequal, so that case returns
      // false too.
      if (model.pen().tool != sheets::DrawingTool::sticker) return false;
      model.twistBy(gesture->value());
      return true;
    default:
      return false;
  }
}

void CanvasView::leaveEvent(QEvent* event) {
  model.mouseExited();
  QWidget::leaveEvent(event);
}

}  // namespace canvas
