// The canvas's side of drag and drop: what it takes, the drop flag, and where a drop lands.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "app/canvas/CanvasView.h"
#include "app/platform/ClipboardTypes.h"

namespace canvas {

namespace {

// A drag of the canvas's own things is refused here: they go to other programs only.
bool fromCanvas(const QObject* source, const QObject* canvas) {
  for (const QObject* o = source; o; o = o->parent())
    if (o == canvas) return true;
  return false;
}

}  // namespace

void CanvasView::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  dragTaken_ = false;
  if (data && data->hasFormat(platform::mime::kStickyNote)) {
    dragTaken_ = true;
  } else if (data && !fromCanvas(event->source(), this)) {
    model.setDropOver(model.canAddFromPasteboard(*data, event->source() != nullptr));
    dragTaken_ = model.dropOver();
  }
  if (dragTaken_) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void CanvasView::dragMoveEvent(QDragMoveEvent* event) {
  if (!dragTaken_) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CanvasView::dragLeaveEvent(QDragLeaveEvent* event) {
  dragTaken_ = false;
  model.setDropOver(false);
  event->accept();
}

void CanvasView::dropEvent(QDropEvent* event) {
  dragTaken_ = false;
  model.setDropOver(false);
  const QMimeData* data = event->mimeData();
  if (!data || fromCanvas(event->source(), this)) return event->ignore();
  syncGeometry();
  QPointF at = model.sheetPoint(toView(event->position()));
  if (!model.addFromPasteboard(*data, at, event->source() != nullptr)) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

}  // namespace canvas
