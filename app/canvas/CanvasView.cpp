#include "app/canvas/CanvasView.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>
#include <cmath>
#include <utility>

#include "app/canvas/CanvasRender.h"
#include "app/canvasservices/Viewers.h"
#include "app/look/ToolCursors.h"
#include "app/platform/Desktop.h"
#include "app/platform/PointerWindow.h"
#include "app/sheetdrawing/StickerArt.h"
#include "app/sheetdrawing/StickerLibrary.h"

namespace canvas {

CanvasView::CanvasView(platform::Clock& clock, QWidget* parent)
    : QWidget(parent), model(clock), clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Moves without a button feed the hover box.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  connect(&model, &CanvasModel::displayNeeded, this, [this](const QRectF& rect) {
    if (rect.isEmpty()) return repaintSoon(this->rect());
    // View points are y up; the widget's are y down.
    repaintSoon(QRectF(rect.x(), height() - rect.bottom(), rect.width(), rect.height()).toAlignedRect());
  });
  // Typing starts and ends from the pointer too; input methods follow every change.
  connect(&model, &CanvasModel::displayNeeded, this, [this] { followTyping(); });
  // Drops land under the pointer; pastes too, while it is over the view.
  setAcceptDrops(true);
  model.hooks().pointerInView = [this]() -> std::optional<QPointF> {
    QPointF local = mapFromGlobal(QCursor::pos().toPointF());
    if (!rect().contains(local.toPoint())) return std::nullopt;
    return toView(local);
  };
  model.hooks().optionDown = [] {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
  };
  connect(&model, &CanvasModel::cursorNeeded, this, [this] { applyCursor(); });
  // Things dragged out to other applications (CanvasView_menu.cpp).
  model.hooks().onStartDrag = [this](CanvasModel::DragPayload& payload) { startDrag(payload); };

  // Card viewers open over the canvas; the panel's window takes the keyboard only while one is
  // open, and goes back to not taking focus after.
  model.setViewerFactory(viewers::factoryFor(this));
  if (model.viewerFactory()) model.setPageShots(model.viewerFactory()->pageShots());
  model.hooks().onOverlayOpened = [this] {
    QWindow* shown = window() ? window()->windowHandle() : nullptr;
    if (!shown) return;
    if (shown->flags() & Qt::WindowDoesNotAcceptFocus) {
      shown->setProperty("vovaRefusedFocus", true);
      shown->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
    shown->requestActivate();
  };
  model.hooks().onOverlayClosed = [this] {
    if (QWindow* shown = window() ? window()->windowHandle() : nullptr;
        shown && shown->property("vovaRefusedFocus").toBool()) {
      shown->setProperty("vovaRefusedFocus", false);
      shown->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    }
    setFocus(Qt::OtherFocusReason);
  };
}

CanvasView::~CanvasView() {
  if (frameTimer_) clock_.cancel(frameTimer_);
}

double CanvasView::frameInterval() const {
  QScreen* shown = screen();
  double rate = shown ? shown->refreshRate() : 0;
  // Some drivers report nothing, or nonsense.
  if (!(rate >= 20 && rate <= 1000)) rate = 60;
  return 1 / rate;
}

void CanvasView::repaintSoon(const QRect& rect) {
  double now = clock_.now(), interval = frameInterval();
  if (model.dragging() && now - lastFrame_ < interval) {
    held_ |= rect;
    if (!frameTimer_) {
      // Frames follow the screen's pace from when each was due, however late the timer runs.
      double due = lastFrame_ + interval;
      frameTimer_ = clock_.after(due - now, [this, due] {
        frameTimer_ = 0;
        lastFrame_ = due;
        update(std::exchange(held_, QRect()));
      });
    }
    return;
  }
  if (frameTimer_) clock_.cancel(std::exchange(frameTimer_, 0));
  update(std::exchange(held_, QRect()) | rect);
  lastFrame_ = now;
}

void CanvasView::watchPointer(platform::PointerWindow* windows) {
  if (!windows) {
    model.hooks().underPointer = nullptr;
    return;
  }
  model.hooks().underPointer = [this, windows] {
    QWidget* top = window();
    return top && top->isVisible() && !top->testAttribute(Qt::WA_TransparentForMouseEvents) &&
           !testAttribute(Qt::WA_TransparentForMouseEvents) && windows->isUnder(top->winId());
  };
}

void CanvasView::syncGeometry() {
  QSizeF size(width(), height());
  if (size != model.bounds()) {
    model.setBounds(size);
    model.renderCache().cache.reset();
  }
  model.setScale(window() && window()->windowHandle() ? devicePixelRatioF() : 0);
}

QPointF CanvasView::toView(QPointF widgetPoint) const { return viewPoint(widgetPoint, height()); }

void CanvasView::paintEvent(QPaintEvent* event) {
  syncGeometry();
  QPainter painter(this);
  QRectF dirty = event->rect();
  if (!backdrop_.isNull()) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(
        dirty, backdrop_,
        QRectF(dirty.topLeft() * backdrop_.devicePixelRatio(), dirty.size() * backdrop_.devicePixelRatio()));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  // A window with a see-through background starts each paint clear where it repaints.
  drawCanvas(model, painter, QRectF(dirty.x(), height() - dirty.bottom(), dirty.width(), dirty.height()),
             backdrop_.isNull());
}

void CanvasView::setBackdrop(QImage picture) {
  backdrop_ = std::move(picture);
  update();
}

void CanvasView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  model.setBounds(QSizeF(width(), height()));
  model.renderCache().cache.reset();
}

Pointer CanvasView::pointer(QMouseEvent* event) const {
  Pointer p;
  p.at = toView(event->position());
  auto mods = event->modifiers();
  p.shift = mods & Qt::ShiftModifier;
  p.option = mods & Qt::AltModifier;
  p.command = mods & Qt::ControlModifier;
  p.clickCount = std::max(1, clicks_);
  p.timestamp = static_cast<double>(event->timestamp()) / 1000.0;
  return p;
}

void CanvasView::applyCursor() {
  // Asked for on every pointer move; setting the cursor is a trip to the display server each time.
  auto put = [this](const QCursor& next) {
    if (testAttribute(Qt::WA_SetCursor) && cursor() == next) return;
    setCursor(next);
  };
  // Drawn cursors are pictures at the screen's own scale: X shows them pixel for pixel.
  const double ratio = devicePixelRatioF();
  switch (model.cursor()) {
    case Cursor::openHand:
      put(Qt::OpenHandCursor);
      break;
    case Cursor::closedHand:
      put(Qt::ClosedHandCursor);
      break;
    case Cursor::crosshair:
      put(Qt::CrossCursor);
      break;
    case Cursor::arrow:
      put(Qt::ArrowCursor);
      break;
    // --- the drawn tool cursors ---
    case Cursor::toolDrawn:
      if (model.pen().tool == sheets::DrawingTool::pin)
        put(look::pinCursor(ratio));
      else if (auto* library = StickerLibrary::shared();
               library && model.pen().tool == sheets::DrawingTool::sticker && model.pen().stickerID)
        put(StickerArt::cursor(*model.pen().stickerID, model.pen().stickerScale * model.zoom(),
                               model.pen().stickerTurn, *library));
      else
        put(model.pen().tool ? look::toolCursor(*model.pen().tool, model.pen().color, ratio)
                             : QCursor(Qt::CrossCursor));
      break;
    case Cursor::arrowWithBadge:
      put(look::pausedToolCursor(ratio));
      break;
    // --- the pin tool with ⌥ ---
    case Cursor::takeOut:
      put(look::takeOutCursor(ratio));
      break;
    case Cursor::notAllowed:
      put(Qt::ForbiddenCursor);
      break;
  }
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    model.otherMouseDown(toView(event->position()));
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  syncGeometry();
  int interval = QApplication::styleHints()->mouseDoubleClickInterval();
  int distance = QApplication::styleHints()->startDragDistance();
  QPointF d = event->position() - lastPressAt_;
  bool near = std::hypot(d.x(), d.y()) <= distance;
  // Counted by when the presses happened, not when a busy application got to them; the pair is
  // Qt's, which a press in another of our windows between them breaks.
  const ulong at = event->timestamp();
  const bool soon = clicks_ >= 2 && at - lastPressTime_ <= ulong(interval) && near;
  clicks_ = event->type() == QEvent::MouseButtonDblClick ? 2 : soon ? clicks_ + 1 : 1;
  lastPressTime_ = at;
  lastPressAt_ = event->position();
  pressed_ = true;
  model.mouseDown(pointer(event));
  applyCursor();
}

// Qt sends the second press of a pair as a double click; it is a press like any other.
void CanvasView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
  if (model.gestureIs<PanGesture>() && (event->buttons() & Qt::MiddleButton)) {
    model.otherMouseDragged(toView(event->position()));
    return;
  }
  if (!pressed_ && !event->buttons()) {
    model.mouseMoved(toView(event->position()));
    applyCursor();
    return;
  }
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
  model.mouseDragged(pointer(event));
  applyCursor();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    model.otherMouseUp();
    return;
  }
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  model.mouseUp(pointer(event));
  applyCursor();
}

}  // namespace canvas
