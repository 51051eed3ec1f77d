// Trackpad gestures between the key panel, the overlay, the bare canvas and a viewer laid on it.
#include "app/shell/GestureRouter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWidget>
#include <QWindow>

#include "app/panels/Panels.h"
#include "app/platform/Fakes.h"
#include "app/tests/qt_support.h"

namespace shell {
namespace gesture_router_test {

// A widget that keeps the gestures it is handed.
class GestureLog : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<Qt::NativeGestureType> got;

 protected:
  // Accepting the gesture and returning true ends its delivery here. Qt offers an unaccepted
  // native gesture to the parent widget next, so a pinch taken by the viewer would otherwise be
  // counted on the canvas as well.
  bool event(QEvent* e) override {
    if (e->type() != QEvent::NativeGesture) return QWidget::event(e);
    got.push_back(static_cast<QNativeGestureEvent*>(e)->gestureType());
    e->accept();
    return true;
  }
};

TEST(GestureRouting, KeyPanelOverlayCanvasAndViewer) {
  apptest::ensureApp();
  struct Case {
    const char* what;
    bool toKeyPanel;  // else to the overlay's window
    bool overlayIgnoresMouse;
    Qt::NativeGestureType type;
    QPointF at;  // screen, y down
    // Gestures each log should hold after the single one sent, so 0 or 1; both are 0 when the
    // gesture must be dropped.
    int canvas, viewer;
  };
  // The key panel's one point, at the bottom left, where it stands in front of the overlay.
  const QPointF bare(700, 450), overViewer(150, 150), keyPoint(0.5, 899.5);
  const Case cases[] = {
      {"a pinch sent to the key panel reaches the overlay", true, false, Qt::ZoomNativeGesture, bare, 1, 0},
      {"a swipe sent to the key panel too", true, false, Qt::SwipeNativeGesture, bare, 1, 0},
      {"even over the key panel itself", true, false, Qt::ZoomNativeGesture, keyPoint, 1, 0},
      {"and to a viewer under the point", true, false, Qt::ZoomNativeGesture, overViewer, 0, 1},
      {"not while the overlay lets the pointer through", true, true, Qt::ZoomNativeGesture, keyPoint, 0, 0},
      {"a pinch over the bare canvas is the canvas's", false, false, Qt::ZoomNativeGesture, bare, 1, 0},
      {"a twist too", false, false, Qt::RotateNativeGesture, bare, 1, 0},
      {"a pinch over a viewer passes on to it", false, false, Qt::ZoomNativeGesture, overViewer, 0, 1},
  };
  for (const Case& c : cases) {
    platform::FakeWindows windows;
    auto owned = std::make_unique<GestureLog>();
    // Taken before the move below empties the pointer; the widget itself stays at the same
    // address.
    GestureLog& canvas = *owned;
    Panels panels(windows, ScreenSpace{900}, std::move(owned));
    // A child of the canvas, which deletes it.
    auto* viewer = new GestureLog(&canvas);
    viewer->setGeometry(100, 100, 200, 200);
    panels.setFrame(Panel::overlay, {0, 0, 1440, 900});
    panels.orderFront(Panel::overlay);
    // Frames count y upwards from the bottom: with a height of 900 this one covers y 899 to 900 in
    // Qt's downward coordinates, so keyPoint at 899.5 falls inside it.
    panels.setFrame(Panel::key, {0, 0, 1, 1});
    // Ordered after the overlay, so that it stands in front.
    panels.orderFront(Panel::key);
    panels.setIgnoresMouse(Panel::overlay, c.overlayIgnoresMouse);
    GestureRouter router(panels, canvas);

    QWidget* target = c.toKeyPanel ? panels.widget(Panel::key) : panels.widget(Panel::overlay);
    QPointF local = target->mapFromGlobal(c.at);
    QNativeGestureEvent gesture(c.type, QPointingDevice::primaryPointingDevice(), 2, local, local, c.at, 0.1,
                                {});
    // Goes to the native window rather than the widget, so Qt's own window-to-widget delivery
    // takes part. sendEvent returns after delivery, so the counts can be read at once.
    QCoreApplication::sendEvent(target->windowHandle(), &gesture);
    EXPECT_EQ(static_cast<int>(canvas.got.size()), c.canvas) << c.what;
    EXPECT_EQ(static_cast<int>(viewer->got.size()), c.viewer) << c.what;
    // The guard keeps got[0] from reading an empty vector in the cases that expect nothing on the
    // canvas.
    if (!canvas.got.empty()) EXPECT_EQ(canvas.got[0], c.type) << c.what;
  }
}

}  // namespace gesture_router_test
}  // namespace shell
