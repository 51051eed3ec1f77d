#include "app/look/Swatch.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/look/ToolArt.h"

namespace look {

void drawSwatch(QPainter& p, const QRectF& box, const Colour& pad, double opacity, bool dotGrid,
                const Colour& ink) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(box, 3, 3);
  double fill = opacity == 0 ? 0 : std::max(0.35, opacity);
  if (fill > 0) p.fillPath(shape, qcolour(pad, pad.a * fill));
  QPen pen(qcolour(ink), 1.4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  // A clear pad is only a promise of one: its edge is dashed.
  if (opacity == 0) pen.setDashPattern({2.5 / 1.4, 2 / 1.4});
  p.strokePath(shape, pen);
  if (dotGrid) {
    // Nine dots in a 7-point square, as the grid mark reads at that size.
    QColor dot = qcolour(ink, 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    QPointF c = box.center();
    for (int row = -1; row <= 1; ++row)
      for (int col = -1; col <= 1; ++col)
        p.drawEllipse(QPointF(c.x() + 2.4 * col, c.y() + 2.4 * row), 0.8, 0.8);
  }
  p.restore();
}

void drawMenuSwatch(QPainter& p, const QRectF& box, const Colour& colour, bool current) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRectF oval = box.adjusted(1, 1, -1, -1);
  p.setBrush(qcolour(colour));
  p.setPen(QPen(QColor::fromRgbF(0.3f, 0.3f, 0.3f), current ? 2 : 1));
  p.drawEllipse(oval);
  p.restore();
}

}  // namespace look
