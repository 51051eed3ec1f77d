// Trackpad gestures between the two panels that lie at the sheet's level: a gesture sent to the
// key panel goes to the overlay, and a pinch or twist over the bare canvas is the canvas's own,
// while one over a viewer laid on the canvas goes on to the viewer.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace shell {

class Panels;

class GestureRouter : public QObject {
 public:
  // Watches the application's native gestures until destroyed.
  GestureRouter(Panels& panels, QWidget& canvas);
  ~GestureRouter() override;
  // True when the event was delivered here and goes no further.
  bool route(QObject* receiver, QEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> overlay_, key_, canvas_;
  Panels* panels_;
  bool forwarding_ = false;  // a gesture re-sent to the overlay passes through untouched
};

}  // namespace shell
