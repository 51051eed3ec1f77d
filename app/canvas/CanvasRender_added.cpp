#include "app/canvas/CanvasRender_added.h"

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "app/canvas/CanvasRender.h"
#include "app/canvas/Primitives.h"
#include "app/canvas/StrokeDrawing.h"
#include "app/canvas/StrokeGeometry.h"

namespace canvas {
namespace render_added {

// Below this many lines the bands' painters cost more than sharing saves.
constexpr size_t kShareFrom = 64;

// Everything an ink line can touch, as the canvas reckons it for a released line.
std::optional<QRectF> inkBox(const sheets::Stroke& stroke) {
  auto box = bounds(stroke);
  if (!box) return std::nullopt;
  double m = inkReach(stroke);
  return box->adjusted(-m, -m, m, m);
}

// Ink drawn only from the stroke itself and tables that are filled before the bands start.
bool shareable(const CanvasModel& model, const Item& item) {
  if (item.isImage()) return false;
  const sheets::Stroke& stroke = model.strokes()[item.index];
  return isDrawnAsInk(stroke) && !stroke.fill;
}

// Sheet points to the cache's device pixels, as paintOnCache sets its painter.
QTransform sheetToDevice(const CanvasModel& model, double pixelRatio) {
  return QTransform::fromScale(model.zoom, model.zoom) *
         QTransform::fromTranslate(model.offset.x(), model.offset.y()) *
         QTransform(1, 0, 0, -1, 0, model.bounds.height()) * QTransform::fromScale(pixelRatio, pixelRatio);
}

// Whether the lines are many enough, and the pool and the cache fit, to share them out in bands.
bool bandsFit(const CanvasModel& model, size_t lines, int bands) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const double ratio = model.cache->devicePixelRatio();
  // Bands start on whole device rows only at a whole pixel ratio.
  return ratio == std::floor(ratio) && lines >= kShareFrom && bands > 1 &&
         !pool->contains(QThread::currentThread());
}

int bandCount() {
  QThreadPool* pool = QThreadPool::globalInstance();
  return pool ? std::min(pool->maxThreadCount(), 8) : 1;
}

// Bands dealt out per thread: the pool's threads take the next as they come free, so one that
// runs late, or whose rows hold more, holds the rest up less.
constexpr int kBandsPerThread = 2;

// The first device row of each band and, last, the cache's height: as many lines start in each
// band as in any other, so that bands of equal work are shared out.
std::vector<int> bandTops(const std::vector<QRectF>& boxes, int height, int count) {
  std::vector<int> starts;
  starts.reserve(boxes.size());
  for (const QRectF& box : boxes) starts.push_back(std::clamp(static_cast<int>(box.top()), 0, height - 1));
  std::sort(starts.begin(), starts.end());
  std::vector<int> tops{0};
  for (int k = 1; k < count; ++k) {
    const int top = starts[starts.size() * k / count];
    if (top > tops.back()) tops.push_back(top);
  }
  tops.push_back(height);
  return tops;
}

void drawBands(CanvasModel& model, const std::vector<const sheets::Stroke*>& lines,
               const std::vector<QRectF>& boxes, int threads) {
  QImage& cache = *model.cache;
  const double ratio = cache.devicePixelRatio();
  const int height = cache.height();
  const std::vector<int> tops = bandTops(boxes, height, threads * kBandsPerThread);
  const qsizetype line = cache.bytesPerLine();
  // The bands only read the table of pencil brushes.
  std::vector<PencilColour> colours;
  for (const sheets::Stroke* stroke : lines)
    if (stroke->tool == sheets::DrawingTool::pencil)
      colours.emplace_back(stroke->color.r, stroke->color.g, stroke->color.b, stroke->color.a);
  makePencilBrushes(std::move(colours));
  uchar* bits = cache.bits();  // detached here, before any band writes
  auto drawBand = [&](int top, int rows) {
    // The whole cache under its own transform, clipped to the band: a shifted transform would
    // round the pencil grain's phase differently.
    QImage view(bits, cache.width(), height, line, cache.format());
    view.setDevicePixelRatio(ratio);
    QRectF reach(0, top, cache.width(), rows);
    QPainter painter(&view);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(0, top / ratio, cache.width() / ratio, rows / ratio));
    painter.translate(0, model.bounds.height());
    painter.scale(1, -1);
    painter.setBrushOrigin(model.offset);
    painter.translate(model.offset);
    painter.scale(model.zoom, model.zoom);
    for (size_t i = 0; i < lines.size(); ++i)
      if (boxes[i].intersects(reach)) drawStroke(painter, *lines[i], 1);
  };
  const int bands = static_cast<int>(tops.size()) - 1;
  shareWork(bands, threads - 1, [&](int band) { drawBand(tops[band], tops[band + 1] - tops[band]); });
}

// Each line's reach on the device, found over the pool: the smoothed box of a line not seen before
// costs a path built.
std::vector<std::optional<QRectF>> deviceBoxes(const std::vector<const sheets::Stroke*>& lines,
                                               const QTransform& toDevice, int threads) {
  std::vector<std::optional<QRectF>> boxes(lines.size());
  constexpr size_t kPart = 128;
  const int parts = static_cast<int>((lines.size() + kPart - 1) / kPart);
  shareWork(parts, threads - 1, [&](int part) {
    for (size_t i = part * kPart; i < std::min(lines.size(), (part + 1) * kPart); ++i)
      if (auto box = inkBox(*lines[i])) boxes[i] = toDevice.mapRect(*box);
  });
  return boxes;
}

}  // namespace render_added

void paintAddedOnCache(CanvasModel& model, std::vector<Item> items) {
  using namespace render_added;
  if (!model.cache || items.empty()) return;
  QImage& cache = *model.cache;
  const double ratio = cache.devicePixelRatio();
  const QTransform toDevice = sheetToDevice(model, ratio);
  const QRectF device(0, 0, cache.width(), cache.height());
  std::vector<QRectF> boxes;
  bool allInk = true;
  std::erase_if(items, [&](const Item& item) {
    if (item.index >= (item.isImage() ? model.images().size() : model.strokes().size()) ||
        model.isExcluded(item))
      return true;
    std::optional<QRectF> box;
    if (shareable(model, item)) box = inkBox(model.strokes()[item.index]);
    if (!box) box = model.drawnBox(item);
    QRectF onDevice = toDevice.mapRect(*box);
    if (!onDevice.intersects(device)) return true;
    allInk = allInk && shareable(model, item);
    return false;
  });
  if (items.empty()) return;
  std::stable_sort(items.begin(), items.end(),
                   [&](const Item& a, const Item& b) { return model.depthOf(a) < model.depthOf(b); });

  const int bands = bandCount();
  if (allInk && bandsFit(model, items.size(), bands)) {
    std::vector<const sheets::Stroke*> lines;
    lines.reserve(items.size());
    boxes.reserve(items.size());
    for (const Item& item : items) {
      lines.push_back(&model.strokes()[item.index]);
      boxes.push_back(toDevice.mapRect(inkBox(*lines.back()).value_or(QRectF())));
    }
    return drawBands(model, lines, boxes, bands);
  }
  paintOnCache(model, cache, [&](QPainter& painter) {
    drawOnOneThread(painter, [&] {
      for (const Item& item : items) drawThing(model, painter, item);
    });
  });
}

bool paintAddedInkOnCache(CanvasModel& model, std::vector<const sheets::Stroke*> lines) {
  using namespace render_added;
  if (!model.cache || lines.empty()) return false;
  const QTransform toDevice = sheetToDevice(model, model.cache->devicePixelRatio());
  const QRectF device(0, 0, model.cache->width(), model.cache->height());
  for (const sheets::Stroke* stroke : lines)
    if (!isDrawnAsInk(*stroke) || stroke->fill) return false;
  const int bands = bandCount();
  const std::vector<std::optional<QRectF>> onDevice =
      deviceBoxes(lines, toDevice, bandsFit(model, lines.size(), bands) ? bands : 1);
  std::vector<std::pair<const sheets::Stroke*, QRectF>> shown;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!onDevice[i]) return false;
    if (onDevice[i]->intersects(device)) shown.emplace_back(lines[i], *onDevice[i]);
  }
  if (!bandsFit(model, shown.size(), bands)) return false;
  std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
    return a.first->z.value_or(0) < b.first->z.value_or(0);
  });
  std::vector<const sheets::Stroke*> drawn;
  std::vector<QRectF> boxes;
  drawn.reserve(shown.size());
  boxes.reserve(shown.size());
  for (const auto& [stroke, box] : shown) {
    drawn.push_back(stroke);
    boxes.push_back(box);
  }
  drawBands(model, drawn, boxes, bands);
  return true;
}

}  // namespace canvas
