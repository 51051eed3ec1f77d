#include "app/look/ToolCursors.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>
#include <map>
#include <string>

#include "app/look/ToolArt.h"

namespace look {
namespace {

std::map<std::string, QCursor>& cache() {
  static auto* cursors = new std::map<std::string, QCursor>;
  return *cursors;
}

std::string keyOf(shell::DrawingTool tool, const QColor& colour) {
  QColor c = colour.isValid() ? colour.toRgb() : QColor(Qt::black);
  return std::string(shell::rawValue(tool)) + "-" + std::to_string(c.redF()) + "," +
         std::to_string(c.greenF()) + "," + std::to_string(c.blueF()) + "," + std::to_string(c.alphaF());
}

QImage render(QSizeF frame, QSizeF artSize, bool turned, const std::function<void(QPainter&)>& draw) {
  QImage image(int(frame.width() * 2), int(frame.height() * 2), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(2, 2);
  p.translate(frame.width() / 2, frame.height() / 2);
  if (turned) p.rotate(225);
  p.translate(-artSize.width() / 2, -artSize.height() / 2);
  draw(p);
  p.end();
  image.setDevicePixelRatio(2);
  return image;
}

QPixmap pixmapOf(const QImage& image) {
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(image.devicePixelRatio());
  return pixmap;
}

}  // namespace

std::optional<CursorPicture> toolCursorPicture(shell::DrawingTool tool, const QColor& colour) {
  using T = shell::DrawingTool;
  const QSizeF turned(44, 44);
  switch (tool) {
    case T::pencil:
      return CursorPicture{render(turned, art::kMechPencil, true, [](QPainter& p) { art::mechPencil(p); }),
                           {6.5, 37.5}};
    case T::eraser:
      return CursorPicture{
          render({36, 36}, art::kSchoolEraser, false, [](QPainter& p) { art::schoolEraser(p); }), {18, 18}};
    case T::gelPen:
      return CursorPicture{render(turned, art::kGelPen, true, [&](QPainter& p) { art::gelPen(p, colour); }),
                           {6.2, 37.8}};
    case T::highlighter:
      return CursorPicture{
          render(turned, art::kHighlighter, true, [&](QPainter& p) { art::highlighter(p, colour); }),
          {8, 36}};
    case T::lasso:
      return CursorPicture{
          render(turned, art::kTweezers, true,
                 [](QPainter& p) { art::tweezers(p, Qt::black, QColor::fromRgbF(0.85f, 0.85f, 0.85f)); }),
          {7.5, 36.5}};
    case T::stencil:
    case T::sticker:
    case T::pin:
      return std::nullopt;
  }
  return std::nullopt;
}

QCursor toolCursor(shell::DrawingTool tool, const QColor& colour) {
  auto key = keyOf(tool, colour);
  if (auto it = cache().find(key); it != cache().end()) return it->second;
  auto picture = toolCursorPicture(tool, colour);
  if (!picture || picture->image.isNull()) return QCursor(Qt::CrossCursor);
  QCursor cursor(pixmapOf(picture->image), int(std::lround(picture->hotSpot.x())),
                 int(std::lround(picture->hotSpot.y())));
  cache().emplace(key, cursor);
  return cursor;
}

size_t toolCursorCount() { return cache().size(); }

const QCursor& pinCursor() {
  static const QCursor* cursor = [] {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    // Drawn y up from the bottom-left.
    p.translate(0, 30);
    p.scale(1, -1);
    QPainterPath cross({3, 19});
    cross.lineTo(19, 19);
    cross.moveTo(11, 11);
    cross.lineTo(11, 27);
    p.strokePath(cross, QPen(Qt::white, 3));
    p.strokePath(cross, QPen(Qt::black, 1));
    QPainterPath head;
    head.addEllipse(QRectF(15, 1, 14, 14));
    p.fillPath(head, QColor::fromRgbF(0.86f, 0.2f, 0.17f));
    p.strokePath(head, QPen(Qt::white, 1.5));
    QPainterPath glint;
    glint.addRoundedRect(QRectF(18.5, 7, 7, 2), 1, 1);
    p.fillPath(glint, Qt::white);
    p.end();
    image.setDevicePixelRatio(2);
    return new QCursor(pixmapOf(image), 11, 11);
  }();
  return *cursor;
}

const QCursor& pausedToolCursor() {
  static const QCursor* cursor = [] {
    QPixmap arrow = QCursor(Qt::ArrowCursor).pixmap();
    QSizeF a = arrow.isNull() ? QSizeF(12, 19) : arrow.deviceIndependentSize();
    double W = a.width() + 12, H = a.height() + 6;
    QImage image(int(W * 2), int(H * 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    if (!arrow.isNull()) {
      p.drawPixmap(QRectF(QPointF(0, 0), a), arrow, QRectF(arrow.rect()));
    } else {
      // Offscreen there is no arrow picture: a plain arrow of the usual shape stands in.
      QPainterPath tip;
      tip.addPolygon(QPolygonF({{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}}));
      tip.closeSubpath();
      p.fillPath(tip, Qt::black);
      p.strokePath(tip, QPen(Qt::white, 1));
    }
    // The badge, drawn y up from the bottom-left.
    p.translate(0, H);
    p.scale(1, -1);
    QPainterPath badge;
    badge.addEllipse(QRectF(W - 15, 1, 14, 14));
    p.fillPath(badge, QColor::fromRgbF(0.35f, 0.35f, 0.35f));
    p.strokePath(badge, QPen(Qt::white, 1.5));
    for (double x : {W - 10.5, W - 7.5}) {
      QPainterPath bar;
      bar.addRoundedRect(QRectF(x, 5, 2, 6), 0.5, 0.5);
      p.fillPath(bar, Qt::white);
    }
    p.end();
    image.setDevicePixelRatio(2);
    QPoint hot = QCursor(Qt::ArrowCursor).hotSpot();
    return new QCursor(pixmapOf(image), hot.x(), hot.y());
  }();
  return *cursor;
}

}  // namespace look
