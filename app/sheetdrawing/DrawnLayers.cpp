#include "app/sheetdrawing/DrawnLayers.h"

// Inlined, as core/search does, so the app links no hashing library of its own.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <emmintrin.h>
#include <immintrin.h>
#include <QImage>
#include <QPaintEngine>
#include <QRectF>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "app/paint/Handover.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/threads/Handoff.h"

namespace canvas {

void LayerKey::add(const sheets::StrokePoints& points) {
  if (points.size() <= kWholePoints) return points.appendBytes(bytes_);
  const PointsDigest digest = pointsDigest(points);
  add(int64_t{-1});
  add(&digest.low, sizeof digest.low);
  add(&digest.high, sizeof digest.high);
}

namespace drawn_layers {

// The budget is 24 screenfuls of the largest picture drawn on: every stroke of a busy sheet fits
// (5,000 lines over the view are some nine), and a sheet far too big to keep whole holds no more
// than that. A layer larger than a screenful is drawn directly, as keeping it would cost more than
// it saves.
constexpr size_t kLayerBudget = size_t{384} << 20;  // the most, a 2× screen's
constexpr size_t kLeastBudget = size_t{64} << 20;
constexpr size_t kScreenfuls = 24;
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

Name nameOf(const LayerState& painter, const LayerKey& key, const QRect& area, int64_t composite);

// A layer as the rows of paint it holds, one after another: a frame reads only the painted
// pixels, in order, and a kept line costs its ink rather than its box. A layer of one colour
// laid on at varying coverage, as most ink is, keeps a byte a pixel: each pixel is that colour
// scaled by its byte, checked pixel for pixel when packed, so it lays the same pixels.
struct Packed {
  struct Row {
    int y, first, count;
    uint32_t at;  // into pixels or coverage; a layer holds at most kLargestLayer pixels
  };
  Name name{};  // the store's, once kept
  QSize size;
  double ratio = 1;
  int left = 0, right = 0;  // the columns its painted rows reach, [left, right)
  uint32_t colour = 0;      // of the coverage form: its pixels are byteMul(colour, coverage)
  std::vector<Row> rows;    // painted rows only
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> coverage;  // instead of pixels when one colour makes them all

  size_t bytes() const {
    return sizeof(Packed) + rows.size() * sizeof(Row) + pixels.size() * sizeof(uint32_t) + coverage.size();
  }
  uint32_t pixel(size_t at) const { return coverage.empty() ? pixels[at] : byteMul(colour, coverage[at]); }
};

struct Kept {
  std::shared_ptr<const Packed> layer;
  uint64_t used;  // the store's clock when last drawn
};

size_t tilesMadeBytes();

struct Store {
  std::mutex lock;
  std::unordered_map<Name, Kept, NameHash> layers;
  uint64_t clock = 0;
  size_t bytes = 0;
  size_t budget = kLeastBudget;

  void sawDevice(int width, int height) {
    const size_t screenfuls =
        kScreenfuls * sizeof(uint32_t) * size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    budget = std::max(budget, std::min(screenfuls, kLayerBudget));
  }

  // Over the budget, the layers drawn longest ago go until an eighth of it is free, so the sort
  // this takes comes once in many new layers; the newest stays whatever its size. The tiles kept
  // of recent frames (see TilesMade) count against the same budget.
  void trim() {
    const size_t room = budget - std::min(tilesMadeBytes(), budget / 4);
    if (bytes <= room) return;
    std::vector<std::pair<uint64_t, Name>> ages;
    ages.reserve(layers.size());
    for (const auto& [name, kept] : layers) ages.emplace_back(kept.used, name);
    std::sort(ages.begin(), ages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i + 1 < ages.size() && bytes > room - budget / 8; ++i) {
      auto found = layers.find(ages[i].second);
      bytes -= found->second.layer->bytes();
      layers.erase(found);
    }
  }
};

Store& store() {
  static Store kept;
  return kept;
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

// The byte that scales `colour` to `pixel`, when one does. Coverage scales a premultiplied
// colour's alpha too, so the pixel's alpha says nearly which byte it was.
std::optional<uint8_t> coverageOf(uint32_t colour, uint32_t pixel) {
  const uint32_t full = colour >> 24, alpha = pixel >> 24;
  if (full == 255) {  // most ink: the alpha is the coverage
    if (byteMul(colour, alpha) == pixel) return static_cast<uint8_t>(alpha);
    return std::nullopt;
  }
  if (full == 0) return std::nullopt;
  const int guess = static_cast<int>((alpha * 255 + full / 2) / full);
  for (int c : {guess, guess - 1, guess + 1, guess - 2, guess + 2})
    if (c >= 0 && c <= 255 && byteMul(colour, static_cast<uint32_t>(c)) == pixel)
      return static_cast<uint8_t>(c);
  return std::nullopt;
}

// The pixels as coverage of one colour, the most opaque of them (where the ink covers a pixel
// whole), when every pixel is that colour scaled; nothing for layers of more than one colour
// such as a grained or sheened line, which keep their pixels.
void packCoverage(Packed& layer) {
  uint32_t colour = 0;
  for (uint32_t p : layer.pixels)
    if ((p >> 24) > (colour >> 24)) colour = p;
  std::vector<uint8_t> coverage(layer.pixels.size());
  for (size_t i = 0; i < layer.pixels.size(); ++i) {
    const auto c = coverageOf(colour, layer.pixels[i]);
    if (!c) return;
    coverage[i] = *c;
  }
  layer.colour = colour;
  layer.coverage = std::move(coverage);
  std::vector<uint32_t>().swap(layer.pixels);
}

std::shared_ptr<const Packed> packed(const QImage& image, const Name& name) {
  auto layer = std::make_shared<Packed>();
  layer->name = name;
  layer->size = image.size();
  layer->ratio = image.devicePixelRatio();
  for (int y = 0; y < image.height(); ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    int first = 0, end = image.width();
    while (first < end && s[first] == 0) ++first;
    while (end > first && s[end - 1] == 0) --end;
    if (first == end) continue;
    if (layer->rows.empty()) {
      layer->left = first;
      layer->right = end;
    }
    layer->left = std::min(layer->left, first);
    layer->right = std::max(layer->right, end);
    layer->rows.push_back({y, first, end - first, static_cast<uint32_t>(layer->pixels.size())});
    layer->pixels.insert(layer->pixels.end(), s + first, s + end);
  }
  layer->rows.shrink_to_fit();
  packCoverage(*layer);
  layer->pixels.shrink_to_fit();
  return layer;
}

QImage unpacked(const Packed& layer) {
  QImage image(layer.size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.setDevicePixelRatio(layer.ratio);
  image.fill(Qt::transparent);
  for (const auto& row : layer.rows) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(row.y)) + row.first;
    for (int x = 0; x < row.count; ++x) line[x] = layer.pixel(row.at + static_cast<size_t>(x));
  }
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

// On an opaque pixel the multiply is d·(s + 255 − sa) per channel, alpha staying 255: one
// 16-bit multiply and division by 255 a channel, the same bytes as multiplyTwo gives there.
inline __m128i multiplyOnOpaque(__m128i s16, __m128i d16) {
  const __m128i full = _mm_set1_epi16(0xff), half = _mm_set1_epi16(0x80);
  const __m128i alphas =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i v = _mm_mullo_epi16(d16, _mm_sub_epi16(_mm_add_epi16(s16, full), alphas));
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
}

void multiplySpan(uint32_t* d, const uint32_t* s, int n) {
  const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(src, zero)) == 0xffff) continue;
    auto* at = reinterpret_cast<__m128i*>(d + x);
    const __m128i dst = _mm_loadu_si128(at);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(dst, opaque), opaque)) == 0xffff) {
      _mm_storeu_si128(
          at, _mm_packus_epi16(multiplyOnOpaque(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero)),
                               multiplyOnOpaque(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero))));
      continue;
    }
    _mm_storeu_si128(
        at, _mm_packus_epi16(multiplyTwo(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero)),
                             multiplyTwo(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero))));
  }
  for (; x < n; ++x)
    if (const uint32_t p = s[x]) d[x] = multiplied(d[x], p);
}

// The same blends eight pixels at a time where the processor has AVX2: every step works within
// 128-bit halves as the forms above do, so the bytes are theirs. A span's last pixels are read
// and written under a mask; a clear source pixel leaves its target as it was, as skipping it does.
namespace wide {

__attribute__((target("avx2"))) inline __m256i lastOf(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

__attribute__((target("avx2"))) inline __m256i over(__m256i src, __m256i dst) {
  const __m256i rb = _mm256_set1_epi32(0x00ff00ff), half = _mm256_set1_epi16(0x80),
                full = _mm256_set1_epi16(0xff);
  __m256i alpha = _mm256_srli_epi32(src, 24);
  alpha = _mm256_sub_epi16(full, _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16)));
  __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(dst, 8), alpha);
  __m256i cb = _mm256_mullo_epi16(_mm256_and_si256(dst, rb), alpha);
  ag = _mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half);
  cb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cb, _mm256_srli_epi16(cb, 8)), half), 8);
  return _mm256_add_epi32(src, _mm256_or_si256(_mm256_andnot_si256(rb, ag), cb));
}

__attribute__((target("avx2"))) inline __m256i multiplyOnOpaqueHalf(__m256i s16, __m256i d16) {
  const __m256i full = _mm256_set1_epi16(0xff), half = _mm256_set1_epi16(0x80);
  const __m256i alphas =
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  const __m256i v = _mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_add_epi16(s16, full), alphas));
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), half), 8);
}

__attribute__((target("avx2"))) inline __m256i multiplyOnOpaque(__m256i src, __m256i dst) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_packus_epi16(
      multiplyOnOpaqueHalf(_mm256_unpacklo_epi8(src, zero), _mm256_unpacklo_epi8(dst, zero)),
      multiplyOnOpaqueHalf(_mm256_unpackhi_epi8(src, zero), _mm256_unpackhi_epi8(dst, zero)));
}

__attribute__((target("avx2"))) inline bool all(__m256i lanes) { return _mm256_movemask_epi8(lanes) == -1; }

__attribute__((target("avx2"))) inline void overSpan(uint32_t* d, const uint32_t* s, int n) {
  const __m256i zero = _mm256_setzero_si256(), opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
    if (all(_mm256_cmpeq_epi32(src, zero))) continue;
    auto* at = reinterpret_cast<__m256i*>(d + x);
    if (all(_mm256_cmpeq_epi32(_mm256_and_si256(src, opaque), opaque))) {
      _mm256_storeu_si256(at, src);
      continue;
    }
    _mm256_storeu_si256(at, over(src, _mm256_loadu_si256(at)));
  }
  if (x == n) return;
  const __m256i mask = lastOf(n - x);
  const __m256i src = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + x), mask);
  if (all(_mm256_cmpeq_epi32(src, zero))) return;
  auto* at = reinterpret_cast<int*>(d + x);
  _mm256_maskstore_epi32(at, mask, over(src, _mm256_maskload_epi32(at, mask)));
}

__attribute__((target("avx2"))) inline void multiplySpan(uint32_t* d, const uint32_t* s, int n) {
  const __m256i zero = _mm256_setzero_si256(), opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
    if (all(_mm256_cmpeq_epi32(src, zero))) continue;
    auto* at = reinterpret_cast<__m256i*>(d + x);
    const __m256i dst = _mm256_loadu_si256(at);
    if (all(_mm256_cmpeq_epi32(_mm256_and_si256(dst, opaque), opaque)))
      _mm256_storeu_si256(at, multiplyOnOpaque(src, dst));
    else
      drawn_layers::multiplySpan(d + x, s + x, 8);
  }
  if (x == n) return;
  const __m256i mask = lastOf(n - x);
  const __m256i src = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + x), mask);
  if (all(_mm256_cmpeq_epi32(src, zero))) return;
  auto* at = reinterpret_cast<int*>(d + x);
  const __m256i dst = _mm256_maskload_epi32(at, mask);
  // The lanes past the span count as opaque.
  if (all(_mm256_or_si256(_mm256_cmpeq_epi32(_mm256_and_si256(dst, opaque), opaque),
                          _mm256_xor_si256(mask, _mm256_set1_epi32(-1)))))
    _mm256_maskstore_epi32(at, mask, multiplyOnOpaque(src, dst));
  else
    drawn_layers::multiplySpan(d + x, s + x, n - x);
}

}  // namespace wide

bool kWide = __builtin_cpu_supports("avx2");

// The raster formats the blends write; a shared picture would be copied by writing to it.
bool blendable(const QImage& target) {
  const QImage::Format format = target.format();
  return (format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32) &&
         target.isDetached();
}

// The first of the layer's rows that lies on the target's row `top` or below it. Most layers
// paint every row of their box, so the row is where counting puts it; searching would wait on
// memory at every step.
inline std::vector<Packed::Row>::const_iterator firstRow(const Packed& layer, QPoint at, int top) {
  const int want = std::max(top, 0) - at.y();
  const auto& rows = layer.rows;
  if (rows.empty() || want <= rows.front().y) return rows.begin();
  const auto k = static_cast<size_t>(want - rows.front().y);
  if (k < rows.size() && rows[k].y == want && rows[k - 1].y < want)
    return rows.begin() + static_cast<ptrdiff_t>(k);
  return std::lower_bound(rows.begin(), rows.end(), want,
                          [](const Packed::Row& r, int y) { return r.y < y; });
}

// Lays the rows of `layer` that fall on the target's rows [top, bottom) and columns [left, right)
// onto it with its corner at `at`, as drawImage would at a whole pixel with no transform.
template <void (*span)(uint32_t*, const uint32_t*, int)>
inline void blendRowsWith(QImage& target, const Packed& layer, QPoint at, int top, int bottom, int left,
                          int right) {
  // Painting into the picture goes straight to its bytes: const access keeps it from copying.
  auto* bits = const_cast<uchar*>(target.constBits());
  left = std::max(left, 0);
  right = std::min(right, target.width());
  const qsizetype bytesPerLine = target.bytesPerLine();
  bottom = std::min(bottom, target.height());
  const auto end = layer.rows.end();
  for (auto row = firstRow(layer, at, top); row != end && at.y() + row->y < bottom; ++row) {
    const int y = at.y() + row->y;
    const int shift = at.x() + row->first;  // the target column of the row's first pixel
    const int from = std::max(left, shift), to = std::min(right, shift + row->count);
    if (from >= to) continue;
    auto* line = reinterpret_cast<uint32_t*>(bits + y * bytesPerLine);
    if (layer.coverage.empty()) {
      span(line + from, layer.pixels.data() + row->at + (from - shift), to - from);
      continue;
    }
    // The coverage form is widened a piece at a time into the pixels it was packed from.
    const uint8_t* coverage = layer.coverage.data() + row->at + (from - shift);
    uint32_t widened[256];
    for (int x = from; x < to; x += 256) {
      const int n = std::min(256, to - x);
      for (int i = 0; i < n; ++i) widened[i] = byteMul(layer.colour, coverage[x - from + i]);
      span(line + x, widened, n);
    }
  }
}

__attribute__((target("avx2"))) void blendRowsWide(QImage& target, const Packed& layer, QPoint at,
                                                   bool multiply, int top, int bottom, int left, int right) {
  if (multiply)
    blendRowsWith<wide::multiplySpan>(target, layer, at, top, bottom, left, right);
  else
    blendRowsWith<wide::overSpan>(target, layer, at, top, bottom, left, right);
}

// Lays `layer` onto `target` with its corner at `at`, as drawImage would at a whole pixel with no
// transform: the thousands of small copies of a full frame skip the painter's set-up for each,
// and the clear pixels that most of a line's box holds are passed over.
void blendRows(QImage& target, const Packed& layer, QPoint at, QPainter::CompositionMode mode, int top,
               int bottom, int left = 0, int right = INT_MAX) {
  const bool multiply = mode == QPainter::CompositionMode_Multiply;
  if (kWide) return blendRowsWide(target, layer, at, multiply, top, bottom, left, right);
  if (multiply)
    blendRowsWith<multiplySpan>(target, layer, at, top, bottom, left, right);
  else
    blendRowsWith<overSpan>(target, layer, at, top, bottom, left, right);
}

struct Pending {
  std::shared_ptr<const Packed> layer;
  QPoint at;
  QPainter::CompositionMode mode;
  QRect box;  // the target's pixels its painted rows reach
};

// The picture is laid in tiles of this many pixels: a thing painted directly waits only for the
// tiles under it, and each tile lays its layers in order on whichever thread takes it.
constexpr int kTileWidth = 128, kTileHeight = 64;

}  // namespace drawn_layers

using namespace drawn_layers;

// Painting that goes straight onto the picture between the layers that wait: after the first
// `upTo` of them, within `area`.
struct Direct {
  QRect area;
  size_t upTo;
  std::function<void()> paint;
  std::optional<Name> name;  // none when what it paints is not known by name
};

struct LayerBatch::Items {
  LayerBatch* owner = nullptr;
  QPainter* painter = nullptr;
  QImage* target = nullptr;
  std::vector<Pending> pending;
  std::vector<Direct> directs;  // in the order given, so `upTo` never falls
};

namespace drawn_layers {

thread_local LayerBatch* activeBatch = nullptr;

// What a tile of a recent run ended as, from the pixels it found: a run whose tile starts from the
// same pixels and lays the same layers and direct paintings at the same places copies the pixels
// made then rather than blending and painting again. A frame of a sheet where one thing changed
// blends only the tiles that thing touches, and those of a painting among them.
struct TileMade {
  XXH128_hash_t before;         // the tile's pixels before the run, with the picture's format
  XXH128_hash_t ops;            // the names, places and modes of what the tile laid, in order
  std::vector<uint32_t> after;  // the tile's pixels after, row after row
  uint64_t used = 0;            // the last run that made or took it

  size_t bytes() const { return sizeof(TileMade) + after.size() * sizeof(uint32_t); }
};

// A few frames of a screenful, so the runs of a frame that is flushed more than once all stay;
// what the last runs neither made nor took goes, so pictures drawn once (a preview after each
// save) leave nothing behind.
constexpr size_t kTileBudget = size_t{32} << 20;
constexpr uint64_t kKeptRuns = 8;

struct TilesMade {
  std::mutex lock;
  // By the picture's size and the tile's place.
  std::unordered_map<uint64_t, std::vector<std::shared_ptr<TileMade>>> tiles;
  std::atomic<size_t> bytes = 0;  // read by the layer store without the lock
  uint64_t lastRun = 0;

  // Drops what `now` and the runs just before it neither made nor took.
  void age(uint64_t now) {
    for (auto tile = tiles.begin(); tile != tiles.end();) {
      std::erase_if(tile->second, [&](const std::shared_ptr<TileMade>& made) {
        if (made->used + kKeptRuns > now) return false;
        bytes -= made->bytes();
        return true;
      });
      tile = tile->second.empty() ? tiles.erase(tile) : std::next(tile);
    }
  }

  // The oldest go until an eighth of the budget is free.
  void trim() {
    if (bytes <= kTileBudget) return;
    std::vector<std::pair<uint64_t, uint64_t>> ages;  // used, tile
    for (const auto& [tile, made] : tiles)
      for (const auto& one : made) ages.emplace_back(one->used, tile);
    std::sort(ages.begin(), ages.end());
    for (const auto& [used, tile] : ages) {
      if (bytes <= kTileBudget - kTileBudget / 8) break;
      auto made = tiles.find(tile);
      if (made == tiles.end()) continue;
      std::erase_if(made->second, [&, used = used](const std::shared_ptr<TileMade>& one) {
        if (one->used != used) return false;
        bytes -= one->bytes();
        return true;
      });
      if (made->second.empty()) tiles.erase(made);
    }
  }
};

TilesMade& tilesMade() {
  static TilesMade made;
  return made;
}

size_t tilesMadeBytes() { return tilesMade().bytes.load(std::memory_order_relaxed); }

// Lays what waits and paints what is painted directly, in order wherever they meet. The picture
// is cut in tiles. First each tile is checked against what recent runs made of it; a tile that
// matches, and whose direct paintings' other tiles all match too, is copied. The rest lay their
// layers in order on any thread and stop at the first direct painting they hold. The painting
// starts once every tile under it stopped there, on the flushing thread, which takes tiles too
// while none is ready; then its tiles go on. Helpers wait for tiles only while the flushing thread
// is one of Qt's pool: from any other, Qt hands the fills of a direct painting to the pool and
// waits for them, so helpers there never wait.
class TileRun {
 public:
  explicit TileRun(LayerBatch::Items& items) : items_(items) {
    const QRect whole = items.target->rect();
    columns_ = (whole.width() + kTileWidth - 1) / kTileWidth;
    {
      TilesMade& made = tilesMade();
      std::lock_guard guard(made.lock);
      run_ = ++made.lastRun;
    }
    const int rows = (whole.height() + kTileHeight - 1) / kTileHeight;
    ops_.resize(static_cast<size_t>(columns_) * static_cast<size_t>(rows));
    next_.assign(ops_.size(), 0);
    directTiles_.resize(items.directs.size());
    size_t d = 0;
    for (size_t i = 0; i <= items.pending.size(); ++i) {
      for (; d < items.directs.size() && (items.directs[d].upTo <= i || i == items.pending.size()); ++d)
        add(items.directs[d].area, kDirect | static_cast<uint32_t>(d));
      if (i < items.pending.size()) add(items.pending[i].box, static_cast<uint32_t>(i));
    }
    remembers_ = whole.width() < 0x10000 && whole.height() < 0x10000;
    before_.resize(ops_.size());
    opsName_.resize(ops_.size());
    names_.assign(ops_.size(), false);
    found_.resize(ops_.size());
  }

  void run() {
    QThreadPool* pool = QThreadPool::globalInstance();
    helpers_ = pool ? std::clamp(pool->maxThreadCount(), 1, 8) - 1 : 0;
    shared_->stay = pool && pool->contains(QThread::currentThread());
    std::unique_lock lock(shared_->lock);
    if (remembers_) {
      for (size_t t = 0; t < ops_.size(); ++t)
        if (!ops_[t].empty()) queue_.emplace_back(0, static_cast<uint32_t>(t));
      checking_ = true;
      callHelpers(lock);
      while (true) {
        if (!queue_.empty()) {
          const uint32_t t = queue_.back().second;
          queue_.pop_back();
          lock.unlock();
          check(t);
          lock.lock();
          continue;
        }
        if (shared_->laying == 0) break;
        shared_->changed.wait(lock);
      }
      checking_ = false;
    }
    settle();
    shared_->tiles.notify_all();
    callHelpers(lock);
    while (true) {
      if (!ready_.empty()) {
        const uint32_t d = ready_.front();
        ready_.pop_front();
        lock.unlock();
        {
          // Layers drawn while it paints are laid at once, among its own paint.
          LayerBatch::Lent none(nullptr);
          items_.directs[d].paint();
        }
        lock.lock();
        ++painted_;
        for (const uint32_t t : parked_[d]) push(t);
        shared_->tiles.notify_all();
        callHelpers(lock);
        continue;
      }
      // It lays tiles beside the helpers, looking for a direct painting ready after each: on two
      // processors there is one helper, and a flushing thread that only waited left one of them idle.
      if (!queue_.empty()) {
        const uint32_t t = pop();
        lock.unlock();
        layTile(t);
        lock.lock();
        continue;
      }
      if (painted_ == items_.directs.size() && shared_->laying == 0) break;
      shared_->changed.wait(lock);
    }
    shared_->finished = true;
    shared_->tiles.notify_all();
    shared_->changed.wait(lock, [this] { return shared_->working == 0; });
    TilesMade& made = tilesMade();
    std::lock_guard guard(made.lock);
    made.age(run_);
  }

 private:
  static constexpr uint32_t kDirect = uint32_t{1} << 31;

  // What the run and its helpers wait on.
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;  // for the flushing thread
    std::condition_variable tiles;    // for helpers
    int working = 0;                  // helpers asked for and not yet gone
    int laying = 0;                   // helpers checking or laying a tile
    bool stay = false;                // helpers wait for tiles rather than go
    bool finished = false;            // every tile laid and every direct painting done
  };

  void add(const QRect& box, uint32_t op) {
    const QRect within = box & items_.target->rect();
    if (within.isEmpty()) return;
    for (int ty = within.top() / kTileHeight; ty <= within.bottom() / kTileHeight; ++ty)
      for (int tx = within.left() / kTileWidth; tx <= within.right() / kTileWidth; ++tx) {
        const auto t = static_cast<uint32_t>(ty * columns_ + tx);
        ops_[t].push_back(op);
        if (op & kDirect) directTiles_[op & ~kDirect].push_back(t);
      }
  }

  QRect tileRect(uint32_t t) const {
    const int tx = static_cast<int>(t) % columns_, ty = static_cast<int>(t) / columns_;
    return QRect(tx * kTileWidth, ty * kTileHeight, kTileWidth, kTileHeight) & items_.target->rect();
  }

  uint32_t* rowAt(const QRect& tile, int y) const {
    const QImage& target = *items_.target;
    return reinterpret_cast<uint32_t*>(const_cast<uchar*>(target.constBits()) + y * target.bytesPerLine()) +
           tile.left();
  }

  // Names tile t's pixels and what it lays, and looks for what a recent run made of them. A tile
  // holding a direct painting that has no name is made afresh and not remembered.
  void check(uint32_t t) {
    std::vector<uint64_t> named;
    named.reserve(ops_[t].size() * 4);
    for (const uint32_t op : ops_[t]) {
      if (op & kDirect) {
        const auto& name = items_.directs[op & ~kDirect].name;
        if (!name) return;
        named.insert(named.end(), {~uint64_t{0}, ~uint64_t{0}, name->hash.low64, name->hash.high64});
      } else {
        const Pending& p = items_.pending[op];
        const uint64_t where = (uint64_t(uint32_t(p.at.x())) << 32) | uint32_t(p.at.y());
        named.insert(named.end(),
                     {where, uint64_t(p.mode), p.layer->name.hash.low64, p.layer->name.hash.high64});
      }
    }
    const QRect tile = tileRect(t);
    // Row by row, each row's hash folded into those above it: the streaming form copies every
    // row first, and a seed makes a secret of its own at every row.
    XXH128_hash_t before{uint64_t(items_.target->format()), 0};
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
      const XXH128_hash_t row = XXH3_128bits(rowAt(tile, y), size_t(tile.width()) * sizeof(uint32_t));
      before.low64 = std::rotl((before.low64 ^ row.low64) * 0x9e3779b97f4a7c15ULL, 31);
      before.high64 = std::rotl((before.high64 ^ row.high64) * 0xbf58476d1ce4e5b9ULL, 27);
    }
    before_[t] = before;
    opsName_[t] = XXH3_128bits(named.data(), named.size() * sizeof(uint64_t));
    names_[t] = true;
    TilesMade& made = tilesMade();
    std::lock_guard guard(made.lock);
    if (auto kept = made.tiles.find(place(t)); kept != made.tiles.end())
      for (const auto& one : kept->second)
        if (XXH128_isEqual(one->before, before) && XXH128_isEqual(one->ops, opsName_[t]) &&
            one->after.size() == size_t(tile.width()) * size_t(tile.height())) {
          one->used = run_;
          found_[t] = one;
          return;
        }
  }

  uint64_t place(uint32_t t) const {
    const QImage& target = *items_.target;
    return (uint64_t(target.width()) << 48) | (uint64_t(target.height()) << 32) | t;
  }

  // Which tiles are copied and which direct paintings are skipped: a painting over a tile that is
  // made afresh is painted, so every tile under it is made afresh too. Then the tiles to make
  // wait for their paintings.
  void settle() {
    std::vector<char> paints(items_.directs.size(), 0);
    std::vector<uint32_t> fresh;
    for (size_t t = 0; t < ops_.size(); ++t)
      if (!ops_[t].empty() && !found_[t]) fresh.push_back(static_cast<uint32_t>(t));
    for (size_t d = 0; d < directTiles_.size(); ++d)
      if (directTiles_[d].empty()) paints[d] = 1;
    for (size_t i = 0; i < fresh.size(); ++i)
      for (const uint32_t op : ops_[fresh[i]]) {
        if (!(op & kDirect) || paints[op & ~kDirect]) continue;
        paints[op & ~kDirect] = 1;
        for (const uint32_t t : directTiles_[op & ~kDirect])
          if (found_[t]) {
            found_[t].reset();
            fresh.push_back(t);
          }
      }
    waiting_.assign(items_.directs.size(), 0);
    parked_.resize(items_.directs.size());
    for (size_t d = 0; d < paints.size(); ++d)
      if (paints[d])
        waiting_[d] = static_cast<int>(directTiles_[d].size());
      else
        ++painted_;
    for (size_t t = 0; t < ops_.size(); ++t)
      if (!ops_[t].empty()) push(static_cast<uint32_t>(t));
    for (size_t d = 0; d < waiting_.size(); ++d)
      if (paints[d] && waiting_[d] == 0) ready_.push_back(static_cast<uint32_t>(d));
  }

  // Lays tile t's layers from where it stopped up to its next direct painting, if any; a tile
  // made before is copied whole. A tile made to its end is remembered.
  void layTile(uint32_t t) {
    const QRect tile = tileRect(t);
    if (found_[t]) {
      const uint32_t* pixels = found_[t]->after.data();
      for (int y = tile.top(); y <= tile.bottom(); ++y, pixels += tile.width())
        std::memcpy(rowAt(tile, y), pixels, size_t(tile.width()) * sizeof(uint32_t));
      return;
    }
    const std::vector<uint32_t>& ops = ops_[t];
    size_t k = next_[t];
    size_t end = k;
    while (end < ops.size() && !(ops[end] & kDirect)) ++end;
    for (size_t i = k; i < end; ++i) {
      const Pending& p = items_.pending[ops[i]];
      blendRows(*items_.target, *p.layer, p.at, p.mode, std::max(tile.top(), p.box.top()),
                std::min(tile.bottom(), p.box.bottom()) + 1, tile.left(), tile.right() + 1);
    }
    k = end;
    if (k == ops.size()) return remember(t, tile);
    next_[t] = k + 1;
    const uint32_t d = ops[k] & ~kDirect;
    std::lock_guard guard(shared_->lock);
    parked_[d].push_back(t);
    if (--waiting_[d] == 0) {
      ready_.push_back(d);
      shared_->changed.notify_one();
    }
  }

  void remember(uint32_t t, const QRect& tile) {
    if (!names_[t] || tile.isEmpty()) return;
    auto made = std::make_shared<TileMade>();
    made->before = before_[t];
    made->ops = opsName_[t];
    // Taken row by row onto room reserved, not onto zeros first: every pixel is written.
    made->after.reserve(size_t(tile.width()) * size_t(tile.height()));
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
      const uint32_t* row = rowAt(tile, y);
      made->after.insert(made->after.end(), row, row + tile.width());
    }
    TilesMade& kept = tilesMade();
    std::lock_guard guard(kept.lock);
    made->used = run_;
    kept.bytes += made->bytes();
    auto& here = kept.tiles[place(t)];
    // What this tile made from the same pixels with other things replaces nothing: a frame may
    // change back. The same pixels and things once are enough.
    std::erase_if(here, [&](const std::shared_ptr<TileMade>& one) {
      if (!XXH128_isEqual(one->before, made->before) || !XXH128_isEqual(one->ops, made->ops)) return false;
      kept.bytes -= one->bytes();
      return true;
    });
    here.push_back(std::move(made));
    kept.trim();
  }

  // The next direct painting a tile holds (past the end for none), and the tile.
  void push(uint32_t t) {
    uint32_t next = UINT32_MAX;
    if (!found_[t])
      for (size_t k = next_[t]; k < ops_[t].size(); ++k)
        if (ops_[t][k] & kDirect) {
          next = ops_[t][k] & ~kDirect;
          break;
        }
    queue_.emplace_back(next, t);
    std::push_heap(queue_.begin(), queue_.end(), std::greater<>());
  }
  uint32_t pop() {
    std::pop_heap(queue_.begin(), queue_.end(), std::greater<>());
    const uint32_t t = queue_.back().second;
    queue_.pop_back();
    return t;
  }

  // Asks the pool for helpers while tiles wait and fewer than the tiles are at work.
  void callHelpers(std::unique_lock<std::mutex>& lock) {
    const int wanted = std::min(helpers_, static_cast<int>(queue_.size()) - 1) - shared_->working;
    if (wanted <= 0) return;
    QThreadPool* pool = QThreadPool::globalInstance();
    shared_->working += wanted;
    lock.unlock();
    int started = 0;
    while (started < wanted && threads::tryStart(*pool, [this, shared = shared_] { help(*shared); }))
      ++started;
    lock.lock();
    shared_->working -= wanted - started;
  }

  // A helper takes tiles while any waits, and waits for more while it may.
  void help(Shared& shared) {
    std::unique_lock lock(shared.lock);
    while (true) {
      if (!queue_.empty()) {
        const bool checking = checking_;
        uint32_t t;
        if (checking) {
          t = queue_.back().second;
          queue_.pop_back();
        } else {
          t = pop();
        }
        ++shared.laying;
        lock.unlock();
        if (checking)
          check(t);
        else
          layTile(t);
        lock.lock();
        if (--shared.laying == 0 && queue_.empty()) shared.changed.notify_one();
        continue;
      }
      if (shared.finished || !shared.stay) break;
      shared.tiles.wait(lock);
    }
    if (--shared.working == 0) shared.changed.notify_one();
  }

  LayerBatch::Items& items_;
  int columns_ = 0, helpers_ = 0;
  uint64_t run_ = 0;                        // this run's number among the runs that remember their tiles
  bool remembers_ = false;                  // the picture's tiles can be named by their place
  bool checking_ = false;                   // the tiles in the queue are to be checked, not laid
  std::vector<std::vector<uint32_t>> ops_;  // each tile's layers and direct paintings, in order
  std::vector<std::vector<uint32_t>> directTiles_;      // each direct painting's tiles
  std::vector<size_t> next_;                            // each tile's op to go on from
  std::vector<XXH128_hash_t> before_, opsName_;         // each checked tile's pixels and what it lays
  std::vector<char> names_;                             // whether the tile was named, so it can be kept
  std::vector<std::shared_ptr<const TileMade>> found_;  // what a recent run made of the tile
  std::vector<int> waiting_;                            // each direct painting's tiles not yet stopped at it
  std::vector<std::vector<uint32_t>> parked_;
  // Tiles to lay, those that hold the earliest direct painting first: the paintings, one after
  // another on one thread, are what a frame waits on. Then direct paintings free to start.
  std::vector<std::pair<uint32_t, uint32_t>> queue_;
  std::deque<uint32_t> ready_;
  size_t painted_ = 0;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace drawn_layers

LayerBatch::LayerBatch(QPainter& painter) : outer_(activeBatch) {
  QPaintDevice* device = painter.device();
  if (!painter.isActive() || !device || device->devType() != QInternal::Image ||
      !blendable(*static_cast<QImage*>(device)))
    return;
  items_ = std::make_unique<Items>();
  items_->owner = this;
  items_->painter = &painter;
  items_->target = static_cast<QImage*>(device);
  activeBatch = this;
}

LayerBatch::~LayerBatch() {
  flush();
  if (items_) activeBatch = outer_;
}

void LayerBatch::flush() {
  if (!items_ || (items_->pending.empty() && items_->directs.empty())) return;
  // From one of the pool's threads, so that Qt keeps the fills of what is painted directly on
  // it rather than handing them to the pool the tiles keep busy.
  QThreadPool* pool = QThreadPool::globalInstance();
  if (pool && !pool->contains(QThread::currentThread())) {
    paint::Handover done;
    LayerBatch* self = this;
    if (threads::tryStart(*pool, [self, &done] {
          TileRun(*self->items_).run();
          done.release();
        })) {
      done.acquire();
    } else {
      TileRun(*items_).run();
    }
  } else {
    TileRun(*items_).run();
  }
  items_->pending.clear();
  items_->directs.clear();
}

void LayerBatch::paintDirect(const QRect& area, const std::function<void()>& paint, const LayerKey* key) {
  if (!items_) {
    paint();
    return;
  }
  std::optional<Name> name;
  if (key) {
    const LayerState state(*items_->painter);
    if (state.takesLayers) name = nameOf(state, *key, area, -1);
  }
  items_->directs.push_back({area, items_->pending.size(), paint, name});
}

namespace drawn_layers {

// Where a layer goes on the painter's device and the name it is kept under.
struct Place {
  Name name;
  QRect area;  // device pixels, within the device
  QTransform toDevice;
  QPointF origin;
  double ratio;
};

enum class Placing { placed, offDevice, refused };

// The name of what `key` paints at `area` (device pixels) under `painter`, laid with `composite`.
Name nameOf(const LayerState& painter, const LayerKey& key, const QRect& area, int64_t composite) {
  const QTransform& t = painter.toDevice;
  const double matrix[] = {
      t.m11(),         t.m12(),      t.m21(), t.m22(), t.dx(), t.dy(), painter.origin.x(), painter.origin.y(),
      painter.opacity, painter.ratio};
  const int64_t where[] = {area.x(), area.y(), area.width(), area.height(), painter.hints, composite};
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  XXH3_128bits_update(&state, key.bytes().data(), key.bytes().size());
  XXH3_128bits_update(&state, matrix, sizeof matrix);
  XXH3_128bits_update(&state, where, sizeof where);
  return Name{XXH3_128bits_digest(&state)};
}

Placing placeFor(const LayerState& painter, const LayerKey& key, const QRectF& bounds,
                 QPainter::CompositionMode mode, Place& place) {
  if (!painter.takesLayers || !bounds.isValid()) return Placing::refused;
  place.toDevice = painter.toDevice;
  place.area = pixelsWithin(place.toDevice.mapRect(bounds), 1, QRect(QPoint(), painter.deviceSize));
  if (place.area.isEmpty()) return Placing::offDevice;
  if (int64_t{place.area.width()} * place.area.height() > kLargestLayer) return Placing::refused;

  place.origin = painter.origin;
  place.ratio = painter.ratio;
  place.name = nameOf(painter, key, place.area, mode);
  return Placing::placed;
}

std::shared_ptr<const Packed> keptLayer(const Name& name) {
  Store& kept = store();
  std::lock_guard guard(kept.lock);
  auto found = kept.layers.find(name);
  if (found == kept.layers.end()) return nullptr;
  found->second.used = ++kept.clock;
  return found->second.layer;
}

// Lays a layer at its place: into the painter's batch when one waits for its picture.
void lay(QPainter& painter, std::shared_ptr<const Packed> layer, const Place& place,
         QPainter::CompositionMode mode, LayerBatch::Items* batch) {
  QPaintDevice* device = painter.device();
  // The layer holds the painter's opacity already.
  if ((mode == QPainter::CompositionMode_SourceOver || mode == QPainter::CompositionMode_Multiply) &&
      blendable(*static_cast<QImage*>(device))) {
    if (batch && batch->target == device) {
      if (layer->rows.empty()) return;
      const QPoint at = place.area.topLeft();
      const QRect box(QPoint(at.x() + layer->left, at.y() + layer->rows.front().y),
                      QPoint(at.x() + layer->right - 1, at.y() + layer->rows.back().y));
      batch->pending.push_back({std::move(layer), at, mode, box});
    } else {
      blendRows(*static_cast<QImage*>(device), *layer, place.area.topLeft(), mode, 0, device->height());
    }
    return;
  }
  if (batch && batch->target == device) batch->owner->flush();
  painter.save();
  painter.resetTransform();
  painter.setOpacity(1);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(mode);
  painter.drawImage(QPointF(place.area.topLeft()) / place.ratio, unpacked(*layer));
  painter.restore();
}

}  // namespace drawn_layers

LayerBatch* LayerBatch::active() { return activeBatch; }

LayerBatch::Lent::Lent(LayerBatch* batch) : held_(activeBatch) { activeBatch = batch; }
LayerBatch::Lent::~Lent() { activeBatch = held_; }

LayerBatch::Aside::Aside() : held_(activeBatch) {
  if (held_) held_->flush();
  activeBatch = nullptr;
}

LayerBatch::Aside::~Aside() { activeBatch = held_; }

LayerState::LayerState(QPainter& painter) {
  QPaintDevice* device = painter.device();
  QPaintEngine* engine = painter.paintEngine();
  takesLayers = painter.isActive() && device && device->devType() == QInternal::Image && engine &&
                engine->type() == QPaintEngine::Raster && !painter.hasClipping() &&
                painter.compositionMode() == QPainter::CompositionMode_SourceOver;
  if (!takesLayers) return;
  toDevice = painter.deviceTransform();
  takesLayers = toDevice.type() != QTransform::TxProject;
  deviceSize = QSize(device->width(), device->height());
  origin = EngineState::brushOrigin(engine);
  opacity = painter.opacity();
  ratio = device->devicePixelRatioF();
  hints = painter.renderHints().toInt();
}

bool LayerState::operator==(const LayerState& other) const {
  // Exactly: a layer's name holds these numbers to the last bit.
  auto same = [](const QTransform& a, const QTransform& b) {
    return a.m11() == b.m11() && a.m12() == b.m12() && a.m13() == b.m13() && a.m21() == b.m21() &&
           a.m22() == b.m22() && a.m23() == b.m23() && a.m31() == b.m31() && a.m32() == b.m32() &&
           a.m33() == b.m33();
  };
  return takesLayers == other.takesLayers &&
         (!takesLayers || (same(toDevice, other.toDevice) && deviceSize == other.deviceSize &&
                           origin.x() == other.origin.x() && origin.y() == other.origin.y() &&
                           opacity == other.opacity && ratio == other.ratio && hints == other.hints));
}

void findKeptLayers(const LayerState& painter, std::span<const LayerQuery> queries,
                    std::span<FoundLayer> found) {
  std::vector<std::pair<size_t, Place>> placed;
  placed.reserve(queries.size());
  for (size_t i = 0; i < queries.size() && i < found.size(); ++i) {
    const LayerQuery& query = queries[i];
    found[i] = FoundLayer();
    if (!query.key) continue;
    Place place;
    const Placing placing = placeFor(painter, *query.key, query.bounds, query.mode, place);
    if (placing == Placing::offDevice) found[i].state_ = FoundLayer::State::offDevice;
    if (placing == Placing::placed) placed.emplace_back(i, place);
  }
  // One hold of the lock for them all: threads looking up side by side would queue on it.
  Store& kept = store();
  std::lock_guard guard(kept.lock);
  for (const auto& [i, place] : placed) {
    auto layer = kept.layers.find(place.name);
    if (layer == kept.layers.end()) continue;
    layer->second.used = ++kept.clock;
    found[i].state_ = FoundLayer::State::found;
    found[i].layer_ = layer->second.layer;
    found[i].area_ = place.area;
    found[i].ratio_ = place.ratio;
    found[i].mode_ = queries[i].mode;
  }
}

bool layFoundLayer(QPainter& painter, const FoundLayer& found) {
  if (found.state_ == FoundLayer::State::offDevice) return true;
  if (found.state_ != FoundLayer::State::found) return false;
  Place place;
  place.area = found.area_;
  place.ratio = found.ratio_;
  lay(painter, std::static_pointer_cast<const Packed>(found.layer_), place, found.mode_,
      activeBatch ? activeBatch->items_.get() : nullptr);
  return true;
}

bool drawThroughLayer(QPainter& painter, const LayerKey& key, const QRectF& bounds,
                      QPainter::CompositionMode mode, const std::function<void(QPainter&)>& paint) {
  Place place;
  const Placing placing = placeFor(LayerState(painter), key, bounds, mode, place);
  if (placing == Placing::refused) return false;
  if (placing == Placing::offDevice) return true;  // nothing to draw either way
  std::shared_ptr<const Packed> layer = keptLayer(place.name);
  if (!layer) {
    QImage image(place.area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return false;
    auto* target = static_cast<QImage*>(painter.device());
    image.setDotsPerMeterX(target->dotsPerMeterX());
    image.setDotsPerMeterY(target->dotsPerMeterY());
    image.setDevicePixelRatio(place.ratio);
    image.fill(Qt::transparent);
    {
      QPainter on(&image);
      on.setRenderHints(painter.renderHints());
      // The layer's device transform is the target's moved to the layer's corner.
      on.setWorldTransform(place.toDevice * QTransform::fromTranslate(-place.area.left(), -place.area.top()) *
                           QTransform::fromScale(1 / place.ratio, 1 / place.ratio));
      on.setBrushOrigin(place.origin);
      on.setOpacity(painter.opacity());
      on.setFont(painter.font());
      on.setPen(painter.pen());
      on.setBrush(painter.brush());
      paint(on);
    }
    layer = packed(image, place.name);
    Store& kept = store();
    std::lock_guard guard(kept.lock);
    if (kept.layers.emplace(place.name, Kept{layer, ++kept.clock}).second) {
      kept.sawDevice(target->width(), target->height());
      kept.bytes += layer->bytes();
      kept.trim();
    }
  }
  lay(painter, std::move(layer), place, mode, activeBatch ? activeBatch->items_.get() : nullptr);
  return true;
}

LaidFromKept layKeptLayer(QPainter& painter, const LayerKey& key, const QRectF& bounds,
                          QPainter::CompositionMode mode) {
  Place place;
  const Placing placing = placeFor(LayerState(painter), key, bounds, mode, place);
  if (placing == Placing::refused) return LaidFromKept::refused;
  if (placing == Placing::offDevice) return LaidFromKept::laid;
  std::shared_ptr<const Packed> layer = keptLayer(place.name);
  if (!layer) return LaidFromKept::missing;
  lay(painter, std::move(layer), place, mode, activeBatch ? activeBatch->items_.get() : nullptr);
  return LaidFromKept::laid;
}

bool useWideBlends(bool on) {
  const bool was = drawn_layers::kWide;
  drawn_layers::kWide = on && __builtin_cpu_supports("avx2");
  return was;
}

size_t keptLayerBytes() {
  Store& kept = store();
  std::lock_guard guard(kept.lock);
  return kept.bytes + tilesMadeBytes();
}

void dropKeptLayers() {
  Store& kept = store();
  std::lock_guard guard(kept.lock);
  kept.layers.clear();
  kept.bytes = 0;
  TilesMade& made = tilesMade();
  std::lock_guard hold(made.lock);
  made.tiles.clear();
  made.bytes = 0;
}

}  // namespace canvas
