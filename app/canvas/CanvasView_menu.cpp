// The right-click menu built from the model's description, and the drag session of things taken
// out of the panel.
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QWindow>

#include "app/canvas/CanvasView.h"

namespace canvas {

QMenu* CanvasView::menuAt(QPointF widgetPoint) {
  auto menu = model.contextMenu(toView(widgetPoint));
  if (!menu) return nullptr;
  QMenu* qmenu = buildMenu(
      *menu, this, [this](const MenuItem& item) { model.perform(item); }, drawSwatch);
  qmenu->setAttribute(Qt::WA_DeleteOnClose);
  return qmenu;
}

void CanvasView::contextMenuEvent(QContextMenuEvent* event) {
  syncGeometry();
  QMenu* menu = menuAt(event->pos());
  if (!menu) return;
  menu->popup(event->globalPos());
  event->accept();
}

void CanvasView::startDrag(CanvasModel::DragPayload& payload) {
  // The drag owns its data; ours stays with the payload.
  auto* data = new QMimeData;
  for (const QString& format : payload.data->formats()) data->setData(format, payload.data->data(format));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  QSize shown = payload.frame.size().toSize().expandedTo(QSize(1, 1));
  QPixmap picture = QPixmap::fromImage(
      payload.image.scaled(shown * devicePixelRatioF(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  picture.setDevicePixelRatio(devicePixelRatioF());
  drag->setPixmap(picture);
  // The frame is y up in view points; the pointer stays where it took the thing.
  QPoint at = mapFromGlobal(QCursor::pos());
  QPointF topLeft(payload.frame.left(), height() - payload.frame.bottom());
  drag->setHotSpot((QPointF(at) - topLeft).toPoint());
  // XDND skips a source window that passes input through, so the drop finds what lies below.
  QWindow* handle = window() ? window()->windowHandle() : nullptr;
  bool wasTransparent = handle && handle->flags().testFlag(Qt::WindowTransparentForInput);
  if (handle) handle->setFlag(Qt::WindowTransparentForInput, true);
  model.setIgnoresMouse(true);
  // Copy only: a move would let a file manager take a sheet's own file away.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
  if (handle) handle->setFlag(Qt::WindowTransparentForInput, wasTransparent);
  model.endDragOut();
}

}  // namespace canvas
