#include "app/canvas/DrawnLayers.h"

// Inlined, as core/search does, so the app links no hashing library of its own.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <QImage>
#include <QPaintEngine>
#include <QRectF>
#include <list>
#include <mutex>
#include <unordered_map>

namespace canvas {

namespace drawn_layers {

// Enough for every stroke of a busy sheet at a 2× screen; a layer larger than a screenful is
// drawn directly, as keeping it would cost more than it saves.
constexpr size_t kLayerBudget = size_t{384} << 20;
constexpr int64_t kLargestLayer = int64_t{1} << 20;

// The painter's brush origin unrounded (QPainter answers it in whole points): patterns such as
// the pencil grain must line up in the layer as on the device.
struct EngineState : QPaintEngine {
  static QPointF brushOrigin(QPaintEngine* engine) {
    QPaintEngineState* state = engine->*(&EngineState::state);
    return state ? state->brushOrigin() : QPointF();
  }
};

struct Name {
  XXH128_hash_t hash;
  bool operator==(const Name& other) const { return XXH128_isEqual(hash, other.hash) != 0; }
};
struct NameHash {
  size_t operator()(const Name& name) const { return static_cast<size_t>(name.hash.low64); }
};

struct Kept {
  QImage image;  // premultiplied, at the device's pixel ratio
  std::list<Name>::iterator use;
};

struct Store {
  std::mutex lock;
  std::unordered_map<Name, Kept, NameHash> layers;
  std::list<Name> uses;  // most recently drawn first
  size_t bytes = 0;

  void drop(const Name& name) {
    auto found = layers.find(name);
    if (found == layers.end()) return;
    bytes -= static_cast<size_t>(found->second.image.sizeInBytes());
    uses.erase(found->second.use);
    layers.erase(found);
  }
};

Store& store() {
  static Store kept;
  return kept;
}

}  // namespace drawn_layers

using namespace drawn_layers;

bool drawThroughLayer(QPainter& painter, const LayerKey& key, const QRectF& bounds,
                      QPainter::CompositionMode mode, const std::function<void(QPainter&)>& paint) {
  QPaintDevice* device = painter.device();
  QPaintEngine* engine = painter.paintEngine();
  if (!painter.isActive() || !device || device->devType() != QInternal::Image || !engine ||
      engine->type() != QPaintEngine::Raster || painter.hasClipping() ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  const QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() == QTransform::TxProject || !bounds.isValid()) return false;
  const QRect area = toDevice.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1) &
                     QRect(0, 0, device->width(), device->height());
  if (area.isEmpty()) return true;  // wholly off the device: nothing to draw either way
  if (int64_t{area.width()} * area.height() > kLargestLayer) return false;

  const QPointF origin = EngineState::brushOrigin(engine);
  const double opacity = painter.opacity(), ratio = device->devicePixelRatioF();
  const int64_t hints = painter.renderHints().toInt(), composite = mode;
  const double matrix[] = {toDevice.m11(), toDevice.m12(), toDevice.m21(), toDevice.m22(), toDevice.dx(),
                           toDevice.dy(),  origin.x(),     origin.y(),     opacity,        ratio};
  const int64_t place[] = {area.x(), area.y(), area.width(), area.height(), hints, composite};
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  XXH3_128bits_update(&state, key.bytes().data(), key.bytes().size());
  XXH3_128bits_update(&state, matrix, sizeof matrix);
  XXH3_128bits_update(&state, place, sizeof place);
  const Name name{XXH3_128bits_digest(&state)};

  Store& kept = store();
  QImage image;
  {
    std::lock_guard guard(kept.lock);
    if (auto found = kept.layers.find(name); found != kept.layers.end()) {
      kept.uses.splice(kept.uses.begin(), kept.uses, found->second.use);
      image = found->second.image;
    }
  }
  if (image.isNull()) {
    image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return false;
    auto* target = static_cast<QImage*>(device);
    image.setDotsPerMeterX(target->dotsPerMeterX());
    image.setDotsPerMeterY(target->dotsPerMeterY());
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
      QPainter on(&image);
      on.setRenderHints(painter.renderHints());
      // The layer's device transform is the target's moved to the layer's corner.
      on.setWorldTransform(toDevice * QTransform::fromTranslate(-area.left(), -area.top()) *
                           QTransform::fromScale(1 / ratio, 1 / ratio));
      on.setBrushOrigin(origin);
      on.setOpacity(opacity);
      on.setFont(painter.font());
      on.setPen(painter.pen());
      on.setBrush(painter.brush());
      paint(on);
    }
    std::lock_guard guard(kept.lock);
    if (!kept.layers.count(name)) {
      kept.uses.push_front(name);
      kept.layers.emplace(name, Kept{image, kept.uses.begin()});
      kept.bytes += static_cast<size_t>(image.sizeInBytes());
      while (kept.bytes > kLayerBudget && kept.uses.size() > 1) kept.drop(kept.uses.back());
    }
  }
  painter.save();
  painter.resetTransform();
  painter.setOpacity(1);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(mode);
  painter.drawImage(QPointF(area.topLeft()) / ratio, image);
  painter.restore();
  return true;
}

size_t keptLayerBytes() {
  Store& kept = store();
  std::lock_guard guard(kept.lock);
  return kept.bytes;
}

void dropKeptLayers() {
  Store& kept = store();
  std::lock_guard guard(kept.lock);
  kept.layers.clear();
  kept.uses.clear();
  kept.bytes = 0;
}

}  // namespace canvas
