#include "app/canvas/CanvasRender_added.h"

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <vector>

#include "app/canvas/CanvasRender.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/threads/Handoff.h"

namespace canvas {
namespace render_added {

// Below this many lines the threads' painters cost more than sharing saves.
constexpr size_t kShareFrom = 64;

// Everything an ink line can touch, as the canvas reckons it for a released line.
std::optional<QRectF> inkBox(const sheets::Stroke& stroke) {
  auto box = bounds(stroke);
  if (!box) return std::nullopt;
  double m = inkReach(stroke);
  return box->adjusted(-m, -m, m, m);
}

// Ink drawn only from the stroke itself and tables that are filled before the threads start.
bool shareable(const CanvasModel& model, const Item& item) {
  if (item.isImage()) return false;
  const sheets::Stroke& stroke = model.strokes()[item.index];
  return isDrawnAsInk(stroke) && !stroke.fill;
}

// Sheet points to the cache's device pixels, as paintOnCache sets its painter.
QTransform sheetToDevice(const CanvasModel& model, double pixelRatio) {
  return QTransform::fromScale(model.zoom(), model.zoom()) *
         QTransform::fromTranslate(model.offset().x(), model.offset().y()) *
         QTransform(1, 0, 0, -1, 0, model.bounds().height()) * QTransform::fromScale(pixelRatio, pixelRatio);
}

// Whether the lines are many enough, and the pool fits, to share them out over its threads.
bool sharingFits(const CanvasModel& /*model*/, size_t lines, int threads) {
  QThreadPool* pool = QThreadPool::globalInstance();
  return lines >= kShareFrom && threads > 1 && !pool->contains(QThread::currentThread());
}

int drawingThreads() {
  QThreadPool* pool = QThreadPool::globalInstance();
  return pool ? std::min(pool->maxThreadCount(), 8) : 1;
}

// The device pixels drawing the line may write, be it only with their own values: a pressed
// line's layer is laid whole, and reaches its widest width past the line's box. Kept to the
// device, as a line from far away would not fit whole pixel numbers.
QRect writtenRect(const sheets::Stroke& stroke, const QRectF& inkOnDevice, const QTransform& toDevice,
                  const QSize& device) {
  QRectF box = inkOnDevice;
  if (stroke.pressures && !stroke.pressures->empty()) {
    const double most = *std::max_element(stroke.pressures->begin(), stroke.pressures->end());
    const double m = stroke.size.value_or(1) * widthFactor(stroke.tool) * std::max(most, 1.0);
    if (auto line = bounds(stroke)) box |= toDevice.mapRect(line->adjusted(-m, -m, m, m));
  }
  box &= QRectF(-4, -4, device.width() + 8, device.height() + 8);
  return box.toAlignedRect().adjusted(-2, -2, 2, 2);
}

// For each line, the later lines whose written pixels meet its own, found through a grid of
// the device; `waiting[j]` counts the earlier lines line j meets.
std::vector<std::vector<uint32_t>> laterMeeting(const std::vector<QRect>& places, const QSize& device,
                                                std::vector<int>& waiting) {
  constexpr int kCell = 64;
  const int columns = std::max(1, (device.width() + kCell - 1) / kCell);
  const int rows = std::max(1, (device.height() + kCell - 1) / kCell);
  std::vector<std::vector<uint32_t>> cells(static_cast<size_t>(columns) * rows);
  std::vector<std::vector<uint32_t>> later(places.size());
  std::vector<uint32_t> seen(places.size(), UINT32_MAX);
  waiting.assign(places.size(), 0);
  for (uint32_t j = 0; j < places.size(); ++j) {
    const QRect& place = places[j];
    const int left = std::clamp(place.left() / kCell, 0, columns - 1);
    const int right = std::clamp(place.right() / kCell, 0, columns - 1);
    const int top = std::clamp(place.top() / kCell, 0, rows - 1);
    const int bottom = std::clamp(place.bottom() / kCell, 0, rows - 1);
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) {
        std::vector<uint32_t>& cell = cells[static_cast<size_t>(y) * columns + x];
        for (uint32_t i : cell)
          if (seen[i] != j && places[i].intersects(place)) {
            seen[i] = j;
            later[i].push_back(j);
            ++waiting[j];
          }
        cell.push_back(j);
      }
  }
  return later;
}

// Draws the lines onto the whole cache from the pool's threads, each line once and after every
// earlier line it meets: lines apart write apart, so the pixels are those of drawing one after
// another, and no line is cut by a clip and stroked twice.
void drawOverThreads(CanvasModel& model, const std::vector<const sheets::Stroke*>& lines,
                     const std::vector<QRectF>& boxes, int threads) {
  QImage& cache = *model.renderCache().cache;
  const double ratio = cache.devicePixelRatio();
  const QTransform toDevice = sheetToDevice(model, ratio);
  std::vector<QRect> places;
  places.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    places.push_back(writtenRect(*lines[i], boxes[i], toDevice, cache.size()));
  std::vector<int> waiting;
  const std::vector<std::vector<uint32_t>> later = laterMeeting(places, cache.size(), waiting);
  // The pencil brushes lines of pressures ask for, made together over the pool.
  std::vector<PencilColour> colours;
  for (const sheets::Stroke* stroke : lines)
    if (asksPencilBrush(*stroke))
      colours.emplace_back(stroke->color.r, stroke->color.g, stroke->color.b, stroke->color.a);
  makePencilBrushes(std::move(colours));
  uchar* bits = cache.bits();  // detached here, before any thread writes

  // What the threads share. A helper the pool starts only after every line is drawn finds
  // `over` set and leaves, touching nothing else; the others are counted in and waited for.
  struct Sharing {
    std::mutex lock;
    std::condition_variable wake, finished;
    // Lines free to draw, the earliest first: chains of lines that meet go on in their order.
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> ready;
    size_t left = 0;
    int drawing = 0;
    bool over = false;
  };
  auto shared = std::make_shared<Sharing>();
  for (uint32_t i = 0; i < lines.size(); ++i)
    if (waiting[i] == 0) shared->ready.push(i);
  shared->left = lines.size();
  // A helper finding no line free for a while leaves, so that the pool's threads are never all
  // held waiting: a fill painted from this thread waits on them.
  using namespace std::chrono_literals;
  auto drawReady = [&](bool stay) {
    Sharing& s = *shared;
    // A picture of its own over the cache's pixels, as a device takes one painter at a time.
    QImage view(bits, cache.width(), cache.height(), cache.bytesPerLine(), cache.format());
    view.setDevicePixelRatio(ratio);
    QPainter painter(&view);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, model.bounds().height());
    painter.scale(1, -1);
    painter.setBrushOrigin(model.offset());
    painter.translate(model.offset());
    painter.scale(model.zoom(), model.zoom());
    std::unique_lock guard(s.lock);
    for (;;) {
      auto freeOrDone = [&] { return !s.ready.empty() || s.left == 0; };
      if (stay)
        s.wake.wait(guard, freeOrDone);
      else if (!s.wake.wait_for(guard, 2ms, freeOrDone))
        return;
      if (s.ready.empty()) return;
      const uint32_t i = s.ready.top();
      s.ready.pop();
      guard.unlock();
      drawStroke(painter, *lines[i], 1);
      guard.lock();
      --s.left;
      for (uint32_t j : later[i])
        if (--waiting[j] == 0) {
          s.ready.push(j);
          s.wake.notify_one();
        }
      if (s.left == 0) s.wake.notify_all();
    }
  };
  // The helpers are queued, not tried: threads still busy with the boxes' helpers free up soon.
  // This thread only waits, as its fills would be split over the busy pool.
  QThreadPool* pool = QThreadPool::globalInstance();
  for (int t = 0; t < threads; ++t)
    threads::start(*pool, [shared, draw = &drawReady] {
      {
        std::lock_guard guard(shared->lock);
        if (shared->over) return;
        ++shared->drawing;
      }
      (*draw)(false);
      std::lock_guard guard(shared->lock);
      --shared->drawing;
      shared->finished.notify_all();
    });
  std::unique_lock guard(shared->lock);
  // A pool whose threads are all held elsewhere leaves the drawing to this thread.
  if (!shared->finished.wait_for(guard, 50ms, [&] { return shared->drawing > 0 || shared->left == 0; })) {
    guard.unlock();
    drawReady(true);
    guard.lock();
  }
  shared->finished.wait(guard, [&] { return shared->left == 0 && shared->drawing == 0; });
  shared->over = true;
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
  if (!model.renderCache().cache || items.empty()) return;
  QImage& cache = *model.renderCache().cache;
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

  const int threads = drawingThreads();
  if (allInk && sharingFits(model, items.size(), threads)) {
    std::vector<const sheets::Stroke*> lines;
    lines.reserve(items.size());
    boxes.reserve(items.size());
    for (const Item& item : items) {
      lines.push_back(&model.strokes()[item.index]);
      boxes.push_back(toDevice.mapRect(inkBox(*lines.back()).value_or(QRectF())));
    }
    return drawOverThreads(model, lines, boxes, threads);
  }
  paintOnCache(model, cache, [&](QPainter& painter) {
    drawOnOneThread(painter, [&] {
      for (const Item& item : items) drawThing(model, painter, item);
    });
  });
}

bool paintAddedInkOnCache(CanvasModel& model, std::vector<const sheets::Stroke*> lines) {
  using namespace render_added;
  if (!model.renderCache().cache || lines.empty()) return false;
  const QTransform toDevice = sheetToDevice(model, model.renderCache().cache->devicePixelRatio());
  const QRectF device(0, 0, model.renderCache().cache->width(), model.renderCache().cache->height());
  for (const sheets::Stroke* stroke : lines)
    if (!isDrawnAsInk(*stroke) || stroke->fill) return false;
  const int threads = drawingThreads();
  const std::vector<std::optional<QRectF>> onDevice =
      deviceBoxes(lines, toDevice, sharingFits(model, lines.size(), threads) ? threads : 1);
  std::vector<std::pair<const sheets::Stroke*, QRectF>> shown;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!onDevice[i]) return false;
    if (onDevice[i]->intersects(device)) shown.emplace_back(lines[i], *onDevice[i]);
  }
  if (!sharingFits(model, shown.size(), threads)) return false;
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
  drawOverThreads(model, drawn, boxes, threads);
  return true;
}

}  // namespace canvas
