#include "app/canvas/TakeOutCursor.h"

#include <QPainter>
#include <QPainterPath>
#include <map>

#include "app/look/ToolCursors.h"

namespace canvas {

const QCursor& takeOutCursor(double ratio) {
  static auto* made = new std::map<double, QCursor>;
  auto it = made->find(ratio);
  if (it != made->end()) return it->second;
  QCursor cursor = look::drawnCursor({30, 30}, {11, 11}, ratio, [](QPainter& p) {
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
  });
  return made->emplace(ratio, cursor).first->second;
}

}  // namespace canvas
