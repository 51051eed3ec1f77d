/*
 * Draws a sheet's ink as round-capped lines and frames it in a small transparent picture.
 * renderPreview first measures the strokes, then puts the scale and shift on its own painter and
 * passes that to drawSheet, which works purely in sheet coordinates. Nothing is kept between
 * calls.
 */
#include "app/canvas/SheetDrawing.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "core/doc/sheet_model.h"

namespace canvas {
namespace {

QRectF inkBounds(const core::doc::CoreSheet& sheet) {
  // Starts null, which a union ignores, so the origin is not pulled into the box.
  QRectF box;
  for (const auto& node : sheet.nodes) {
    const auto* stroke = node.stroke();
    if (!stroke) continue;
    for (const auto& p : stroke->points) box |= QRectF(node.x + p.x - 1, node.y + p.y - 1, 2, 2);
  }
  return box;
}

}  // namespace

void drawSheet(const core::doc::CoreSheet& sheet, QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  for (const auto& node : sheet.nodes) {
    const auto* stroke = node.stroke();
    if (!stroke || !std::holds_alternative<core::doc::Ink>(stroke->kind) || stroke->points.empty()) continue;
    QPainterPath path(QPointF(node.x + stroke->points[0].x, node.y + stroke->points[0].y));
    for (size_t i = 1; i < stroke->points.size(); ++i)
      path.lineTo(node.x + stroke->points[i].x, node.y + stroke->points[i].y);
    QColor colour =
        QColor::fromRgbF(static_cast<float>(stroke->colour.r), static_cast<float>(stroke->colour.g),
                         static_cast<float>(stroke->colour.b), static_cast<float>(stroke->colour.a));
    painter.setPen(QPen(colour, stroke->size.value_or(4), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
}

QImage renderPreview(const core::doc::CoreSheet& sheet) {
  QRectF box = inkBounds(sheet).adjusted(-8, -8, 8, 8);
  if (box.isEmpty()) box = QRectF(0, 0, 16, 16);
  // Shrinks the longer side to 480 but never enlarges: a 960 by 240 box gets scale 0.5 and a 480
  // by 120 picture.
  double scale = std::min(1.0, 480.0 / std::max(box.width(), box.height()));
  QImage image(std::max(1, static_cast<int>(box.width() * scale)),
               std::max(1, static_cast<int>(box.height() * scale)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(scale, scale);
  // Shifted after scaling, so the move is in sheet units and the box's corner lands on pixel (0,
  // 0).
  painter.translate(-box.topLeft());
  drawSheet(sheet, painter);
  return image;
}

}  // namespace canvas
