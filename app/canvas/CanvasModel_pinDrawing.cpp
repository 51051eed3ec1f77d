// Pins and threads drawn over the sheet at every paint, never into the cached bitmap: threads hang
// between their pins and vanish inside the boxes of pictures and notes covering an end, pins keep
// one size on screen, and what the pointer lights up stands out while the other threads dim.
// A frame is first written down as steps; when the steps and the view match the last frame's, its
// bitmap is copied instead of stroking every thread again.
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>
#include <unordered_map>
#include <variant>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/Overlays.h"
#include "app/canvas/PinDrawing.h"
#include "app/canvas/Primitives.h"
#include "app/canvas/StrokeDrawing.h"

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
    drawLabel(painter, QString::fromStdString(thread.text), colour,
              curvePoint(thread.arrow ? 0.38 : 0.5, a, b), 1);
  painter.restore();
}

void drawSteps(QPainter& painter, const std::vector<Step>& steps, double z, const QRectF& clipBox) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Step& step : steps) {
    if (auto* thread = std::get_if<ThreadStep>(&step)) {
      painter.save();
      for (const Box& box : thread->hidden) {
        QPainterPath outside;
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(clipBox);
        outside.addRect(box.rect());
        painter.setClipPath(outside, Qt::IntersectClip);
      }
      drawThread(painter, *thread, z);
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
      drawPinHead(painter, head->colour, head->lit, {head->x, head->y}, 1 / z);
    }
  }
  painter.restore();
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
  QImage image;
};
PinLayer& lastPinLayer() {
  static PinLayer layer;
  return layer;
}

}  // namespace

void CanvasModel::drawPinsAndThreads(QPainter& painter) {
  if (pins.empty() && !stringFrom) return;
  auto lit = litPins();
  auto places = pinPlaces();
  auto& [positions, covers] = places;
  bool anyActive = std::any_of(threads.begin(), threads.end(), [&](const sheets::PinThread& t) {
    return lit.count(t.from) || lit.count(t.to) || pickedThread == t.id;
  });
  std::vector<Step> steps;
  steps.reserve(threads.size() + pins.size());
  std::set<sheets::Uuid> shownLit = lit;
  std::unordered_map<sheets::Uuid, const sheets::Pin*> pinByID;
  for (const auto& pin : pins) pinByID.emplace(pin.id, &pin);
  std::unordered_map<sheets::Uuid, Item> things;
  if (anyActive) things = pinnedThings(pins, strokes_, images_);
  for (const auto& thread : threads) {
    auto from = positions.find(thread.from), to = positions.find(thread.to);
    if (from == positions.end() || to == positions.end()) continue;
    bool active = lit.count(thread.from) || lit.count(thread.to) || pickedThread == thread.id;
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
                    pickedThread == thread.id,
                    thread.arrow.value_or(false),
                    thread.color,
                    thread.label.value_or(""),
                    {}};
    if (labelling && labelling->first == thread.id) step.text = labelling->second + "|";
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
                                           : selectedStrokes.count(item->second.index) > 0;
      if (picked) continue;
      QRectF box = thingBox(item->second);
      double g = 4 / zoom;
      steps.emplace_back(OutlineStep{boxOf(box.adjusted(-g, -g, g, g))});
    }
  }
  std::optional<sheets::Uuid> anchor = stringFrom;
  if (!anchor && tool == sheets::DrawingTool::pin) anchor = pickedPin;
  if (anchor && stringEnd)
    if (auto s = pinPointForID(*anchor);
        s && std::hypot(stringEnd->x() - s->x(), stringEnd->y() - s->y()) > 4 / zoom)
      steps.emplace_back(StringStep{s->x(), s->y(), stringEnd->x(), stringEnd->y(), threadColor});
  for (const auto& pin : pins) {
    auto at = positions.find(pin.id);
    if (at == positions.end() || !covers[pin.id].empty()) continue;
    bool shownAsLit = shownLit.count(pin.id) || pickedPin == pin.id || stringFrom == pin.id;
    steps.emplace_back(HeadStep{pinDrawColor(pin, threads), shownAsLit, at->second.x(), at->second.y()});
  }

  auto pixels = pixelSize(painter);
  if (!pixels || pixels->isEmpty()) {
    QRectF clipBox = painter.hasClipping()
                         ? painter.clipBoundingRect()
                         : painter.transform().inverted().mapRect(QRectF(painter.viewport()));
    drawSteps(painter, steps, zoom, clipBox.adjusted(-10, -10, 10, 10));
    return;
  }
  // The layer covers the whole device and ignores the painter's clip, so a partial update
  // can reuse it; the painter's clip applies when it is copied.
  QTransform view = painter.combinedTransform();
  std::array<double, 9> transform{view.m11(), view.m12(), view.m13(), view.m21(), view.m22(),
                                  view.m23(), view.m31(), view.m32(), view.m33()};
  double ratio = painter.device()->devicePixelRatioF();
  PinLayer& layer = lastPinLayer();
  if (layer.transform != transform || layer.zoom != zoom || layer.ratio != ratio || layer.pixels != *pixels ||
      layer.steps != steps || layer.image.isNull()) {
    if (layer.image.size() != *pixels) layer.image = QImage(*pixels, QImage::Format_ARGB32_Premultiplied);
    layer.image.setDevicePixelRatio(ratio);
    layer.image.fill(Qt::transparent);
    layer.transform = transform;
    layer.zoom = zoom;
    layer.ratio = ratio;
    layer.pixels = *pixels;
    layer.steps = std::move(steps);
    QPainter on(&layer.image);
    on.setTransform(view);
    QRectF whole(QPointF(0, 0), QSizeF(*pixels) / ratio);
    // Qt would hand each long thread's spans to its pool and wait; one thread of it draws them all.
    drawOnOneThread(on, [&] {
      drawSteps(on, layer.steps, zoom, view.inverted().mapRect(whole).adjusted(-10, -10, 10, 10));
    });
  }
  painter.save();
  painter.resetTransform();
  painter.drawImage(QPointF(0, 0), layer.image);
  painter.restore();
}

}  // namespace canvas
