// The canvas on screen: the widget that turns Qt's pointer events into the model's presses,
// drags and releases and paints the model's frame. It counts clicks itself, since Qt reports
// no third click, and flips its y-down points into the model's y-up view points.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include "app/canvas/CanvasModel.h"

namespace platform {
class PointerWindow;
}

namespace canvas {

class CanvasView : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasView(platform::Clock& clock, QWidget* parent = nullptr);
  ~CanvasView() override;

  CanvasModel model;

  // The view's size, scale and the things drawn, as the next paint will use them.
  void syncGeometry();
  // Where a widget point lies in view points (y up).
  QPointF toView(QPointF widgetPoint) const;
  // Lets the model set the cursor only while this window is visible, takes the pointer and is
  // the window under it.
  void watchPointer(platform::PointerWindow* windows);
  // A picture of the screen beneath, drawn under the ink where see-through pixels would show
  // black; a null picture draws nothing.
  void setBackdrop(QImage picture);
  const QImage& backdrop() const { return backdrop_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  // The view: wheel, pinch and twist, the middle button's pan (CanvasView_view.cpp).
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Pinch and twist; false for any other event.
  bool gestureEvent(QEvent* event);
  // Keyboard and input methods (CanvasViewKeys.cpp).
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  // Drops from other programs and the panel's own pads (CanvasView_drop.cpp).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 public:
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  // The right-click menu and drags out to other applications (CanvasView_menu.cpp).
  // Draws the colour items' swatches; the owner sets it.
  SwatchDrawer drawSwatch;
  // The menu shown for a right-click at a widget point; none shows nothing. Parented to the view.
  QMenu* menuAt(QPointF widgetPoint);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Runs the drag session, copy only, with the window passing the pointer to what lies below.
  void startDrag(CanvasModel::DragPayload& payload);

 private:
  Pointer pointer(QMouseEvent* event) const;
  void applyCursor();
  void followTyping();
  KeyPress press(const QKeyEvent& event) const;
  // Hands a scrolling key to the open viewer's view, focusing it; false when the key is not one.
  bool handOverToViewer(const QKeyEvent& event, const KeyPress& k);

  // Repaints `rect` (widget points), at once, or with the next frame while a drag is under way and
  // a frame already fell within the screen's frame interval: a pointer moves far more often than a
  // screen shows.
  void repaintSoon(const QRect& rect);
  double frameInterval() const;

  platform::Clock& clock_;
  double lastFrame_ = -1e300;  // when the last frame was asked for, or fell due
  // What the next frame repaints: the ink's tails lie close, and one rectangle keeps the paint's
  // clip simple.
  QRect held_;
  int frameTimer_ = 0;

  // Click counting: presses close in time and place count up.
  ulong lastPressTime_ = 0;  // the event's own time, in ms
  QPointF lastPressAt_;
  int clicks_ = 0;
  bool pressed_ = false;
  bool dragTaken_ = false;  // the answer to the drag over the view, for all its moves
  QImage backdrop_;
};

}  // namespace canvas
