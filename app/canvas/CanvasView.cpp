#include "app/canvas/CanvasView.h"

#include <QPainter>

#include "app/canvas/SheetDrawing.h"

namespace canvas {

CanvasView::CanvasView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void CanvasView::markDirty() {
  isDirty = true;
  if (onDirty) onDirty();
}

bool CanvasView::isEmpty() const { return things.nodes.empty(); }

void CanvasView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawSheet(things, painter);
}

void CanvasView::mousePressEvent(QMouseEvent*) {
  if (onMouseDown) onMouseDown();
}

}  // namespace canvas
