#include "app/canvas/DrawnLayers.h"

// Inlined, as core/search does, so the app links no hashing library of its own.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <emmintrin.h>
#include <QImage>
#include <QPaintEngine>
#include <QRectF>
#include <QThreadPool>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/canvas/Primitives.h"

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

// A layer as the rows of paint it holds, one after another: a frame reads only the painted
// pixels, in order, and a kept line costs its ink rather than its box.
struct Packed {
  struct Row {
    int y, first, count;
    size_t at;  // into pixels
  };
  QSize size;
  double ratio = 1;
  std::vector<Row> rows;  // painted rows only
  std::vector<uint32_t> pixels;

  size_t bytes() const {
    return sizeof(Packed) + rows.size() * sizeof(Row) + pixels.size() * sizeof(uint32_t);
  }
};

struct Kept {
  std::shared_ptr<const Packed> layer;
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
    bytes -= found->second.layer->bytes();
    uses.erase(found->second.use);
    layers.erase(found);
  }
};

Store& store() {
  static Store kept;
  return kept;
}

// Qt's rounding of x · a / 255 on each byte of two channels at once, so the blends below give
// the raster engine's own pixels.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a;
  t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return x | t;
}

inline int div255(int x) { return (x + (x >> 8) + 0x80) >> 8; }

inline uint32_t multiplied(uint32_t d, uint32_t s) {
  const int da = static_cast<int>(d >> 24), sa = static_cast<int>(s >> 24);
  auto channel = [&](int shift) {
    const int dc = static_cast<int>((d >> shift) & 0xff), sc = static_cast<int>((s >> shift) & 0xff);
    return static_cast<uint32_t>(div255(sc * dc + sc * (255 - da) + dc * (255 - sa))) << shift;
  };
  const auto alpha = static_cast<uint32_t>(da + sa - div255(da * sa));
  return (alpha << 24) | channel(16) | channel(8) | channel(0);
}

// Lays `layer` onto `target` with its corner at `at`, as drawImage would at a whole pixel with no
// transform: the thousands of small copies of a full frame skip the painter's set-up for each,
// and the clear pixels that most of a line's box holds are passed over. False when the formats
// are not the two the blends are written for.
std::shared_ptr<const Packed> packed(const QImage& image) {
  auto layer = std::make_shared<Packed>();
  layer->size = image.size();
  layer->ratio = image.devicePixelRatio();
  for (int y = 0; y < image.height(); ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    int first = 0, end = image.width();
    while (first < end && s[first] == 0) ++first;
    while (end > first && s[end - 1] == 0) --end;
    if (first == end) continue;
    layer->rows.push_back({y, first, end - first, layer->pixels.size()});
    layer->pixels.insert(layer->pixels.end(), s + first, s + end);
  }
  layer->rows.shrink_to_fit();
  layer->pixels.shrink_to_fit();
  return layer;
}

QImage unpacked(const Packed& layer) {
  QImage image(layer.size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.setDevicePixelRatio(layer.ratio);
  image.fill(Qt::transparent);
  for (const auto& row : layer.rows)
    std::copy_n(layer.pixels.data() + row.at, row.count,
                reinterpret_cast<uint32_t*>(image.scanLine(row.y)) + row.first);
  return image;
}

// Four pixels at a time (SSE2, which every x86-64 has), the scalar forms for the rest.
void overSpan(uint32_t* d, const uint32_t* s, int n) {
  const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i rb = _mm_set1_epi32(0x00ff00ff), half = _mm_set1_epi16(0x80), full = _mm_set1_epi16(0xff);
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(src, zero)) == 0xffff) continue;
    auto* at = reinterpret_cast<__m128i*>(d + x);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, opaque), opaque)) == 0xffff) {
      _mm_storeu_si128(at, src);
      continue;
    }
    __m128i alpha = _mm_srli_epi32(src, 24);
    alpha = _mm_sub_epi16(full, _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16)));
    const __m128i dst = _mm_loadu_si128(at);
    __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(dst, 8), alpha);
    __m128i cb = _mm_mullo_epi16(_mm_and_si128(dst, rb), alpha);
    ag = _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half);
    cb = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cb, _mm_srli_epi16(cb, 8)), half), 8);
    _mm_storeu_si128(at, _mm_add_epi32(src, _mm_or_si128(_mm_andnot_si128(rb, ag), cb)));
  }
  for (; x < n; ++x)
    if (const uint32_t p = s[x]) d[x] = (p >> 24) == 255 ? p : p + byteMul(d[x], 255 - (p >> 24));
}

// Per channel s·(d + 255 − da) + d·(255 − sa), the multiply of premultiplied colours, as one
// multiply-add of 16-bit pairs.
inline __m128i multiplyTwo(__m128i s16, __m128i d16) {
  const __m128i full = _mm_set1_epi16(0xff), half = _mm_set1_epi32(0x80);
  auto alphas = [](__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  };
  const __m128i a = _mm_add_epi16(d16, _mm_sub_epi16(full, alphas(d16))),
                b = _mm_sub_epi16(full, alphas(s16));
  auto div = [&](__m128i v) {
    return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 8)), half), 8);
  };
  const __m128i low = div(_mm_madd_epi16(_mm_unpacklo_epi16(s16, d16), _mm_unpacklo_epi16(a, b)));
  const __m128i high = div(_mm_madd_epi16(_mm_unpackhi_epi16(s16, d16), _mm_unpackhi_epi16(a, b)));
  return _mm_packs_epi32(low, high);
}

void multiplySpan(uint32_t* d, const uint32_t* s, int n) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(src, zero)) == 0xffff) continue;
    auto* at = reinterpret_cast<__m128i*>(d + x);
    const __m128i dst = _mm_loadu_si128(at);
    _mm_storeu_si128(
        at, _mm_packus_epi16(multiplyTwo(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero)),
                             multiplyTwo(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero))));
  }
  for (; x < n; ++x)
    if (const uint32_t p = s[x]) d[x] = multiplied(d[x], p);
}

// The raster formats the blends write; a shared picture would be copied by writing to it.
bool blendable(const QImage& target) {
  const QImage::Format format = target.format();
  return (format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32) &&
         target.isDetached();
}

// Lays the rows of `layer` that fall on the target's rows [top, bottom) onto it with its corner at
// `at`, as drawImage would at a whole pixel with no transform.
void blendRows(QImage& target, const Packed& layer, QPoint at, QPainter::CompositionMode mode, int top,
               int bottom) {
  auto* span = mode == QPainter::CompositionMode_Multiply ? multiplySpan : overSpan;
  // Painting into the picture goes straight to its bytes: const access keeps it from copying.
  auto* bits = const_cast<uchar*>(target.constBits());
  const int width = target.width();
  bottom = std::min(bottom, target.height());
  auto row = std::lower_bound(layer.rows.begin(), layer.rows.end(), std::max(top, 0) - at.y(),
                              [](const Packed::Row& r, int y) { return r.y < y; });
  for (; row != layer.rows.end() && at.y() + row->y < bottom; ++row) {
    const int y = at.y() + row->y;
    const int from = std::max(0, at.x() + row->first), to = std::min(width, at.x() + row->first + row->count);
    if (from >= to) continue;
    const uint32_t* s = layer.pixels.data() + row->at + (from - at.x() - row->first);
    span(reinterpret_cast<uint32_t*>(bits + y * target.bytesPerLine()) + from, s, to - from);
  }
}

struct Pending {
  std::shared_ptr<const Packed> layer;
  QPoint at;
  QPainter::CompositionMode mode;
};

// Fewer pixels than this are laid on one thread: waking others would cost more.
constexpr size_t kSplitPixels = size_t{1} << 16;

}  // namespace drawn_layers

using namespace drawn_layers;

struct LayerBatch::Items {
  QImage* target = nullptr;
  std::vector<Pending> pending;
  size_t pixels = 0;
};

namespace drawn_layers {
thread_local LayerBatch* activeBatch = nullptr;
}  // namespace drawn_layers

LayerBatch::LayerBatch(QPainter& painter) : outer_(activeBatch) {
  QPaintDevice* device = painter.device();
  if (!painter.isActive() || !device || device->devType() != QInternal::Image ||
      !blendable(*static_cast<QImage*>(device)))
    return;
  items_ = std::make_unique<Items>();
  items_->target = static_cast<QImage*>(device);
  activeBatch = this;
}

LayerBatch::~LayerBatch() {
  flush();
  if (items_) activeBatch = outer_;
}

void LayerBatch::flush() {
  if (!items_ || items_->pending.empty()) return;
  Items& items = *items_;
  QImage& target = *items.target;
  const int height = target.height();
  // Split by rows, each part lays every layer in order: the same pixels as one after another.
  QThreadPool* pool = QThreadPool::globalInstance();
  const int parts = items.pixels < kSplitPixels || !pool ? 1 : std::clamp(pool->maxThreadCount(), 1, 8);
  auto lay = [&](int part) {
    const int top = height * part / parts, bottom = height * (part + 1) / parts;
    for (const Pending& p : items.pending) blendRows(target, *p.layer, p.at, p.mode, top, bottom);
  };
  runParts(parts, lay);
  items.pending.clear();
  items.pixels = 0;
}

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
  std::shared_ptr<const Packed> layer;
  {
    std::lock_guard guard(kept.lock);
    if (auto found = kept.layers.find(name); found != kept.layers.end()) {
      kept.uses.splice(kept.uses.begin(), kept.uses, found->second.use);
      layer = found->second.layer;
    }
  }
  if (!layer) {
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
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
    layer = packed(image);
    std::lock_guard guard(kept.lock);
    if (!kept.layers.count(name)) {
      kept.uses.push_front(name);
      kept.layers.emplace(name, Kept{layer, kept.uses.begin()});
      kept.bytes += layer->bytes();
      while (kept.bytes > kLayerBudget && kept.uses.size() > 1) kept.drop(kept.uses.back());
    }
  }
  // The layer holds the painter's opacity already.
  if ((mode == QPainter::CompositionMode_SourceOver || mode == QPainter::CompositionMode_Multiply) &&
      blendable(*static_cast<QImage*>(device))) {
    LayerBatch* batch = activeBatch;
    if (batch && batch->items_->target == device) {
      batch->items_->pending.push_back({layer, area.topLeft(), mode});
      batch->items_->pixels += layer->pixels.size();
    } else {
      blendRows(*static_cast<QImage*>(device), *layer, area.topLeft(), mode, 0, device->height());
    }
    return true;
  }
  if (activeBatch && activeBatch->items_->target == device) activeBatch->flush();
  painter.save();
  painter.resetTransform();
  painter.setOpacity(1);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(mode);
  painter.drawImage(QPointF(area.topLeft()) / ratio, unpacked(*layer));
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
