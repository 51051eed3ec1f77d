#include "app/canvas/TakeOutCursor.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace canvas {

QImage takeOutPicture() {
  QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(2, 2);
  // The cross the hot spot sits in.
  QPainterPath cross({3, 11});
  cross.lineTo(19, 11);
  cross.moveTo(11, 3);
  cross.lineTo(11, 19);
  p.strokePath(cross, QPen(Qt::white, 3));
  p.strokePath(cross, QPen(Qt::black, 1));
  // A pin head, and the minus that takes it out.
  QPainterPath head;
  head.addEllipse(QRectF(15, 15, 14, 14));
  p.fillPath(head, QColor::fromRgbF(0.86f, 0.2f, 0.17f));
  p.strokePath(head, QPen(Qt::white, 1.5));
  p.fillRect(QRectF(18, 21, 8, 2), Qt::white);
  p.end();
  image.setDevicePixelRatio(2);
  return image;
}

const QCursor& takeOutCursor() {
  static const QCursor* cursor = new QCursor(QPixmap::fromImage(takeOutPicture()), 11, 11);
  return *cursor;
}

}  // namespace canvas
