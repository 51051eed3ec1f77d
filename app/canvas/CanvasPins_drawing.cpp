// Pins and threads drawn over the sheet at every paint, never into the cached bitmap: threads hang
// between their pins and vanish inside the boxes of pictures and notes covering an end, pins keep
// one size on screen, and what the pointer lights up stands out while the other threads dim.
// A frame is first written down as steps; when the steps and the view match the last frame's, its
// bitmap is copied instead of stroking every thread again.
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <variant>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/Overlays.h"
#include "app/paint/Handover.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/PinDrawing.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/threads/Handoff.h"

namespace canvas {

namespace {

struct Look {
  double w1, k1, w2, k2;
};

struct Box {
  double x, y, w, h;
  QRectF rect() const { return {x, y, w, h}; }
  bool operator==(const Box&) const = default;
};
Box boxOf(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

struct ThreadStep {
  double ax, ay, bx, by;
  bool active, dimmed, picked, arrow;
  sheets::RGBA colour;
  std::string text;
  std::vector<Box> hidden;  // covers of either end, cut out of the thread
  bool operator==(const ThreadStep&) const = default;
};
struct OutlineStep {  // around the thing under a lit thread's end
  Box box;
  bool operator==(const OutlineStep&) const = default;
};
struct StringStep {  // the thread-to-be from the held pin to the pointer
  double ax, ay, bx, by;
  sheets::RGBA colour;
  bool operator==(const StringStep&) const = default;
};
struct HeadStep {
  sheets::RGBA colour;
  bool lit;
  double x, y;
  bool operator==(const HeadStep&) const = default;
};
using Step = std::variant<ThreadStep, OutlineStep, StringStep, HeadStep>;

// A thread's tag, drawn whole into a bitmap of its own and laid down at a whole pixel: drawn
// straight into a bitmap cut in pieces, its edges come out a shade different at every cut.
void drawTag(QPainter& painter, const QString& text, const QColor& colour, QPointF at) {
  QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale || painter.device()->devicePixelRatio() != 1 ||
      !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster) {
    drawLabel(painter, text, colour, at, 1);
    return;
  }
  QRectF device = toDevice.mapRect(labelFrame(text, at, 1).adjusted(-8, -8, 8, 8));
  QPoint corner(static_cast<int>(std::floor(device.left())), static_cast<int>(std::floor(device.top())));
  QSize size(static_cast<int>(std::ceil(device.right())) - corner.x() + 1,
             static_cast<int>(std::ceil(device.bottom())) - corner.y() + 1);
  if (size.isEmpty() || size.width() > 4096 || size.height() > 4096) return;
  // The same tag at the same share of a pixel looks the same anywhere: tags are kept by those.
  using Key = std::tuple<QString, quint64, double, double, double, double, double>;
  static std::map<Key, QImage> kept;
  Key key{text,
          static_cast<quint64>(colour.rgba64()),
          painter.opacity(),
          toDevice.m11(),
          toDevice.m22(),
          device.left() - corner.x(),
          device.top() - corner.y()};
  auto found = kept.find(key);
  if (found == kept.end()) {
    if (kept.size() > 256) kept.clear();
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter on(&drawn);
    on.setTransform(toDevice * QTransform::fromTranslate(-corner.x(), -corner.y()));
    on.setOpacity(painter.opacity());
    drawLabel(on, text, colour, at, 1);
    on.end();
    found = kept.emplace(std::move(key), std::move(drawn)).first;
  }
  const QImage& tag = found->second;
  painter.save();
  painter.resetTransform();
  painter.setOpacity(1);
  painter.drawImage(corner, tag);
  painter.restore();
}

void drawThread(QPainter& painter, const ThreadStep& thread, double z) {
  QPointF a(thread.ax, thread.ay), b(thread.bx, thread.by);
  QPainterPath path = threadPath(a, b);
  if (thread.picked)
    painter.strokePath(path, QPen(QColor::fromRgbF(1, 1, 1, 0.85f), 6 / z, Qt::SolidLine, Qt::RoundCap));
  Look look = thread.active   ? Look{4.6, 0.35, 3.0, 1.0}
              : thread.dimmed ? Look{3.4, 0.08, 2.0, 0.25}
                              : Look{3.4, 0.22, 2.0, 0.6};
  painter.strokePath(path, QPen(QColor::fromRgbF(0, 0, 0, static_cast<float>(look.k1)), look.w1 / z,
                                Qt::SolidLine, Qt::RoundCap));
  QColor colour = qcolour(thread.colour);
  QColor line = colour;
  line.setAlphaF(static_cast<float>(look.k2));
  painter.strokePath(path, QPen(line, look.w2 / z, Qt::SolidLine, Qt::RoundCap));
  painter.save();
  if (thread.dimmed) painter.setOpacity(painter.opacity() * 0.45);
  if (thread.arrow && std::hypot(b.x() - a.x(), b.y() - a.y()) > 30 / z) {
    QPointF tip = curvePoint(0.64, a, b), back = curvePoint(0.56, a, b);
    double theta = std::atan2(tip.y() - back.y(), tip.x() - back.x()), size = 14 / z;
    QPainterPath head(tip);
    head.lineTo(tip - size * QPointF(std::cos(theta - 0.45), std::sin(theta - 0.45)));
    head.lineTo(tip - size * QPointF(std::cos(theta + 0.45), std::sin(theta + 0.45)));
    head.closeSubpath();
    painter.fillPath(head, colour);
    painter.strokePath(
        head, QPen(QColor::fromRgbF(0, 0, 0, 0.35f), 1.4 / z, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  if (!thread.text.empty())
    drawTag(painter, QString::fromStdString(thread.text), colour,
            curvePoint(thread.arrow ? 0.38 : 0.5, a, b));
  painter.restore();
}

// Everything a step paints lies inside this sheet box: pens, shadows, arrow heads and tags.
QRectF stepReach(const Step& step, double z) {
  double g = 20 / z;
  if (auto* thread = std::get_if<ThreadStep>(&step)) {
    QPointF a(thread->ax, thread->ay), b(thread->bx, thread->by);
    QRectF reach = threadPath(a, b).controlPointRect();
    if (!thread->text.empty())
      reach |=
          labelFrame(QString::fromStdString(thread->text), curvePoint(thread->arrow ? 0.38 : 0.5, a, b), 1)
              .adjusted(-4, -4, 4, 4);
    return reach.adjusted(-g, -g, g, g);
  }
  if (auto* outline = std::get_if<OutlineStep>(&step)) return outline->box.rect().adjusted(-g, -g, g, g);
  if (auto* string = std::get_if<StringStep>(&step))
    return threadPath({string->ax, string->ay}, {string->bx, string->by})
        .controlPointRect()
        .adjusted(-g, -g, g, g);
  const auto& head = std::get<HeadStep>(step);
  return QRectF(head.x - g, head.y - g, 2 * g, 2 * g);
}

// Labels and pin heads share unlocked caches (shadow masks, text layouts) with the rest of the
// sheet's drawing; bands drawn side by side take turns at them.
std::mutex& sharedCachesLock() {
  static std::mutex lock;
  return lock;
}

// Clips away the boxes within `reach`. On a bitmap painted pixel for pixel with no turn, one clip
// of whole pixels (those whose centres the boxes hold) stands for a path clip per box, several
// times cheaper.
void cutOut(QPainter& painter, const std::vector<Box>& boxes, const QRectF& reach) {
  QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale || painter.device()->devicePixelRatio() != 1 ||
      !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster) {
    for (const Box& box : boxes) {
      QPainterPath outside;
      outside.setFillRule(Qt::OddEvenFill);
      outside.addRect(reach);
      outside.addRect(box.rect());
      painter.setClipPath(outside, Qt::IntersectClip);
    }
    return;
  }
  const QRect device(0, 0, painter.device()->width(), painter.device()->height());
  QRegion visible(pixelsWithin(toDevice.mapRect(reach), 0, device));
  for (const Box& box : boxes) {
    QRectF d = toDevice.mapRect(box.rect());
    if (!d.isValid()) continue;
    // Far-off edges (a sheet file may place things anywhere) cut the same as one just past the bitmap.
    auto edge = [](double v) { return static_cast<int>(std::ceil(std::clamp(v, -1e9, 1e9) - 0.5)); };
    visible -=
        QRect(QPoint(edge(d.left()), edge(d.top())), QPoint(edge(d.right()) - 1, edge(d.bottom()) - 1));
  }
  QTransform world = painter.worldTransform();
  painter.resetTransform();
  painter.setClipRegion(visible, Qt::IntersectClip);
  painter.setWorldTransform(world);
}

// Draws the steps `which` (all when null). A thread hidden at an end is cut with a clip no larger
// than its own reach: a clip over the whole view costs every scan line of it.
void drawSteps(QPainter& painter, const std::vector<Step>& steps, const std::vector<QRectF>& reaches,
               double z, const std::vector<size_t>* which = nullptr) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  size_t count = which ? which->size() : steps.size();
  for (size_t n = 0; n < count; ++n) {
    size_t i = which ? (*which)[n] : n;
    const Step& step = steps[i];
    if (auto* thread = std::get_if<ThreadStep>(&step)) {
      painter.save();
      if (!thread->hidden.empty()) cutOut(painter, thread->hidden, reaches[i]);
      if (thread->text.empty()) {
        drawThread(painter, *thread, z);
      } else {
        std::lock_guard hold(sharedCachesLock());
        drawThread(painter, *thread, z);
      }
      painter.restore();
    } else if (auto* outline = std::get_if<OutlineStep>(&step)) {
      QRectF box = outline->box.rect();
      strokeOutline(painter, {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()}, true, z);
    } else if (auto* string = std::get_if<StringStep>(&step)) {
      QColor colour = qcolour(string->colour);
      colour.setAlphaF(0.95f);
      painter.strokePath(threadPath({string->ax, string->ay}, {string->bx, string->by}),
                         QPen(colour, 2.2 / z, Qt::SolidLine, Qt::RoundCap));
    } else if (auto* head = std::get_if<HeadStep>(&step)) {
      std::lock_guard hold(sharedCachesLock());
      drawPinHead(painter, head->colour, head->lit, {head->x, head->y}, 1 / z);
    }
  }
  painter.restore();
}

std::vector<QRectF> reachesOf(const std::vector<Step>& steps, double z) {
  std::vector<QRectF> reaches;
  reaches.reserve(steps.size());
  for (const Step& step : steps) reaches.push_back(stepReach(step, z));
  return reaches;
}

// The pixels (under `toPixels`) that together hold all a step paints: for a thread, the reach of
// each eighth of its curve (the box of that piece's own control points) and of its tag, far
// tighter than one box round a long sagging thread; cut to the layer of `layer` pixels.
std::vector<QRect> stepPixels(const Step& step, const QRectF& reach, double z, const QTransform& toPixels,
                              const QSize& layer) {
  auto pixels = [&](const QRectF& box) {
    return pixelsWithin(toPixels.mapRect(box), 1, QRect(QPoint(), layer));
  };
  const auto* thread = std::get_if<ThreadStep>(&step);
  if (!thread) return {pixels(reach)};
  QPointF a(thread->ax, thread->ay), b(thread->bx, thread->by);
  QPainterPath path = threadPath(a, b);
  QPointF c1 = path.elementAt(1), c2 = path.elementAt(2);
  auto at = [&](double t) { return curvePoint(t, a, b); };
  auto slope = [&](double t) {
    double u = 1 - t;
    return 3 * (u * u * (c1 - a) + 2 * u * t * (c2 - c1) + t * t * (b - c2));
  };
  double g = 20 / z;
  std::vector<QRect> out;
  for (int k = 0; k < 8; ++k) {
    double t0 = k / 8.0, t1 = (k + 1) / 8.0;
    QPointF q0 = at(t0), q3 = at(t1), q1 = q0 + (t1 - t0) / 3 * slope(t0),
            q2 = q3 - (t1 - t0) / 3 * slope(t1);
    QRectF box(
        QPointF(std::min({q0.x(), q1.x(), q2.x(), q3.x()}), std::min({q0.y(), q1.y(), q2.y(), q3.y()})),
        QPointF(std::max({q0.x(), q1.x(), q2.x(), q3.x()}), std::max({q0.y(), q1.y(), q2.y(), q3.y()})));
    out.push_back(pixels(box.adjusted(-g, -g, g, g)));
  }
  if (!thread->text.empty())
    out.push_back(pixels(labelFrame(QString::fromStdString(thread->text), at(thread->arrow ? 0.38 : 0.5), 1)
                             .adjusted(-4 - g, -4 - g, 4 + g, 4 + g)));
  return out;
}

// Clears and draws each of `rects` (pixels of `image`, apart) with the steps that have pixels
// there, side by side on Qt's pool. Each rect is a bitmap of its own over the image's memory, so
// a fill costs no more than the rect and nothing needs joining; each pixel comes out as drawing
// the whole would leave it.
void drawRects(QImage& image, const QTransform& view, const std::vector<Step>& steps,
               const std::vector<QRectF>& reaches, const std::vector<std::vector<QRect>>& pixels, double z,
               const std::vector<QRect>& rects) {
  uchar* bits = image.bits();
  qsizetype stride = image.bytesPerLine();
  double ratio = image.devicePixelRatio();
  auto drawRect = [&](const QRect& rect) {
    std::vector<size_t> which;
    for (size_t i = 0; i < steps.size(); ++i)
      if (std::any_of(pixels[i].begin(), pixels[i].end(), [&](const QRect& p) { return p.intersects(rect); }))
        which.push_back(i);
    uchar* corner = bits + rect.top() * stride + rect.left() * 4;
    for (int y = 0; y < rect.height(); ++y)
      std::memset(corner + y * stride, 0, static_cast<size_t>(rect.width()) * 4);
    if (which.empty()) return;
    QImage part(corner, rect.width(), rect.height(), stride, image.format());
    part.setDevicePixelRatio(ratio);
    QPainter on(&part);
    on.setTransform(view * QTransform::fromTranslate(-rect.left() / ratio, -rect.top() / ratio));
    drawSteps(on, steps, reaches, z, &which);
  };
  std::atomic<size_t> next = 0;
  auto work = [&] {
    for (size_t n; (n = next++) < rects.size();) drawRect(rects[n]);
  };
  QThreadPool* pool = QThreadPool::globalInstance();
  int helpers = 0;
  paint::Handover done;
  if (pool && !pool->contains(QThread::currentThread()))
    for (size_t n = 0; n < std::min<size_t>(rects.size(), 8); ++n, ++helpers)
      if (!threads::tryStart(*pool, [&] {
            work();
            done.release();
          }))
        break;
  // The rects no pool thread took are drawn here.
  if (helpers == 0) work();
  done.acquire(helpers);
}

// Rows of the whole image, a few per pool thread so that busy bands even out.
std::vector<QRect> bandsOf(const QImage& image) {
  QThreadPool* pool = QThreadPool::globalInstance();
  int height = image.height();
  int count = std::clamp(2 * (pool ? pool->maxThreadCount() : 1), 1, 16);
  count = std::max(1, std::min(count, height / 32));
  std::vector<QRect> bands;
  for (int band = 0; band < count; ++band) {
    int top = height * band / count, bottom = height * (band + 1) / count;
    if (bottom > top) bands.emplace_back(0, top, image.width(), bottom - top);
  }
  return bands;
}

// The bitmap size of what the painter draws on, when it is a screen or an image; a printer or a
// picture recorder gets the strokes themselves.
std::optional<QSize> pixelSize(QPainter& painter) {
  QPaintDevice* device = painter.device();
  if (!device || !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return std::nullopt;
  if (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap)
    return QSize(device->width(), device->height());
  if (device->devType() == QInternal::Widget) {
    double dpr = device->devicePixelRatioF();
    return QSize(static_cast<int>(std::ceil(device->width() * dpr)),
                 static_cast<int>(std::ceil(device->height() * dpr)));
  }
  return std::nullopt;
}

// The pinned things by id, strokes before pictures and the first with an id winning, as pins
// find them.
std::unordered_map<sheets::Uuid, Item> pinnedThings(const std::vector<sheets::Pin>& pins,
                                                    const std::vector<sheets::Stroke>& strokes,
                                                    const std::vector<sheets::SheetImage>& images) {
  std::unordered_map<sheets::Uuid, Item> things;
  for (const auto& pin : pins) things.emplace(pin.thing, Item::stroke(SIZE_MAX));
  for (size_t i = 0; i < strokes.size(); ++i)
    if (strokes[i].key)
      if (auto found = things.find(*strokes[i].key); found != things.end() && found->second.index == SIZE_MAX)
        found->second = Item::stroke(i);
  for (size_t i = 0; i < images.size(); ++i)
    if (auto found = things.find(images[i].id); found != things.end() && found->second.index == SIZE_MAX)
      found->second = Item::image(i);
  std::erase_if(things, [](const auto& thing) { return thing.second.index == SIZE_MAX; });
  return things;
}

// The last frame drawn: what it showed, under which view, and its bitmap. Whatever drew it, the
// same steps under the same view give the same pixels.
struct PinLayer {
  std::array<double, 9> transform{};
  double zoom = 0, ratio = 0;
  QSize pixels;
  std::vector<Step> steps;
  std::vector<QRectF> reaches;
  std::vector<std::vector<QRect>> stepPixels;  // per step, under this view
  QImage image;
};

// The pixels where two lists of as many steps differ: those of every step that changed, before
// and after. None when it is cheaper to draw everything again.
std::optional<QRegion> changedPixels(const PinLayer& layer, const std::vector<Step>& steps,
                                     const std::vector<std::vector<QRect>>& pixels) {
  if (layer.steps.size() != steps.size()) return std::nullopt;
  QRegion changed;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == layer.steps[i]) continue;
    for (const auto* rects : {&layer.stepPixels[i], &pixels[i]})
      for (const QRect& rect : *rects) changed += rect & layer.image.rect();
  }
  double area = 0;
  for (const QRect& rect : changed) area += static_cast<double>(rect.width()) * rect.height();
  if (area > 0.4 * layer.image.width() * layer.image.height()) return std::nullopt;
  return changed;
}

PinLayer& lastPinLayer() {
  static PinLayer layer;
  return layer;
}

}  // namespace

void CanvasPins::drawPinsAndThreads(QPainter& painter) {
  const std::optional<sheets::Uuid> stringFrom = model().stringFrom();
  const ThreadLabelGesture* labelling = model().labelling();
  if (pins_.empty() && !stringFrom) return;
  auto lit = litPins();
  auto places = pinPlaces();
  auto& [positions, covers] = places;
  bool anyActive = std::any_of(threads_.begin(), threads_.end(), [&](const sheets::PinThread& t) {
    return lit.count(t.from) || lit.count(t.to) || pickedThread_ == t.id;
  });
  std::vector<Step> steps;
  steps.reserve(threads_.size() + pins_.size());
  std::set<sheets::Uuid> shownLit = lit;
  std::unordered_map<sheets::Uuid, const sheets::Pin*> pinByID;
  for (const auto& pin : pins_) pinByID.emplace(pin.id, &pin);
  std::unordered_map<sheets::Uuid, Item> things;
  if (anyActive) things = pinnedThings(pins_, strokes_, images_);
  for (const auto& thread : threads_) {
    auto from = positions.find(thread.from), to = positions.find(thread.to);
    if (from == positions.end() || to == positions.end()) continue;
    bool active = lit.count(thread.from) || lit.count(thread.to) || pickedThread_ == thread.id;
    if (active) {
      shownLit.insert(thread.from);
      shownLit.insert(thread.to);
    }
    ThreadStep step{from->second.x(),
                    from->second.y(),
                    to->second.x(),
                    to->second.y(),
                    active,
                    anyActive && !active,
                    pickedThread_ == thread.id,
                    thread.arrow.value_or(false),
                    thread.color,
                    thread.label ? shownLabel(*thread.label) : std::string(),
                    {}};
    if (labelling && labelling->thread == thread.id) step.text = shownLabel(labelling->words) + "|";
    for (const auto& end : {thread.from, thread.to})
      for (const QRectF& box : covers[end]) step.hidden.push_back(boxOf(box));
    steps.emplace_back(std::move(step));
    if (!active) continue;
    for (const auto& end : {thread.from, thread.to}) {
      auto pin = pinByID.find(end);
      if (pin == pinByID.end()) continue;
      auto item = things.find(pin->second->thing);
      if (item == things.end()) continue;
      bool picked = item->second.isImage() ? selectedImages_.count(item->second.index) > 0
                                           : selectedStrokes_.count(item->second.index) > 0;
      if (picked) continue;
      QRectF box = thingBox(item->second);
      double g = 4 / zoom_;
      steps.emplace_back(OutlineStep{boxOf(box.adjusted(-g, -g, g, g))});
    }
  }
  std::optional<sheets::Uuid> anchor = stringFrom;
  if (!anchor && pen_.tool == sheets::DrawingTool::pin) anchor = pickedPin_;
  if (anchor && stringEnd_)
    if (auto s = pinPointForID(*anchor);
        s && std::hypot(stringEnd_->x() - s->x(), stringEnd_->y() - s->y()) > 4 / zoom_)
      steps.emplace_back(StringStep{s->x(), s->y(), stringEnd_->x(), stringEnd_->y(), pen_.threadColor});
  auto colours = pinDrawColors(pins_, threads_);
  for (size_t i = 0; i < pins_.size(); ++i) {
    const auto& pin = pins_[i];
    auto at = positions.find(pin.id);
    if (at == positions.end() || !covers[pin.id].empty()) continue;
    bool shownAsLit = shownLit.count(pin.id) || pickedPin_ == pin.id || stringFrom == pin.id;
    steps.emplace_back(HeadStep{colours[i], shownAsLit, at->second.x(), at->second.y()});
  }

  auto pixels = pixelSize(painter);
  if (!pixels || pixels->isEmpty()) {
    drawSteps(painter, steps, reachesOf(steps, zoom_), zoom_);
    return;
  }
  // The layer covers the whole device and ignores the painter's clip, so a partial update
  // can reuse it; the painter's clip applies when it is copied.
  QTransform view = painter.combinedTransform();
  std::array<double, 9> transform{view.m11(), view.m12(), view.m13(), view.m21(), view.m22(),
                                  view.m23(), view.m31(), view.m32(), view.m33()};
  double ratio = painter.device()->devicePixelRatioF();
  PinLayer& layer = lastPinLayer();
  bool sameView = !layer.image.isNull() && layer.transform == transform && layer.zoom == zoom_ &&
                  layer.ratio == ratio && layer.pixels == *pixels;
  if (!sameView || layer.steps != steps) {
    auto reaches = reachesOf(steps, zoom_);
    QTransform toPixels = view * QTransform::fromScale(ratio, ratio);
    std::vector<std::vector<QRect>> stepPixelsNow;
    stepPixelsNow.reserve(steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
      stepPixelsNow.push_back(stepPixels(steps[i], reaches[i], zoom_, toPixels, *pixels));
    // Under the same view, only the pixels of the steps that changed are drawn again.
    std::optional<QRegion> changed;
    if (sameView) changed = changedPixels(layer, steps, stepPixelsNow);
    if (layer.image.size() != *pixels) layer.image = QImage(*pixels, QImage::Format_ARGB32_Premultiplied);
    layer.image.setDevicePixelRatio(ratio);
    layer.transform = transform;
    layer.zoom = zoom_;
    layer.ratio = ratio;
    layer.pixels = *pixels;
    layer.steps = std::move(steps);
    layer.reaches = std::move(reaches);
    layer.stepPixels = std::move(stepPixelsNow);
    auto rects = changed ? std::vector<QRect>(changed->begin(), changed->end()) : bandsOf(layer.image);
    drawRects(layer.image, view, layer.steps, layer.reaches, layer.stepPixels, zoom_, rects);
  }
  painter.save();
  painter.resetTransform();
  painter.drawImage(QPointF(0, 0), layer.image);
  painter.restore();
}

}  // namespace canvas
