/*
 * Paints two small pictures at fixed coordinates from filled and stroked paths. Both functions
 * save the painter, switch on antialiasing, draw from back to front and restore it, so the pens,
 * brushes and hints they set do not reach the caller. Neither scales nor clips, so a caller that
 * wants another size or place must transform the painter first.
 */
#include "app/look/StripArt.h"

#include <QPainter>
#include <QPainterPath>

namespace look::art {

namespace {

// Multiplies into the alpha the colour already has: a plastic at alpha 0.8 faded by 0.75 ends at
// 0.6, not at 0.75.
QColor fadedBy(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
  return c;
}

}  // namespace

void templateRuler(QPainter& p, const QColor& line, const QColor& plastic) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  body.addRoundedRect(QRectF(1, 1, 14, 42), 3, 3);
  p.fillPath(body, fadedBy(plastic, 0.75));
  QPainterPath ticks;
  for (int y = 5; y <= 38; y += 3) {
    ticks.moveTo(1, y);
    // y starts at 5 and steps by 3, so y % 9 cycles through 5, 8 and 2: every third tick, at 11,
    // 20, 29 and 38, is a long one.
    ticks.lineTo(y % 9 < 3 ? 5 : 3.5, y);
  }
  p.strokePath(ticks, QPen(fadedBy(line, 0.7), 0.7));
  QPainterPath circle, triangle, square, small;
  circle.addEllipse(QRectF(6, 6, 7, 7));
  triangle.moveTo(9.5, 17);
  triangle.lineTo(13, 23);
  triangle.lineTo(6, 23);
  triangle.closeSubpath();
  square.addRect(QRectF(6.5, 27, 6, 6));
  small.addEllipse(QRectF(7.5, 36, 4, 4));
  for (const QPainterPath* cut : {&circle, &triangle, &square, &small}) {
    p.fillPath(*cut, QColor::fromRgbF(1, 1, 1, 0.85f));
    p.strokePath(*cut, QPen(line, 0.9));
  }
  QPen outline(line, 1.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
  outline.setMiterLimit(10);
  p.strokePath(body, outline);
  p.restore();
}

void stickerSheet(QPainter& p, const QColor& line) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath sheet;
  sheet.addRoundedRect(QRectF(1.5, 2, 15, 40), 2, 2);
  p.fillPath(sheet, QColor::fromRgbF(0.93f, 0.95f, 0.97f, 1));
  p.strokePath(sheet, QPen(line, 1.1));
  struct Round {
    double y;
    QColor colour;
    double eyes;
  };
  // The eye height is stored per sticker because its distance from the circle's top varies: 3.5, 3
  // and 2 going down the sheet.
  const Round rounds[] = {{6, QColor::fromRgbF(1, 0.85f, 0.36f), 9.5},
                          {18, QColor::fromRgbF(0.53f, 0.77f, 0.45f), 21},
                          {30, QColor::fromRgbF(0.95f, 0.56f, 0.66f), 32}};
  for (const auto& r : rounds) {
    QPainterPath circle;
    circle.addEllipse(QRectF(4, r.y, 10, 10));
    p.fillPath(circle, r.colour);
    p.strokePath(circle, QPen(line, 1));
    p.setPen(Qt::NoPen);
    p.setBrush(line);
    p.drawEllipse(QRectF(6.3, r.eyes, 1.6, 2));
    p.drawEllipse(QRectF(10.1, r.eyes, 1.6, 2));
  }
  QPainterPath corner(QPointF(10.5, 39.5));
  corner.quadTo(15.5, 40.5, 15.5, 36);
  corner.lineTo(13.5, 34);
  corner.closeSubpath();
  p.fillPath(corner, Qt::white);
  p.strokePath(corner, QPen(line, 0.9));
  p.restore();
}

}  // namespace look::art
