#include "app/canvas/SheetPreview.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

#include "app/canvas/PinDrawing.h"
#include "app/canvas/Primitives.h"
#include "app/canvas/StrokeDrawing.h"
#include "app/canvas/StrokeGeometry.h"
#include "app/sheets/Layers.h"

namespace canvas {

std::optional<QRectF> previewFrame(const sheets::Sheet& sheet) {
  if (sheet.strokes.empty() && sheet.images.empty()) return std::nullopt;
  std::optional<QRectF> content;
  auto add = [&content](const QRectF& r) { content = content ? (*content | r) : r; };
  for (const auto& stroke : sheet.strokes)
    if (auto b = bounds(stroke)) add(*b);
  for (const auto& image : sheet.images) add(qrect(image.frame).adjusted(-5, -5, 5, 5));
  if (!content || content->width() <= 0 || content->height() <= 0) return std::nullopt;
  double w = std::max(800.0, content->width() + 48), h = std::max(600.0, content->height() + 48);
  QSizeF size = w / h < 4.0 / 3.0 ? QSizeF(h * 4 / 3, h) : QSizeF(w, w / (4.0 / 3.0));
  QPointF centre = content->center();
  return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void drawSheetThings(QPainter& painter, const sheets::Sheet& sheet, double lineScale, double pinScale,
                     double labelScale) {
  // Runs of ink between other things are drawn together on one thread.
  std::vector<const sheets::Stroke*> ink;
  for (const auto& item : sheets::Layers::order(sheet.strokes, sheet.images)) {
    if (!item.isImage() && isDrawnAsInk(sheet.strokes[item.index])) {
      ink.push_back(&sheet.strokes[item.index]);
      continue;
    }
    drawInk(painter, ink, lineScale);
    ink.clear();
    if (item.isImage()) {
      const sheets::SheetImage& image = sheet.images[item.index];
      if (!drawImageThroughLayer(painter, image)) drawImage(painter, image);
    } else {
      const sheets::Stroke& stroke = sheet.strokes[item.index];
      if (!drawPlacedThroughLayer(painter, stroke)) drawStroke(painter, stroke, lineScale);
    }
  }
  drawInk(painter, ink, lineScale);
  // Threads are long strokes whose spans Qt would hand to its pool and wait for: one thread of it
  // draws them all.
  drawOnOneThread(painter, [&] { drawPinsAndThreads(painter, sheet, pinScale, labelScale); });
}

std::optional<QImage> renderBitmap(const sheets::Sheet& sheet, double width) {
  auto frame = previewFrame(sheet);
  if (!frame) return std::nullopt;
  double height = std::round(width / (4.0 / 3.0));
  auto bitmap = makeBitmap(width, height, 2);
  if (!bitmap) return std::nullopt;
  QPainter painter(&*bitmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(0, 0, width, height), paperColor());
  painter.fillRect(QRectF(0, 0, width, height), patternBrush(paperTexture()));
  double k = width / frame->width();
  // The sheet grows upwards; the picture's rows run down from the content's top.
  painter.translate(0, height);
  painter.scale(k, -k);
  painter.translate(-frame->left(), -frame->top());
  drawSheetThings(painter, sheet, 2, std::max(1.4 / k, 1.0), std::max(0.7 / k, 1.0));
  painter.end();
  return bitmap;
}

std::optional<QByteArray> renderImage(const sheets::Sheet& sheet, double width) {
  auto bitmap = renderBitmap(sheet, width);
  if (!bitmap) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "PNG");
  // The preview is opaque and rewritten at every save: three bytes a pixel and zlib's fastest
  // level (Qt's quality 80) write it in a fraction of the default's time.
  writer.setQuality(80);
  if (!writer.write(bitmap->convertToFormat(QImage::Format_RGB32))) return std::nullopt;
  return png;
}

}  // namespace canvas
