/*
 * Runs a caller's row drawing and, for a chosen row, brackets it with a translucent fill and an
 * outline made from one shared path.
 */
#include "app/look/RowHighlight.h"

#include <QPainter>
#include <QPainterPath>

#include "app/look/Paper.h"

namespace look {

void rowHighlight(QPainter& p, const QRectF& rect, bool on, const std::function<void(QPainter&)>& row) {
  if (!on) {
    row(p);
    return;
  }
  QPainterPath shape;
  shape.addRoundedRect(rect, 10, 10);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(shape, qcolour(paper::accent, 0.25));
  // Restored before the callback, so the row starts from the caller's painter state, chosen or
  // not.
  p.restore();
  row(p);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(qcolour(paper::ink, 0.7), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  p.restore();
}

}  // namespace look
