#include "app/canvas/SheetPreview.h"

#include <zlib.h>

#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "app/canvas/DrawnLayers.h"
#include "app/canvas/HandwritingLayout.h"
#include "app/canvas/PinDrawing.h"
#include "app/canvas/Primitives.h"
#include "app/canvas/StrokeDrawing.h"
#include "app/canvas/StrokeGeometry.h"
#include "app/sheets/Layers.h"

namespace canvas {

namespace preview_png {

void putWord(QByteArray& out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes, 4);
}

// A chunk's length, type and data are written by the caller from `at`; this seals it.
void sealChunk(QByteArray& out, qsizetype at) {
  const qsizetype start = at + 4;  // the CRC covers the type and the data
  auto* bytes = reinterpret_cast<const Bytef*>(out.constData() + start);
  putWord(out,
          static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(out.size() - start))));
}

struct Strip {
  std::vector<Bytef> deflated;
  uLong adler = 0;
  size_t length = 0;  // bytes before deflating
  bool ok = false;
};

// Rows [top, bottom) of an opaque picture as PNG scan lines of red, green and blue, each less
// the row above (the "up" filter: one subtraction a byte, no per-row choice), deflated raw at
// zlib's fastest level. All but the last strip end on a byte boundary with an unfinished
// stream, so the strips joined make one deflate stream.
void deflateRows(const QImage& image, int top, int bottom, bool last, Strip& strip) {
  const int width = image.width();
  const size_t line = 1 + 3 * static_cast<size_t>(width);
  std::vector<Bytef> raw(line * static_cast<size_t>(bottom - top));
  std::vector<Bytef> above(line - 1, 0), here(line - 1);
  if (top > 0) {
    const auto* s = reinterpret_cast<const QRgb*>(image.constScanLine(top - 1));
    for (int x = 0; x < width; ++x) {
      above[3 * x] = static_cast<Bytef>(qRed(s[x]));
      above[3 * x + 1] = static_cast<Bytef>(qGreen(s[x]));
      above[3 * x + 2] = static_cast<Bytef>(qBlue(s[x]));
    }
  }
  for (int y = top; y < bottom; ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      here[3 * x] = static_cast<Bytef>(qRed(s[x]));
      here[3 * x + 1] = static_cast<Bytef>(qGreen(s[x]));
      here[3 * x + 2] = static_cast<Bytef>(qBlue(s[x]));
    }
    Bytef* row = raw.data() + line * static_cast<size_t>(y - top);
    row[0] = 2;
    for (size_t i = 0; i + 1 < line; ++i) row[i + 1] = static_cast<Bytef>(here[i] - above[i]);
    std::swap(here, above);
  }
  strip.length = raw.size();
  strip.adler = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  // Room for every block stored, and the flush's empty block.
  strip.deflated.resize(deflateBound(&z, static_cast<uLong>(raw.size())) + 16);
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = strip.deflated.data();
  z.avail_out = static_cast<uInt>(strip.deflated.size());
  const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  strip.ok = (last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
  strip.deflated.resize(z.total_out);
  deflateEnd(&z);
}

// Fewer rows than this a strip would cost more in waking a thread than it saves.
constexpr int kStripRows = 64;

// An opaque picture (alpha ignored) as an 8-bit RGB PNG with no chunks but the image's own; its
// rows are deflated in strips on Qt's pool.
std::optional<QByteArray> encodeOpaque(const QImage& image) {
  const int width = image.width(), height = image.height();
  if (image.isNull() ||
      (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied &&
       image.format() != QImage::Format_ARGB32))
    return std::nullopt;
  QThreadPool* pool = QThreadPool::globalInstance();
  const bool shared = pool && !pool->contains(QThread::currentThread());
  const int count = std::clamp(height / kStripRows, 1, shared ? std::clamp(pool->maxThreadCount(), 1, 8) : 1);
  std::vector<Strip> strips(static_cast<size_t>(count));
  auto run = [&](int i) {
    deflateRows(image, height * i / count, height * (i + 1) / count, i + 1 == count,
                strips[static_cast<size_t>(i)]);
  };
  shareWork(count, count - 1, run);

  uLong adler = strips[0].adler;
  size_t deflated = 0;
  for (size_t i = 0; i < strips.size(); ++i) {
    if (!strips[i].ok) return std::nullopt;
    if (i > 0) adler = adler32_combine(adler, strips[i].adler, static_cast<z_off_t>(strips[i].length));
    deflated += strips[i].deflated.size();
  }
  QByteArray png;
  png.reserve(static_cast<qsizetype>(deflated) + 64);
  png.append("\x89PNG\r\n\x1a\n", 8);
  qsizetype at = png.size();
  putWord(png, 13);
  png.append("IHDR", 4);
  putWord(png, static_cast<uint32_t>(width));
  putWord(png, static_cast<uint32_t>(height));
  // 8 bits a sample, red-green-blue, deflate, filter method 0, no interlace.
  png.append("\x08\x02\x00\x00\x00", 5);
  sealChunk(png, at);
  at = png.size();
  putWord(png, static_cast<uint32_t>(deflated + 6));
  png.append("IDAT", 4);
  png.append("\x78\x01", 2);  // a deflate stream with a 32K window, fastest level
  for (const Strip& strip : strips)
    png.append(reinterpret_cast<const char*>(strip.deflated.data()),
               static_cast<qsizetype>(strip.deflated.size()));
  putWord(png, static_cast<uint32_t>(adler));
  sealChunk(png, at);
  at = png.size();
  putWord(png, 0);
  png.append("IEND", 4);
  sealChunk(png, at);
  return png;
}

}  // namespace preview_png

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

namespace sheet_things {

// The device pixels that an area or words, painted directly, stay within: their frame and a
// margin of their letters' size, more than an outline, band or overhanging letter reaches.
// None for other things, whose reach is not known here.
std::optional<QRect> directReach(const QPainter& painter, const sheets::Stroke& stroke) {
  if (!stroke.area && (stroke.note || !stroke.text)) return std::nullopt;
  auto box = frame(stroke);
  if (!box) return std::nullopt;
  const double m = Ink::layout(stroke)->metrics.pointSize + 8;
  return painter.deviceTransform()
      .mapRect(box->adjusted(-m, -m, m, m))
      .toAlignedRect()
      .adjusted(-2, -2, 2, 2);
}

}  // namespace sheet_things

void drawSheetThings(QPainter& painter, const sheets::Sheet& sheet, double lineScale, double pinScale,
                     double labelScale) {
  // The kept layers of the whole frame wait and are laid together at its end, split over the
  // pool; words and areas, painted directly, wait among them for the layers under them. Runs of
  // ink between other things are drawn together.
  LayerBatch batch(painter);
  const std::vector<sheets::Layers::Item> order = sheets::Layers::order(sheet.strokes, sheet.images);
  auto isInk = [&](const sheets::Layers::Item& item) {
    return !item.isImage() && isDrawnAsInk(sheet.strokes[item.index]);
  };
  std::vector<const sheets::Stroke*> ink;
  for (const auto& item : order)
    if (isInk(item)) ink.push_back(&sheet.strokes[item.index]);
  const LayerState state(painter);
  const std::vector<FoundLayer> found = findKeptInk(painter, ink, lineScale);
  ink.clear();
  size_t inkDrawn = 0;
  auto drawRun = [&] {
    if (ink.empty()) return;
    // Whatever was painted between restored the painter; were it not so, the lines are looked up
    // again under its state.
    drawInk(painter, ink, lineScale, LayerState(painter) == state ? found.data() + inkDrawn : nullptr);
    inkDrawn += ink.size();
    ink.clear();
  };
  for (const auto& item : order) {
    if (isInk(item)) {
      ink.push_back(&sheet.strokes[item.index]);
      continue;
    }
    drawRun();
    if (item.isImage()) {
      const sheets::SheetImage& image = sheet.images[item.index];
      if (drawImageThroughLayer(painter, image)) continue;
      LayerBatch::Aside direct;
      drawImage(painter, image);
    } else {
      const sheets::Stroke& stroke = sheet.strokes[item.index];
      if (drawPlacedThroughLayer(painter, stroke)) continue;
      // Only the part it reaches waits for the layers before it: the rest are laid meanwhile.
      if (auto reach = sheet_things::directReach(painter, stroke)) {
        batch.paintDirect(*reach, [&painter, &stroke, lineScale] { drawStroke(painter, stroke, lineScale); });
        continue;
      }
      LayerBatch::Aside direct;
      drawStroke(painter, stroke, lineScale);
    }
  }
  drawRun();
  // On top, kept as layers that wait with the rest.
  drawPinsAndThreads(painter, sheet, order, pinScale, labelScale);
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
  // The paper fills every pixel, so the picture is opaque: three bytes a pixel say it all. It is
  // rewritten at every save, so it is written for speed.
  return preview_png::encodeOpaque(*bitmap);
}

}  // namespace canvas
