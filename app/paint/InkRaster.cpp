#include "app/paint/InkRaster.h"

#include <QBrush>
#include <QImage>
#include <QLineF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace canvas {

namespace {

// QPainter hands out its brush origin rounded to whole points; its engine keeps the fractions.
struct InkEngineState : QPaintEngine {
  static QPaintEngineState* QPaintEngine::*member() { return &InkEngineState::state; }
};

QPointF inkBrushOrigin(QPainter& painter) {
  QPaintEngine* engine = painter.paintEngine();
  QPaintEngineState* state = engine ? engine->*InkEngineState::member() : nullptr;
  return state ? state->brushOrigin() : QPointF(painter.brushOrigin());
}

// Qt's rounded multiply of the four bytes of x by a / 255.
inline uint32_t inkByteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = x + ((x >> 8) & 0xff00ff) + 0x800080;
  x &= 0xff00ff00;
  return x | t;
}

// Lays `count` pixels of a source over `out` at coverages `cover`, as Qt blends: each source pixel
// s taken to its coverage c, s·c, then laid over the pixel d as s·c + d·(255 − alpha of s·c),
// each product rounded as inkByteMul rounds it. A coverage of 0 leaves d as it is and one of 255
// lays s whole, so no pixel needs a branch of its own. The wider ways below lay the same bytes.
template <typename Source>
inline void inkLayPlain(uint32_t* out, const uint8_t* cover, int i, int count, Source&& source) {
  for (; i < count; ++i) {
    if (cover[i] == 0) continue;
    const uint32_t s = inkByteMul(source(i), cover[i]);
    out[i] = s + inkByteMul(out[i], qAlpha(~s));
  }
}

#if defined(__SSE2__)
// inkByteMul on 16-bit lanes: no product of two bytes, nor what is added to it, passes 16 bits.
inline __m128i inkMul4(__m128i x, __m128i a) {
  __m128i t = _mm_mullo_epi16(x, a);
  t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_set1_epi16(0x80)), 8);
}
// 255 − alpha, over each pixel's four lanes.
inline __m128i inkRest4(__m128i taken) {
  return _mm_sub_epi16(_mm_set1_epi16(0xff), _mm_shufflehi_epi16(_mm_shufflelo_epi16(taken, 0xff), 0xff));
}

// Four pixels at a time from `i`; returns where it stopped.
template <typename Source>
inline int inkLaySse2(uint32_t* out, const uint8_t* cover, int i, int count, Source&& source) {
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    uint32_t four;
    std::memcpy(&four, cover + i, 4);
    if (four == 0) continue;
    __m128i c = _mm_cvtsi32_si128(static_cast<int>(four));
    c = _mm_unpacklo_epi8(c, c);
    c = _mm_unpacklo_epi16(c, c);
    const __m128i s = _mm_setr_epi32(static_cast<int>(source(i)), static_cast<int>(source(i + 1)),
                                     static_cast<int>(source(i + 2)), static_cast<int>(source(i + 3)));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
    const __m128i sLow = inkMul4(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i sHigh = inkMul4(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(c, zero));
    const __m128i dLow = inkMul4(_mm_unpacklo_epi8(d, zero), inkRest4(sLow));
    const __m128i dHigh = inkMul4(_mm_unpackhi_epi8(d, zero), inkRest4(sHigh));
    // Added as whole pixels, as the single pixels are.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_add_epi32(_mm_packus_epi16(sLow, sHigh), _mm_packus_epi16(dLow, dHigh)));
  }
  return i;
}
#endif

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VOVA_INK_AVX2 1
#define VOVA_INK_AVX2_FN __attribute__((target("avx2")))

VOVA_INK_AVX2_FN inline __m256i inkMul8(__m256i x, __m256i a) {
  __m256i t = _mm256_mullo_epi16(x, a);
  t = _mm256_add_epi16(t, _mm256_srli_epi16(t, 8));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(0x80)), 8);
}
VOVA_INK_AVX2_FN inline __m256i inkRest8(__m256i taken) {
  return _mm256_sub_epi16(_mm256_set1_epi16(0xff),
                          _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(taken, 0xff), 0xff));
}

// Eight pixels at a time, then as the narrower ways. The unpacking and packing keep to each half
// of the register, which holds four whole pixels, so the pixels come back in their order.
template <typename Source>
VOVA_INK_AVX2_FN void inkLayAvx2(uint32_t* out, const uint8_t* cover, int count, Source&& source) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, cover + i, 8);
    if (eight == 0) continue;
    __m128i c = _mm_cvtsi64_si128(static_cast<long long>(eight));
    c = _mm_unpacklo_epi8(c, c);
    const __m256i cc = _mm256_setr_m128i(_mm_unpacklo_epi16(c, c), _mm_unpackhi_epi16(c, c));
    const __m256i s = _mm256_setr_epi32(static_cast<int>(source(i)), static_cast<int>(source(i + 1)),
                                        static_cast<int>(source(i + 2)), static_cast<int>(source(i + 3)),
                                        static_cast<int>(source(i + 4)), static_cast<int>(source(i + 5)),
                                        static_cast<int>(source(i + 6)), static_cast<int>(source(i + 7)));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
    const __m256i sLow = inkMul8(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(cc, zero));
    const __m256i sHigh = inkMul8(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(cc, zero));
    const __m256i dLow = inkMul8(_mm256_unpacklo_epi8(d, zero), inkRest8(sLow));
    const __m256i dHigh = inkMul8(_mm256_unpackhi_epi8(d, zero), inkRest8(sHigh));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_add_epi32(_mm256_packus_epi16(sLow, sHigh), _mm256_packus_epi16(dLow, dHigh)));
  }
  inkLayPlain(out, cover, inkLaySse2(out, cover, i, count, source), count, source);
}
#endif

#if defined(VOVA_INK_AVX2)
// inkGrainRow four texels at a time, by the same products; each part's whole part is taken as the
// cast takes it, as no product passes 255.
VOVA_INK_AVX2_FN inline void inkGrainRowAvx2(const double* coverage, int count, const InkGrain& grain,
                                             uint32_t* out) {
  const __m256d most = _mm256_set1_pd(255), a = _mm256_set1_pd(grain.a);
  const __m256d r = _mm256_set1_pd(grain.r), g = _mm256_set1_pd(grain.g), b = _mm256_set1_pd(grain.b);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m256d f = _mm256_mul_pd(_mm256_loadu_pd(coverage + x), a);
    const __m128i alpha = _mm256_cvttpd_epi32(_mm256_mul_pd(f, most));
    const __m128i red = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(r, f), most));
    const __m128i green = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(g, f), most));
    const __m128i blue = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(b, f), most));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_slli_epi32(red, 16)),
                                  _mm_or_si128(_mm_slli_epi32(green, 8), blue)));
  }
  for (; x < count; ++x) out[x] = grainTexel(coverage[x], grain.r, grain.g, grain.b, grain.a);
}
#endif

// A row of the grain's tile, texel by texel grainTexel of its coverages.
inline void inkGrainRow(InkRowWay way, const double* coverage, int count, const InkGrain& grain,
                        uint32_t* out) {
#if defined(VOVA_INK_AVX2)
  if (way == InkRowWay::avx2) return inkGrainRowAvx2(coverage, count, grain, out);
#else
  (void)way;
#endif
  for (int x = 0; x < count; ++x) out[x] = grainTexel(coverage[x], grain.r, grain.g, grain.b, grain.a);
}

// The widest way this processor has, asked once.
inline InkRowWay inkWidestWay() {
#if defined(VOVA_INK_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return InkRowWay::avx2;
#endif
#if defined(__SSE2__)
  return InkRowWay::sse2;
#else
  return InkRowWay::plain;
#endif
}

template <typename Source>
inline void inkLayRow(InkRowWay way, uint32_t* out, const uint8_t* cover, int count, Source&& source) {
#if defined(VOVA_INK_AVX2)
  if (way == InkRowWay::avx2) return inkLayAvx2(out, cover, count, source);
#endif
#if defined(__SSE2__)
  if (way == InkRowWay::sse2)
    return inkLayPlain(out, cover, inkLaySse2(out, cover, 0, count, source), count, source);
#endif
  inkLayPlain(out, cover, 0, count, source);
}

// The texel under a pixel's centre, at `at` in the tile's coordinates: Qt's fetch takes 16 bits of
// fraction and a centre falling on a texel's edge goes to the texel before it.
inline int64_t inkTexel(double at) { return (static_cast<int64_t>(at * 65536) - 1) >> 16; }

struct InkCurve {
  double x1, y1, x2, y2, x3, y3, x4, y4;
};

#if defined(__SSE2__)
// A cubic's points with each point's x and y side by side: the same sums and products, two at a
// time, and curves stored and read back in whole pairs, which a read can take straight from the
// store.
struct InkPairs {
  __m128d p1, p2, p3, p4;
};

// The curve's two halves at its middle. `first` may be `b` itself.
inline void inkHalve(const InkPairs& b, InkPairs& first, InkPairs& second) {
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d p12 = _mm_mul_pd(_mm_add_pd(b.p1, b.p2), half);
  const __m128d p23 = _mm_mul_pd(_mm_add_pd(b.p2, b.p3), half);
  const __m128d p34 = _mm_mul_pd(_mm_add_pd(b.p3, b.p4), half);
  const __m128d pa = _mm_mul_pd(_mm_add_pd(p12, p23), half);
  const __m128d pb = _mm_mul_pd(_mm_add_pd(p23, p34), half);
  const __m128d pm = _mm_mul_pd(_mm_add_pd(pa, pb), half);
  second = {pm, pb, p34, b.p4};
  first = {b.p1, p12, pa, pm};
}
#endif

// Flattens the cubic from its first point, appending the rest, by the same halving and the same
// flatness test as the painter's own outline, so both meet the same polygons.
template <typename Append>
void inkFlatten(const InkCurve& curve, double threshold, Append&& append) {
#if defined(__SSE2__)
  using Pairs = InkPairs;
  const __m128d sign = _mm_set1_pd(-0.0);
  auto abs = [sign](__m128d v) { return _mm_andnot_pd(sign, v); };
  auto low = [](__m128d v) { return _mm_cvtsd_f64(v); };
  auto high = [](__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); };
  auto flat = [&](const Pairs& b) {
    const __m128d d41 = _mm_sub_pd(b.p4, b.p1);
    const __m128d a41 = abs(d41);
    double l = low(a41) + high(a41), d;
    const __m128d d12 = _mm_sub_pd(b.p1, b.p2), d13 = _mm_sub_pd(b.p1, b.p3);
    if (l > 1.) {
      // Both distances at once: x4x1 · (y1 − y2, y1 − y3) − y4y1 · (x1 − x2, x1 − x3).
      const __m128d across = _mm_sub_pd(_mm_mul_pd(_mm_unpacklo_pd(d41, d41), _mm_unpackhi_pd(d12, d13)),
                                        _mm_mul_pd(_mm_unpackhi_pd(d41, d41), _mm_unpacklo_pd(d12, d13)));
      const __m128d a = abs(across);
      d = low(a) + high(a);
    } else {
      const __m128d a12 = abs(d12), a13 = abs(d13);
      d = low(a12) + high(a12) + low(a13) + high(a13);
      l = 1.;
    }
    return d < threshold * l;
  };
  const Pairs whole{_mm_setr_pd(curve.x1, curve.y1), _mm_setr_pd(curve.x2, curve.y2),
                    _mm_setr_pd(curve.x3, curve.y3), _mm_setr_pd(curve.x4, curve.y4)};
  // Most of an outline's curves are short enough to be flat at once.
  if (flat(whole)) {
    append(curve.x4, curve.y4);
    return;
  }
  // The curve at hand stays in registers: only the second halves wait on the stack.
  Pairs stack[9];
  int levels[9];
  Pairs b = whole;
  int level = 9, waiting = 0;
  for (;;) {
    // The whole curve was found not flat above.
    if ((level < 9 && flat(b)) || level == 0) {
      append(low(b.p4), high(b.p4));
      if (waiting == 0) return;
      --waiting;
      b = stack[waiting];
      level = levels[waiting];
      continue;
    }
    --level;
    inkHalve(b, b, stack[waiting]);
    levels[waiting] = level;
    ++waiting;
  }
#else
  auto flat = [threshold](const InkCurve& b) {
    double y4y1 = b.y4 - b.y1, x4x1 = b.x4 - b.x1;
    double l = std::abs(x4x1) + std::abs(y4y1), d;
    if (l > 1.) {
      d = std::abs(x4x1 * (b.y1 - b.y2) - y4y1 * (b.x1 - b.x2)) +
          std::abs(x4x1 * (b.y1 - b.y3) - y4y1 * (b.x1 - b.x3));
    } else {
      d = std::abs(b.x1 - b.x2) + std::abs(b.y1 - b.y2) + std::abs(b.x1 - b.x3) + std::abs(b.y1 - b.y3);
      l = 1.;
    }
    return d < threshold * l;
  };
  // Most of an outline's curves are short enough to be flat at once.
  if (flat(curve)) {
    append(curve.x4, curve.y4);
    return;
  }
  InkCurve stack[10];
  int levels[10];
  stack[0] = curve;
  levels[0] = 9;
  int top = 0;
  while (top >= 0) {
    InkCurve& b = stack[top];
    // The whole curve was found not flat above.
    if ((levels[top] < 9 && flat(b)) || levels[top] == 0) {
      append(b.x4, b.y4);
      --top;
      continue;
    }
    double x12 = (b.x1 + b.x2) / 2, y12 = (b.y1 + b.y2) / 2, x23 = (b.x2 + b.x3) / 2, y23 = (b.y2 + b.y3) / 2;
    double x34 = (b.x3 + b.x4) / 2, y34 = (b.y3 + b.y4) / 2;
    double xa = (x12 + x23) / 2, ya = (y12 + y23) / 2, xb = (x23 + x34) / 2, yb = (y23 + y34) / 2;
    double xm = (xa + xb) / 2, ym = (ya + yb) / 2;
    InkCurve first{b.x1, b.y1, x12, y12, xa, ya, xm, ym};
    InkCurve second{xm, ym, xb, yb, x34, y34, b.x4, b.y4};
    stack[top] = second;
    stack[top + 1] = first;
    levels[top + 1] = --levels[top];
    ++top;
  }
#endif
}

#if defined(VOVA_INK_AVX2)
// Both halves' flatness tests, x and y of the first in the low half: bit 0 the first's, bit 2
// the second's.
VOVA_INK_AVX2_FN inline int inkFlatBoth(__m256d p1, __m256d p2, __m256d p3, __m256d p4, __m256d limit) {
  const __m256d sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1);
  const __m256d d41 = _mm256_sub_pd(p4, p1);
  const __m256d l = _mm256_hadd_pd(_mm256_andnot_pd(sign, d41), _mm256_andnot_pd(sign, d41));
  const __m256d d12 = _mm256_sub_pd(p1, p2), d13 = _mm256_sub_pd(p1, p3);
  const __m256d across =
      _mm256_sub_pd(_mm256_mul_pd(_mm256_unpacklo_pd(d41, d41), _mm256_unpackhi_pd(d12, d13)),
                    _mm256_mul_pd(_mm256_unpackhi_pd(d41, d41), _mm256_unpacklo_pd(d12, d13)));
  const __m256d a = _mm256_andnot_pd(sign, across);
  const __m256d far = _mm256_hadd_pd(a, a);
  const __m256d a12 = _mm256_andnot_pd(sign, d12), a13 = _mm256_andnot_pd(sign, d13);
  const __m256d near = _mm256_add_pd(_mm256_add_pd(_mm256_hadd_pd(a12, a12), _mm256_unpacklo_pd(a13, a13)),
                                     _mm256_unpackhi_pd(a13, a13));
  const __m256d longer = _mm256_cmp_pd(l, one, _CMP_GT_OQ);
  const __m256d d = _mm256_blendv_pd(near, far, longer);
  const __m256d scale = _mm256_blendv_pd(one, l, longer);
  return _mm256_movemask_pd(_mm256_cmp_pd(d, _mm256_mul_pd(limit, scale), _CMP_LT_OQ));
}

// inkFlatten's halving, the two halves of a curve tested for flatness together: x and y of both
// side by side, each by the same sums and products as one curve alone, the sums across a pair
// taken in the same order. The test's outcome goes on the stack with the second half, which
// is then not tested again: the same points, about half the tests' rounds.
template <typename Append>
VOVA_INK_AVX2_FN void inkFlattenAvx2(const InkCurve& curve, double threshold, Append&& append) {
  using Pairs = InkPairs;
  const __m256d limit = _mm256_set1_pd(threshold);
  auto low = [](__m128d v) { return _mm_cvtsd_f64(v); };
  auto high = [](__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); };
  // The whole curve alone, as inkFlatten tests it.
  {
    const __m256d p1 = _mm256_set_pd(curve.y1, curve.x1, curve.y1, curve.x1);
    const __m256d p2 = _mm256_set_pd(curve.y2, curve.x2, curve.y2, curve.x2);
    const __m256d p3 = _mm256_set_pd(curve.y3, curve.x3, curve.y3, curve.x3);
    const __m256d p4 = _mm256_set_pd(curve.y4, curve.x4, curve.y4, curve.x4);
    if (inkFlatBoth(p1, p2, p3, p4, limit) & 1) {
      append(curve.x4, curve.y4);
      return;
    }
  }
  Pairs stack[9];
  int levels[9];
  bool flats[9];
  Pairs b{_mm_setr_pd(curve.x1, curve.y1), _mm_setr_pd(curve.x2, curve.y2), _mm_setr_pd(curve.x3, curve.y3),
          _mm_setr_pd(curve.x4, curve.y4)};
  int level = 9, waiting = 0;
  for (;;) {
    // `b` is not flat, nor at the last level: halved.
    Pairs first, second;
    inkHalve(b, first, second);
    --level;
    const int flat = level == 0 ? 5
                                : inkFlatBoth(_mm256_setr_m128d(first.p1, second.p1),
                                              _mm256_setr_m128d(first.p2, second.p2),
                                              _mm256_setr_m128d(first.p3, second.p3),
                                              _mm256_setr_m128d(first.p4, second.p4), limit);
    if (!(flat & 1)) {
      stack[waiting] = second;
      levels[waiting] = level;
      flats[waiting] = flat & 4;
      ++waiting;
      b = first;
      continue;
    }
    append(low(first.p4), high(first.p4));
    if (!(flat & 4)) {
      b = second;
      continue;
    }
    append(low(b.p4), high(b.p4));
    // The halves waiting, in turn, until one is not flat.
    for (;;) {
      if (waiting == 0) return;
      --waiting;
      b = stack[waiting];
      level = levels[waiting];
      if (!flats[waiting]) break;
      append(low(b.p4), high(b.p4));
    }
  }
}
#endif

// A thread keeps the buffers its strokes are made in, but not what a line of millions of points
// grew one to: that goes when the stroke is done.
constexpr size_t kInkKeptBytes = size_t{4} << 20;
template <typename Vector>
void letGoIfHuge(Vector& buffer) {
  if (buffer.capacity() * sizeof(typename Vector::value_type) > kInkKeptBytes) Vector().swap(buffer);
}

// The pen's outline, laid as Qt's stroker lays it: each piece's offset curve from its shifted
// control points, halved where it strays from the true offset, round joins and caps as circle
// arcs of cubics.
struct InkOutlinePoint {
  QPainterPath::ElementType type;
  double x, y;
};

constexpr double kInkKappa = 0.5522847498;

inline bool inkNearZero(double d) { return std::abs(d) <= 1e-12; }
inline bool inkNearSame(double a, double b) {
  return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

struct InkCubic {
  double x1, y1, x2, y2, x3, y3, x4, y4;
  QPointF at(double t) const {
    const double m = 1 - t;
    double a = x1 * m + x2 * t, b = x2 * m + x3 * t, c = x3 * m + x4 * t;
    a = a * m + b * t;
    b = b * m + c * t;
    const double x = a * m + b * t;
    a = y1 * m + y2 * t;
    b = y2 * m + y3 * t;
    c = y3 * m + y4 * t;
    a = a * m + b * t;
    b = b * m + c * t;
    return {x, a * m + b * t};
  }
  QPointF normalAt(double t) const {
    const double m = 1 - t, a = m * m, b = t * m, c = t * t;
    return {(y2 - y1) * a + (y3 - y2) * b + (y4 - y3) * c, -(x2 - x1) * a - (x3 - x2) * b - (x4 - x3) * c};
  }
  // Cuts the curve at t, keeping [t, 1] and handing back [0, t].
  InkCubic cutLeft(double t) {
    InkCubic left;
    left.x1 = x1;
    left.y1 = y1;
    left.x2 = x1 + t * (x2 - x1);
    left.y2 = y1 + t * (y2 - y1);
    left.x3 = x2 + t * (x3 - x2);
    left.y3 = y2 + t * (y3 - y2);
    x3 = x3 + t * (x4 - x3);
    y3 = y3 + t * (y4 - y3);
    x2 = left.x3 + t * (x3 - left.x3);
    y2 = left.y3 + t * (y3 - left.y3);
    left.x3 = left.x2 + t * (left.x3 - left.x2);
    left.y3 = left.y2 + t * (left.y3 - left.y2);
    left.x4 = x1 = left.x3 + t * (x2 - left.x3);
    left.y4 = y1 = left.y3 + t * (y2 - left.y3);
    return left;
  }
  InkCubic between(double t0, double t1) const {
    if (t0 == 0 && t1 == 1) return *this;
    InkCubic rest = *this;
    rest.cutLeft(t0);
    return rest.cutLeft((t1 - t0) / (1 - t0));
  }
};

enum class InkShift { discard, ok, split, circle };

inline QPointF inkUnitNormal(QPointF d) {
  return QPointF(d.y(), -d.x()) / std::sqrt(d.x() * d.x() + d.y() * d.y());
}

// The curve moved `offset` to its left by its control points, as the stroker moves it: split
// where it strays from the true offset by more than `threshold` (of the offset's square along
// it, of the offset across it), a half circle where it is a tiny turn back.
InkShift inkShift(const InkCubic& c, InkCubic* shifted, double offset, double threshold) {
  const bool same12 = inkNearSame(c.x1, c.x2) && inkNearSame(c.y1, c.y2);
  const bool same23 = inkNearSame(c.x2, c.x3) && inkNearSame(c.y2, c.y3);
  const bool same34 = inkNearSame(c.x3, c.x4) && inkNearSame(c.y3, c.y4);
  QPointF points[4];
  int map[4];
  int np = 0;
  points[np++] = QPointF(c.x1, c.y1);
  map[0] = 0;
  if (!same12) points[np++] = QPointF(c.x2, c.y2);
  map[1] = np - 1;
  if (!same23) points[np++] = QPointF(c.x3, c.y3);
  map[2] = np - 1;
  if (!same34) points[np++] = QPointF(c.x4, c.y4);
  map[3] = np - 1;
  if (np == 1) return InkShift::discard;
  if (np == 4) {
    const double width = std::max({c.x1, c.x2, c.x3, c.x4}) - std::min({c.x1, c.x2, c.x3, c.x4});
    const double height = std::max({c.y1, c.y2, c.y3, c.y4}) - std::min({c.y1, c.y2, c.y3, c.y4});
    if (width < .1 * offset && height < .1 * offset) {
      // The stroker's own measure, its grouping kept.
      const double l = (c.x1 - c.x2) * (c.x1 - c.x2) +
                       (c.y1 - c.y2) * (c.y1 - c.y2) * (c.x3 - c.x4) * (c.x3 - c.x4) +
                       (c.y3 - c.y4) * (c.y3 - c.y4);
      const double dot = (c.x1 - c.x2) * (c.x3 - c.x4) + (c.y1 - c.y2) * (c.y3 - c.y4);
      if (dot < 0 && dot * dot < 0.8 * l) return InkShift::circle;
    }
  }
  const QPointF first = points[1] - points[0];
  if (first.x() == 0 && first.y() == 0) return InkShift::discard;
  QPointF out[4];
  QPointF prevNormal = inkUnitNormal(first);
  out[0] = points[0] + offset * prevNormal;
  for (int i = 1; i < np - 1; ++i) {
    const QPointF nextNormal = inkUnitNormal(points[i + 1] - points[i]);
    const double r = 1.0 + QPointF::dotProduct(prevNormal, nextNormal);
    out[i] = inkNearZero(r) ? points[i] + offset * prevNormal
                            : points[i] + (offset / r) * (prevNormal + nextNormal);
    prevNormal = nextNormal;
  }
  out[np - 1] = points[np - 1] + offset * prevNormal;
  *shifted = {out[map[0]].x(), out[map[0]].y(), out[map[1]].x(), out[map[1]].y(),
              out[map[2]].x(), out[map[2]].y(), out[map[3]].x(), out[map[3]].y()};
  if (np == 2) return InkShift::ok;
  const double o2 = offset * offset;
#if defined(__SSE2__)
  // at() and normalAt() with x and y side by side: the same sums and products, two at a time.
  // The normal's second part is the first sum's negation, which rounds alike.
  const auto* from = &c.x1;
  const auto* to = &shifted->x1;
  const __m128d c1 = _mm_loadu_pd(from), c2 = _mm_loadu_pd(from + 2), c3 = _mm_loadu_pd(from + 4),
                c4 = _mm_loadu_pd(from + 6);
  const __m128d s1 = _mm_loadu_pd(to), s2 = _mm_loadu_pd(to + 2), s3 = _mm_loadu_pd(to + 4),
                s4 = _mm_loadu_pd(to + 6);
  const __m128d d1 = _mm_sub_pd(c2, c1), d2 = _mm_sub_pd(c3, c2), d3 = _mm_sub_pd(c4, c3);
  auto at = [](__m128d p1, __m128d p2, __m128d p3, __m128d p4, __m128d m, __m128d t) {
    __m128d a = _mm_add_pd(_mm_mul_pd(p1, m), _mm_mul_pd(p2, t));
    __m128d b = _mm_add_pd(_mm_mul_pd(p2, m), _mm_mul_pd(p3, t));
    const __m128d e = _mm_add_pd(_mm_mul_pd(p3, m), _mm_mul_pd(p4, t));
    a = _mm_add_pd(_mm_mul_pd(a, m), _mm_mul_pd(b, t));
    b = _mm_add_pd(_mm_mul_pd(b, m), _mm_mul_pd(e, t));
    return _mm_add_pd(_mm_mul_pd(a, m), _mm_mul_pd(b, t));
  };
  for (double t : {0.25, 0.5, 0.75}) {
    const double m = 1 - t;
    const __m128d mm = _mm_set1_pd(m), tt = _mm_set1_pd(t);
    const __m128d d = _mm_sub_pd(at(c1, c2, c3, c4, mm, tt), at(s1, s2, s3, s4, mm, tt));
    const double dx = _mm_cvtsd_f64(d), dy = _mm_cvtsd_f64(_mm_unpackhi_pd(d, d));
    if (std::abs(dx * dx + dy * dy - o2) > threshold * o2) return InkShift::split;
    const __m128d sum =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(d1, _mm_set1_pd(m * m)), _mm_mul_pd(d2, _mm_set1_pd(t * m))),
                   _mm_mul_pd(d3, _mm_set1_pd(t * t)));
    const double nx = _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum)), ny = -_mm_cvtsd_f64(sum);
    const double l = std::abs(nx) + std::abs(ny);
    if (l != 0. && std::abs(nx * dy - ny * dx) / l > threshold * offset) return InkShift::split;
  }
#else
  for (double t : {0.25, 0.5, 0.75}) {
    const QPointF p1 = c.at(t), p2 = shifted->at(t), d = p1 - p2;
    if (std::abs(QPointF::dotProduct(d, d) - o2) > threshold * o2) return InkShift::split;
    const QPointF n = c.normalAt(t);
    const double l = std::abs(n.x()) + std::abs(n.y());
    if (l != 0. && std::abs(n.x() * d.y() - n.y() * d.x()) / l > threshold * offset) return InkShift::split;
  }
#endif
  return InkShift::ok;
}

// The two quarter-ish arcs of a half circle standing in for a tiny turn back; false when its
// ends have no direction.
bool inkShiftCircle(const InkCubic& b, double offset, InkCubic* o) {
  QPointF normals[3];
  normals[0] = QPointF(b.y2 - b.y1, b.x1 - b.x2);
  double dist = std::sqrt(normals[0].x() * normals[0].x() + normals[0].y() * normals[0].y());
  if (inkNearZero(dist)) return false;
  normals[0] /= dist;
  normals[2] = QPointF(b.y4 - b.y3, b.x3 - b.x4);
  dist = std::sqrt(normals[2].x() * normals[2].x() + normals[2].y() * normals[2].y());
  if (inkNearZero(dist)) return false;
  normals[2] /= dist;
  normals[1] = QPointF(b.x1 - b.x2 - b.x3 + b.x4, b.y1 - b.y2 - b.y3 + b.y4);
  normals[1] /= -1 * std::sqrt(normals[1].x() * normals[1].x() + normals[1].y() * normals[1].y());
  double angles[2];
  double sign = 1.;
  for (int i = 0; i < 2; ++i) {
    const double cosA = std::clamp(QPointF::dotProduct(normals[i], normals[i + 1]), -1., 1.);
    angles[i] = std::acos(cosA) / M_PI;
  }
  if (angles[0] + angles[1] > 1.) {
    normals[1] = -normals[1];
    angles[0] = 1. - angles[0];
    angles[1] = 1. - angles[1];
    sign = -1.;
  }
  const QPointF circle[3] = {QPointF(b.x1, b.y1) + normals[0] * offset,
                             QPointF(0.5 * (b.x1 + b.x4), 0.5 * (b.y1 + b.y4)) + normals[1] * offset,
                             QPointF(b.x4, b.y4) + normals[2] * offset};
  for (int i = 0; i < 2; ++i) {
    const double kappa = 2.0 * kInkKappa * sign * offset * angles[i];
    o[i] = {circle[i].x(),
            circle[i].y(),
            circle[i].x() - normals[i].y() * kappa,
            circle[i].y() + normals[i].x() * kappa,
            circle[i + 1].x() + normals[i + 1].y() * kappa,
            circle[i + 1].y() - normals[i + 1].x() * kappa,
            circle[i + 1].x(),
            circle[i + 1].y()};
  }
  return true;
}

// Halves the curve: the first half into `first`, the second into `second` (which may be it).
inline void inkHalve(const InkCubic& b, InkCubic* first, InkCubic* second) {
  const double cx = (b.x2 + b.x3) * .5, cy = (b.y2 + b.y3) * .5;
  const double x1 = b.x1, y1 = b.y1, x4 = b.x4, y4 = b.y4;
  const double fx2 = (b.x1 + b.x2) * .5, fy2 = (b.y1 + b.y2) * .5;
  const double sx3 = (b.x3 + b.x4) * .5, sy3 = (b.y3 + b.y4) * .5;
  const double fx3 = (fx2 + cx) * .5, fy3 = (fy2 + cy) * .5;
  const double sx2 = (sx3 + cx) * .5, sy2 = (sy3 + cy) * .5;
  const double mx = (fx3 + sx2) * .5, my = (fy3 + sy2) * .5;
  *first = {x1, y1, fx2, fy2, fx3, fy3, mx, my};
  *second = {mx, my, sx2, sy2, sx3, sy3, x4, y4};
}

// The most pieces one curve's offset is made of, as the stroker has room for.
constexpr int kInkMostShifted = 16;

// The curve's offset `offset` to its left as the stroker makes it: halved, depth first, until
// each half is near enough; when that takes too deep a stack or too many pieces, again with a
// looser threshold, and past twice the offset what is left goes as it is. The pieces' count.
int inkShifted(const InkCubic& curve, InkCubic* out, double offset, double threshold) {
  if (inkNearSame(curve.x1, curve.x2) && inkNearSame(curve.x1, curve.x3) && inkNearSame(curve.x1, curve.x4) &&
      inkNearSame(curve.y1, curve.y2) && inkNearSame(curve.y1, curve.y3) && inkNearSame(curve.y1, curve.y4))
    return 0;
  const int most = kInkMostShifted - 1;
  InkCubic stack[10];
  int b = 0, o = 0;
  for (bool again = true; again;) {
    again = false;
    stack[0] = curve;
    b = 0;
    o = 0;
    while (b >= 0) {
      const int deep = b + 1;
      if (deep == 10 || o == most - deep) {
        threshold *= 1.5;
        if (threshold > 2.0) break;
        again = true;
        break;
      }
      const InkShift result = inkShift(stack[b], &out[o], offset, threshold);
      if (result == InkShift::discard) {
        --b;
      } else if (result == InkShift::ok) {
        ++o;
        --b;
      } else if (result == InkShift::circle && most - o >= 2) {
        if (inkShiftCircle(stack[b], offset, &out[o])) o += 2;
        --b;
      } else {
        inkHalve(stack[b], &stack[b + 1], &stack[b]);
        ++b;
      }
    }
  }
  // Given up: what is left on the stack goes as it is shifted.
  for (; b >= 0; --b) {
    const InkShift result = inkShift(stack[b], &out[o], offset, threshold);
    if (result == InkShift::ok || result == InkShift::split) ++o;
  }
  return o;
}

// The t at which a quarter circle's cubic reaches `angle` degrees.
double inkArcT(double angle) {
  if (inkNearZero(angle)) return 0;
  if (inkNearSame(angle, 90)) return 1;
  const double radians = angle * (M_PI / 180), cosAngle = std::cos(radians), sinAngle = std::sin(radians);
  const double k = kInkKappa;
  double tc = angle / 90;
  for (int i = 0; i < 2; ++i)
    tc -= ((((2 - 3 * k) * tc + 3 * (k - 1)) * tc) * tc + 1 - cosAngle) /
          (((6 - 9 * k) * tc + 6 * (k - 1)) * tc);
  double ts = tc;
  for (int i = 0; i < 2; ++i)
    ts -= ((((3 * k - 2) * ts - 6 * k + 3) * ts + 3 * k) * ts - sinAngle) /
          (((9 * k - 6) * ts + 12 * k - 6) * ts + 3 * k);
  return 0.5 * (tc + ts);
}

QPointF inkCirclePoint(QPointF centre, double r, double angle) {
  const double theta = angle - 360 * std::floor(angle / 360);
  double t = theta / 90;
  const int quadrant = static_cast<int>(t);
  t = inkArcT(90 * (t - quadrant));
  if (quadrant & 1) t = 1 - t;
  const double m = 1 - t;
  const double a = m * m * m, b = 3 * t * m * m, c = 3 * t * t * m, d = t * t * t;
  QPointF p(a + b + c * kInkKappa, d + c + b * kInkKappa);
  if (quadrant == 1 || quadrant == 2) p.rx() = -p.x();
  if (quadrant == 0 || quadrant == 1) p.ry() = -p.y();
  return centre + r * p;
}

// The cubics of an arc of the circle, `sweep` degrees from `startAngle` (counter-clockwise, y
// down), as control point triples in `curves` (room for 15); their count, or 0 for none.
int inkArcCurves(QPointF centre, double r, double startAngle, double sweep, QPointF* curves) {
  const double x = centre.x() - r, y = centre.y() - r, w = 2 * r, rk = r * kInkKappa;
  const QPointF points[13] = {
      {x + w, y + r},  {x + w, y + r + rk}, {x + r + rk, y + w}, {x + r, y + w},  {x + r - rk, y + w},
      {x, y + r + rk}, {x, y + r},          {x, y + r - rk},     {x + r - rk, y}, {x + r, y},
      {x + r + rk, y}, {x + w, y + r - rk}, {x + w, y + r}};
  sweep = std::clamp(sweep, -360., 360.);
  int startSegment = static_cast<int>(std::floor(startAngle / 90));
  int endSegment = static_cast<int>(std::floor((startAngle + sweep) / 90));
  double startT = (startAngle - startSegment * 90) / 90;
  double endT = (startAngle + sweep - endSegment * 90) / 90;
  const int delta = sweep > 0 ? 1 : -1;
  if (delta < 0) {
    startT = 1 - startT;
    endT = 1 - endT;
  }
  if (inkNearZero(startT - 1)) {
    startT = 0;
    startSegment += delta;
  }
  if (inkNearZero(endT)) {
    endT = 1;
    endSegment -= delta;
  }
  startT = inkArcT(startT * 90);
  endT = inkArcT(endT * 90);
  const bool cutStart = !inkNearZero(startT), cutEnd = !inkNearZero(endT - 1);
  const int end = endSegment + delta;
  if (startSegment == end || (startSegment == endSegment && inkNearSame(startT, endT))) return 0;
  int count = 0;
  for (int i = startSegment; i != end && count < 15; i += delta) {
    const int j = 3 * (3 - ((i % 4) + 4) % 4);
    const QPointF &a = points[j], &b = points[j + 1], &c = points[j + 2], &d = points[j + 3];
    InkCubic q = delta > 0 ? InkCubic{d.x(), d.y(), c.x(), c.y(), b.x(), b.y(), a.x(), a.y()}
                           : InkCubic{a.x(), a.y(), b.x(), b.y(), c.x(), c.y(), d.x(), d.y()};
    if (i == startSegment) {
      if (i == endSegment && cutEnd)
        q = q.between(startT, endT);
      else if (cutStart)
        q = q.between(startT, 1);
    } else if (i == endSegment && cutEnd) {
      q = q.between(0, endT);
    }
    curves[count++] = {q.x2, q.y2};
    curves[count++] = {q.x3, q.y3};
    curves[count++] = {q.x4, q.y4};
  }
  curves[count - 1] = inkCirclePoint(centre, r, startAngle + sweep);
  return count;
}

// Degrees counter-clockwise from the x axis, y down, in [0, 360).
inline double inkAngle(QPointF d) {
  const double a = std::atan2(-d.y(), d.x()) * (180 / M_PI);
  return a < 0 ? a + 360 : a;
}

// The outline of a round-capped, round-joined pen along a path of lines and cubics, one side
// forward, the other back, with the caps between.
class InkOutliner {
 public:
  explicit InkOutliner(std::vector<InkOutlinePoint>& out) : out_(out) {}

  // False, `out` then holding a part, for a path that ends within a curve's points. A path's
  // first start with `openStart`, or last end with `openEnd`, is cut straight across instead of
  // capped: where a run of a line meets the next, the two cuts cancel.
  bool stroke(const QPainterPath& path, double width, bool openStart = false, bool openEnd = false) {
    openStart_ = openStart;
    openEnd_ = openEnd;
    offset_ = width / 2;
    // The stroker's tolerance of an offset curve: a quarter up to a pen 4 wide, then 1 / width.
    threshold_ = std::clamp(1.0 / width, 0.00025, 0.25);
    const int count = path.elementCount();
    int start = 0;
    for (int i = 1; i <= count; ++i) {
      if (i == count || path.elementAt(i).isMoveTo()) {
        if (i - start > 1 && !subpath(path, start, i, start == 0, i == count)) return false;
        start = i;
      }
    }
    return true;
  }

 private:
  struct Piece {
    bool curve;
    QPointF c1, c2, end;
  };

  bool subpath(const QPainterPath& path, int from, int to, bool startsPath, bool endsPath) {
    thread_local std::vector<Piece> forward, backward;
    forward.clear();
    backward.clear();
    const QPointF first = path.elementAt(from);
    for (int i = from + 1; i < to; ++i) {
      const QPainterPath::Element& e = path.elementAt(i);
      if (e.isCurveTo()) {
        if (i + 2 >= to) return false;
        forward.push_back({true, e, path.elementAt(i + 1), path.elementAt(i + 2)});
        i += 2;
      } else {
        forward.push_back({false, {}, {}, e});
      }
    }
    for (size_t k = forward.size(); k-- > 0;)
      backward.push_back(
          {forward[k].curve, forward[k].c2, forward[k].c1, k == 0 ? first : forward[k - 1].end});
    QLineF forwardTangent, backwardTangent;
    bool closed = false, backClosed = false;
    side(first, forward, false, &forwardTangent, closed);
    flatCap_ = endsPath && openEnd_;
    side(forward.back().end, backward, !closed, &backwardTangent, backClosed);
    flatCap_ = startsPath && openStart_;
    if (!backClosed && !forwardTangent.isNull()) join(first, forwardTangent, true);
    flatCap_ = false;
    letGoIfHuge(forward);
    letGoIfHuge(backward);
    return true;
  }

  void side(QPointF from, const std::vector<Piece>& pieces, bool capFirst, QLineF* startTangent,
            bool& closed) {
    QPointF start = from;
    bool first = true;
    auto begin = [&](const QLineF& tangent) {
      if (first) {
        if (capFirst)
          join(from, tangent, true);
        else
          moveTo(tangent.p1());
        *startTangent = tangent;
        first = false;
      } else {
        join(start, tangent, false);
      }
    };
    for (const Piece& p : pieces) {
      if (!p.curve) {
        QLineF line(start, p.end);
        if (line.p1() == line.p2()) continue;
        QLineF normal = line.normalVector();
        normal.setLength(offset_);
        line.translate(normal.dx(), normal.dy());
        begin(line);
        lineTo(line.p2());
      } else {
        const InkCubic curve{start.x(), start.y(), p.c1.x(),  p.c1.y(),
                             p.c2.x(),  p.c2.y(),  p.end.x(), p.end.y()};
        InkCubic shifted[kInkMostShifted];
        const int count = inkShifted(curve, shifted, offset_, threshold_);
        if (count > 0) {
          QLineF tangent(start, p.c1);
          if (tangent.p1() == tangent.p2()) tangent = QLineF(start, p.c2);
          if (tangent.p1() == tangent.p2()) tangent = QLineF(start, p.end);
          tangent.translate(QPointF(shifted[0].x1, shifted[0].y1) - start);
          begin(tangent);
          for (int k = 0; k < count; ++k)
            cubicTo({shifted[k].x2, shifted[k].y2}, {shifted[k].x3, shifted[k].y3},
                    {shifted[k].x4, shifted[k].y4});
        }
      }
      start = p.end;
    }
    closed = inkNearSame(start.x(), from.x()) && inkNearSame(start.y(), from.y());
    if (closed) join(from, *startTangent, false);
  }

  // From where the outline stands to the start of `next`, around `focal`: a round cap, or a
  // round join outside the turn and, unless the next piece is short, straight through the centre
  // inside it.
  void join(QPointF focal, const QLineF& next, bool cap) {
    if (back1_ == next.p1()) return;
    if (cap && flatCap_) return lineTo(next.p1());
    const QLineF prev(back2_, back1_);
    const double kappa = kInkKappa * offset_;
    if (cap) {
      QLineF l1 = prev;
      l1.translate(l1.dx(), l1.dy());
      l1.setLength(kappa);
      QLineF l2(focal, prev.p2());
      l2.translate(-l2.dy(), l2.dx());
      l2.setLength(kappa);
      cubicTo(l1.p2(), l2.p2(), l2.p1());
      QLineF l3(focal, next.p1());
      l3.translate(l3.dy(), -l3.dx());
      l3.setLength(kappa);
      QLineF l4(next.p2(), next.p1());
      l4.translate(l4.dx(), l4.dy());
      l4.setLength(kappa);
      cubicTo(l3.p2(), l4.p2(), l4.p1());
      return;
    }
    QPointF cross;
    const auto type = prev.intersects(next, &cross);
    const double a1 = inkAngle(prev.p2() - prev.p1()), a2 = inkAngle(next.p2() - next.p1());
    double turn = a1 - inkAngle(next.p1() - prev.p2());
    if (turn < 0) turn += 360;
    if ((type == QLineF::BoundedIntersection || (turn > 90 && !inkNearSame(turn, 90))) &&
        next.length() > offset_) {
      lineTo(focal);
      lineTo(next.p1());
      return;
    }
    QPointF curves[15];
    const int n = inkArcCurves(focal, offset_, a1 + 90, -std::abs(a2 - a1), curves);
    for (int i = 0; i + 2 < n; i += 3) cubicTo(curves[i], curves[i + 1], curves[i + 2]);
    lineTo(next.p1());
  }

  void moveTo(QPointF p) {
    back2_ = back1_;
    back1_ = p;
    out_.push_back({QPainterPath::MoveToElement, p.x(), p.y()});
  }
  void lineTo(QPointF p) {
    back2_ = back1_;
    back1_ = p;
    out_.push_back({QPainterPath::LineToElement, p.x(), p.y()});
  }
  void cubicTo(QPointF c1, QPointF c2, QPointF e) {
    back2_ = c2 != e ? c2 : c1 != e ? c1 : back1_;
    back1_ = e;
    out_.push_back({QPainterPath::CurveToElement, c1.x(), c1.y()});
    out_.push_back({QPainterPath::CurveToDataElement, c2.x(), c2.y()});
    out_.push_back({QPainterPath::CurveToDataElement, e.x(), e.y()});
  }

  std::vector<InkOutlinePoint>& out_;
  double offset_ = 0, threshold_ = 0.25;
  QPointF back1_, back2_;
  bool openStart_ = false, openEnd_ = false, flatCap_ = false;
};

// Cells hold signed area in fixed point, a whole pixel 1 << kInkOneBits: a row's running sum
// then waits on integer adds alone.
constexpr int kInkOneBits = 20;
// Rounds half away from zero. The half is given the area's sign without a branch: the signs of
// an outline's edges alternate past any guessing.
inline int32_t inkFixed(float area) {
  const float scaled = area * static_cast<float>(1 << kInkOneBits);
  return static_cast<int32_t>(scaled + std::copysign(0.5f, scaled));
}

// Floor and ceiling of a coordinate not below zero, as std::floor and std::ceil give them, but
// inline where the target has no rounding instruction and libm would be called.
inline int inkFloor(float v) { return static_cast<int>(v); }
inline int inkCeil(float v) {
  const int i = static_cast<int>(v);
  return i + static_cast<int>(static_cast<float>(i) < v);
}

// A row's coverage from its cells: the running sum of the signed areas, its size in 255ths of a
// pixel, no more than one.
inline void inkCoverRow(const int32_t* cells, int count, uint8_t* cover) {
  int i = 0;
  int32_t sum = 0;
#if defined(__SSE2__)
  __m128i carried = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi32(v, carried);
    carried = _mm_shuffle_epi32(v, 0xff);
    const __m128i sign = _mm_srai_epi32(v, 31);
    v = _mm_srai_epi32(_mm_sub_epi32(_mm_xor_si128(v, sign), sign), kInkOneBits - 8);
    v = _mm_packs_epi32(v, v);
    const int four = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    std::memcpy(cover + i, &four, 4);
  }
  sum = _mm_cvtsi128_si32(carried);
#endif
  for (; i < count; ++i) {
    sum += cells[i];
    cover[i] = static_cast<uint8_t>(std::min(std::abs(sum) >> (kInkOneBits - 8), 255));
  }
}

}  // namespace

// Out of the file's own namespace only because a line laid in runs keeps its cells between runs.
namespace ink_cells {

struct InkEdge {
  float x0, y0, x1, y1;
};

// The coverage of the outline's edges over a box of the device, a band of rows at a time: each
// edge adds its signed area to the cells it crosses, and a row's running sum is the covered
// fraction of each pixel (nonzero winding, as its absolute value clamped to one).
class InkCoverage {
 public:
  // Readies `rows` rows of `width` pixels. Every sweep leaves the cells it read cleared, so the
  // cells of one line are the next line's, without clearing them all for each.
  void reset(int width, int rows) {
    width_ = width;
    const size_t cells = static_cast<size_t>(width + 2) * static_cast<size_t>(rows);
    if (cells_.size() < cells) cells_.resize(cells, 0);
    lo_.assign(static_cast<size_t>(rows), width + 2);
    hi_.assign(static_cast<size_t>(rows), 0);
  }

  // Adds the edge's part within rows [top, top + rows) of the box, `rows` at most those readied.
  void add(const InkEdge& e, int top, int rows) {
    float x0 = e.x0, y0 = e.y0, x1 = e.x1, y1 = e.y1;
    if (y0 == y1) return;
    float dir = 1;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      dir = -1;
    }
    const float from = std::max(y0, static_cast<float>(top));
    const float to = std::min(y1, static_cast<float>(top + rows));
    if (from >= to) return;
    const float dxdy = (x1 - x0) / (y1 - y0);
    float x = x0 + (from - y0) * dxdy;
    const int first = inkFloor(from), last = inkCeil(to);
    // Away from the box's sides by a pixel, no step along the edge strays past them.
    if (std::min(x0, x1) >= 1 && std::max(x0, x1) <= static_cast<float>(width_ - 1)) {
      // Most edges of an outline are shorter than a pixel and end in the row they start in,
      // where the walk's step is the whole edge.
      if (last == first + 1) {
        const auto r = static_cast<size_t>(first - top);
        span<true>(cells_.data() + r * (static_cast<size_t>(width_) + 2), lo_[r], hi_[r], width_, x,
                   x1 - (y1 - to) * dxdy, (to - from) * dir);
        return;
      }
      walk<true>(top, first, last, from, to, x, x1, y1, dxdy, dir);
    } else {
      walk<false>(top, first, last, from, to, x, x1, y1, dxdy, dir);
    }
  }

  // Adds every edge, as add() does one at a time, by `way`: the wider ways reckon several edges'
  // pieces at once and add their cells in turn, which comes to the same sums.
  void addAll(const InkEdge* edges, size_t count, int top, int rows, InkRowWay way) {
    size_t i = 0;
#if defined(__SSE2__)
    if (way != InkRowWay::plain) i += addFour(edges + i, count - i, top, rows);
#endif
    for (; i < count; ++i) add(edges[i], top, rows);
  }

  // The cells of the band, with the pixels [lo, hi) each row's cells touch, as sweep() reads them.
  const int32_t* cells() const { return cells_.data(); }
  int rowFrom(int r) const { return lo_[static_cast<size_t>(r)]; }
  int rowTo(int r) const { return hi_[static_cast<size_t>(r)]; }
  size_t bytes() const {
    return cells_.capacity() * sizeof(int32_t) + cover_.capacity() +
           (lo_.capacity() + hi_.capacity()) * sizeof(int);
  }

  // Calls lay(row, from, to, cover) for each row of the band with cells, cover[x - from] the
  // coverage 0 … 255 of pixel x in [from, to), clearing the cells. ahead(row, from, to) is told of
  // the pixels a later row will lay, while this one is laid.
  template <typename Lay, typename Ahead>
  void sweep(int rows, Lay&& lay, Ahead&& ahead) {
    const size_t stride = static_cast<size_t>(width_) + 2;
    if (cover_.size() < stride) cover_.resize(stride);
    uint8_t* cover = cover_.data();
    constexpr int kAhead = 2;
    for (int r = 0; r < std::min(rows, kAhead); ++r)
      ahead(r, lo_[static_cast<size_t>(r)], std::min(hi_[static_cast<size_t>(r)], width_));
    for (int r = 0; r < rows; ++r) {
      if (r + kAhead < rows)
        ahead(r + kAhead, lo_[static_cast<size_t>(r + kAhead)],
              std::min(hi_[static_cast<size_t>(r + kAhead)], width_));
      int lo = lo_[static_cast<size_t>(r)], hi = std::min(hi_[static_cast<size_t>(r)], width_);
      int32_t* a = &cells_[static_cast<size_t>(r) * stride];
      if (lo < hi) {
        inkCoverRow(a + lo, hi - lo, cover);
        lay(r, lo, hi, cover);
      }
      if (lo <= hi_[static_cast<size_t>(r)])
        std::fill(a + lo, a + std::min(static_cast<int>(stride), hi_[static_cast<size_t>(r)] + 2), 0);
      lo_[static_cast<size_t>(r)] = width_ + 2;
      hi_[static_cast<size_t>(r)] = 0;
    }
  }

 private:
  // The edge from row `first` to before `last`, `x` where it enters the first, `dir` its winding.
  template <bool inside>
  void walk(int top, int first, int last, float from, float to, float x, float x1, float y1, float dxdy,
            float dir) {
    const int width = width_;
    const size_t stride = static_cast<size_t>(width) + 2;
    int32_t* cells = cells_.data() + static_cast<size_t>(first - top) * stride;
    int* lo = lo_.data() + (first - top);
    int* hi = hi_.data() + (first - top);
    for (int row = first; row < last; ++row, cells += stride, ++lo, ++hi) {
      float dy = std::min(static_cast<float>(row + 1), to) - std::max(static_cast<float>(row), from);
      float next = row + 1 >= last ? x1 - (y1 - to) * dxdy : x + dxdy * dy;
      span<inside>(cells, *lo, *hi, width, x, next, dy * dir);
      x = next;
    }
  }

  // What the wider ways found of a group of edges, lane by lane: `whole` marks the lanes whose
  // piece lies in one row within the box's sides and over at most three cells, their cells
  // `at`, `at` + 1 and `at` + 2 taking `add0` … `add2`; the other lanes go through add().
  struct InkLanes {
    alignas(32) int32_t row[8], at[8], end[8], add0[8], add1[8], add2[8];
  };

  void addLanes(const InkEdge* edges, int lanes, unsigned whole, const InkLanes& l, int top, int rows) {
    const size_t stride = static_cast<size_t>(width_) + 2;
    for (int k = 0; k < lanes; ++k) {
      if (!(whole >> k & 1)) {
        add(edges[k], top, rows);
        continue;
      }
      const auto r = static_cast<size_t>(l.row[k]);
      int32_t* a = cells_.data() + r * stride + l.at[k];
      a[0] += l.add0[k];
      a[1] += l.add1[k];
      a[2] += l.add2[k];
      lo_[r] = std::min(lo_[r], l.at[k]);
      hi_[r] = std::max(hi_[r], l.end[k]);
    }
  }

#if defined(__SSE2__)
  // Four edges at a time, each lane by add()'s and span()'s steps, in the same order: the same
  // floats. Returns how many edges it took.
  size_t addFour(const InkEdge* edges, size_t count, int top, int rows) {
    const __m128 one = _mm_set1_ps(1), half = _mm_set1_ps(0.5f);
    const __m128 sign = _mm_set1_ps(-0.0f), fixedOne = _mm_set1_ps(static_cast<float>(1 << kInkOneBits));
    const __m128 topF = _mm_set1_ps(static_cast<float>(top)),
                 endF = _mm_set1_ps(static_cast<float>(top + rows));
    const __m128 rightmost = _mm_set1_ps(static_cast<float>(width_ - 1));
    const __m128i oneI = _mm_set1_epi32(1), twoI = _mm_set1_epi32(2), topI = _mm_set1_epi32(top);
    auto fixed = [&](__m128 area) {
      const __m128 scaled = _mm_mul_ps(area, fixedOne);
      return _mm_cvttps_epi32(_mm_add_ps(scaled, _mm_or_ps(_mm_and_ps(scaled, sign), half)));
    };
    // Floor and ceiling of coordinates not below zero, as inkFloor and inkCeil.
    auto ceil = [&](__m128 v, __m128i& whole, __m128& wholeF) {
      const __m128i i = _mm_cvttps_epi32(v);
      const __m128i up = _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(i), v));
      whole = _mm_sub_epi32(i, up);
      wholeF = _mm_cvtepi32_ps(whole);
    };
    InkLanes l;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      __m128 x0 = _mm_loadu_ps(&edges[i].x0), y0 = _mm_loadu_ps(&edges[i + 1].x0);
      __m128 x1 = _mm_loadu_ps(&edges[i + 2].x0), y1 = _mm_loadu_ps(&edges[i + 3].x0);
      _MM_TRANSPOSE4_PS(x0, y0, x1, y1);
      const __m128 level = _mm_cmpeq_ps(y0, y1);
      // Downwards, the winding kept apart.
      const __m128 up = _mm_cmpgt_ps(y0, y1);
      const __m128 dir = _mm_or_ps(_mm_and_ps(up, sign), one);
      const __m128 xa = _mm_or_ps(_mm_and_ps(up, x1), _mm_andnot_ps(up, x0));
      const __m128 xb = _mm_or_ps(_mm_and_ps(up, x0), _mm_andnot_ps(up, x1));
      const __m128 ya = _mm_or_ps(_mm_and_ps(up, y1), _mm_andnot_ps(up, y0));
      const __m128 yb = _mm_or_ps(_mm_and_ps(up, y0), _mm_andnot_ps(up, y1));
      const __m128 from = _mm_max_ps(topF, ya), to = _mm_min_ps(endF, yb);
      const __m128 dxdy = _mm_div_ps(_mm_sub_ps(xb, xa), _mm_sub_ps(yb, ya));
      const __m128 enter = _mm_add_ps(xa, _mm_mul_ps(_mm_sub_ps(from, ya), dxdy));
      const __m128 leave = _mm_sub_ps(xb, _mm_mul_ps(_mm_sub_ps(yb, to), dxdy));
      const __m128 d = _mm_mul_ps(_mm_sub_ps(to, from), dir);
      const __m128i first = _mm_cvttps_epi32(from);
      __m128i last;
      __m128 lastF;
      ceil(to, last, lastF);
      const __m128 inside =
          _mm_and_ps(_mm_cmpge_ps(_mm_min_ps(xb, xa), one), _mm_cmple_ps(_mm_max_ps(xb, xa), rightmost));
      const __m128i oneRow = _mm_cmpeq_epi32(last, _mm_add_epi32(first, oneI));
      // span(): the piece from enter to leave.
      const __m128 p0 = _mm_min_ps(leave, enter), p1 = _mm_max_ps(leave, enter);
      const __m128i p0i = _mm_cvttps_epi32(p0);
      const __m128 p0floor = _mm_cvtepi32_ps(p0i);
      __m128i p1i;
      __m128 p1ceil;
      ceil(p1, p1i, p1ceil);
      const __m128i beyond = _mm_cmpgt_epi32(p1i, _mm_add_epi32(p0i, oneI));
      const __m128i three = _mm_cmpeq_epi32(p1i, _mm_add_epi32(p0i, twoI));
      // Within two cells.
      const __m128 xmf = _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(p0, p1)), p0floor);
      const __m128 dxmf = _mm_mul_ps(d, xmf);
      // Over three.
      const __m128 s = _mm_div_ps(one, _mm_sub_ps(p1, p0));
      const __m128 lead = _mm_sub_ps(one, _mm_sub_ps(p0, p0floor));
      const __m128 a0 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, s), lead), lead);
      const __m128 trail = _mm_add_ps(_mm_sub_ps(p1, p1ceil), one);
      const __m128 am = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, s), trail), trail);
      const __m128i add0 =
          blend(_mm_castsi128_ps(beyond), fixed(_mm_mul_ps(d, a0)), fixed(_mm_sub_ps(d, dxmf)));
      const __m128i add1 = blend(_mm_castsi128_ps(beyond),
                                 fixed(_mm_mul_ps(d, _mm_sub_ps(_mm_sub_ps(one, a0), am))), fixed(dxmf));
      const __m128i add2 = _mm_and_si128(beyond, fixed(_mm_mul_ps(d, am)));
      const __m128 taken =
          _mm_and_ps(_mm_andnot_ps(_mm_or_ps(level, _mm_cmpge_ps(from, to)), inside),
                     _mm_castsi128_ps(_mm_and_si128(
                         oneRow, _mm_or_si128(_mm_xor_si128(beyond, _mm_set1_epi32(-1)), three))));
      const auto whole = static_cast<unsigned>(_mm_movemask_ps(taken));
      if (whole == 0) {
        for (int k = 0; k < 4; ++k) add(edges[i + k], top, rows);
        continue;
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(l.row), _mm_sub_epi32(first, topI));
      _mm_store_si128(reinterpret_cast<__m128i*>(l.at), p0i);
      _mm_store_si128(reinterpret_cast<__m128i*>(l.end), _mm_add_epi32(p1i, oneI));
      _mm_store_si128(reinterpret_cast<__m128i*>(l.add0), add0);
      _mm_store_si128(reinterpret_cast<__m128i*>(l.add1), add1);
      _mm_store_si128(reinterpret_cast<__m128i*>(l.add2), add2);
      addLanes(edges + i, 4, whole, l, top, rows);
    }
    return i;
  }
  static __m128i blend(__m128 pick, __m128i yes, __m128i no) {
    const __m128i m = _mm_castps_si128(pick);
    return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
  }
#endif

  // The piece of an edge within one row of cells `a`, from x to next, `d` its signed height;
  // `inside`: the piece lies within the box's sides.
  template <bool inside>
  static void span(int32_t* a, int& lo, int& hi, int width, float xa, float xb, float d) {
    float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
    const float w = static_cast<float>(width);
    if (!inside) {
      if (x0 >= w) {
        hi = width;
        return;
      }
      // Left of the box, a piece covers every pixel of the row; right of it, none of them.
      if (x1 <= 0) {
        a[0] += inkFixed(d);
        lo = 0;
        hi = std::max(hi, 1);
        return;
      }
      if (x0 < 0) {
        float f = -x0 / (x1 - x0);
        a[0] += inkFixed(d * f);
        d -= d * f;
        x0 = 0;
      }
      if (x1 > w) {
        // What the dropped part would take back lies past the box: the row runs on to its end.
        d -= d * (x1 - w) / (x1 - x0);
        x1 = w;
        hi = width;
      }
    }
    const int x0i = inkFloor(x0);
    const float x0floor = static_cast<float>(x0i);
    const int x1i = inkCeil(x1);
    const float x1ceil = static_cast<float>(x1i);
    lo = std::min(lo, x0i);
    hi = std::max(hi, x1i + 1);
    if (x1i <= x0i + 1) {
      float xmf = 0.5f * (x0 + x1) - x0floor;
      a[x0i] += inkFixed(d - d * xmf);
      a[x0i + 1] += inkFixed(d * xmf);
      return;
    }
    const float s = 1.f / (x1 - x0);
    const float x0f = x0 - x0floor;
    const float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
    const float x1f = x1 - x1ceil + 1;
    const float am = 0.5f * s * x1f * x1f;
    a[x0i] += inkFixed(d * a0);
    if (x1i == x0i + 2) {
      a[x0i + 1] += inkFixed(d * (1 - a0 - am));
    } else {
      const float a1 = s * (1.5f - x0f);
      a[x0i + 1] += inkFixed(d * (a1 - a0));
      const int32_t step = inkFixed(d * s);
      for (int xi = x0i + 2; xi < x1i - 1; ++xi) a[xi] += step;
      const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
      a[x1i - 1] += inkFixed(d * (1 - a2 - am));
    }
    a[x1i] += inkFixed(d * am);
  }

  int width_ = 0;
  std::vector<int32_t> cells_;
  std::vector<uint8_t> cover_;
  std::vector<int> lo_, hi_;
};

}  // namespace ink_cells

using ink_cells::InkCoverage;
using ink_cells::InkEdge;

namespace {

// Far coordinates are left to Qt: edges are walked in single precision, which keeps a few
// thousandths of a pixel only this near the device.
constexpr double kInkFar = 1 << 15;

// The nearest 64th of a pixel to a near coordinate, as floor(v * 64 + 0.5) / 64.
[[maybe_unused]] inline double inkSixtyFourth(double v) {
  const double scaled = v * 64 + 0.5;
  const auto whole = static_cast<double>(static_cast<int32_t>(scaled));
  return (whole - static_cast<double>(whole > scaled)) / 64;
}
// The cells a band holds at most: long lines across the device go a band at a time.
constexpr size_t kInkBandCells = size_t{1} << 18;
// The pixels, and the bytes of a pattern, asked for ahead at most: about what the first-level
// cache holds.
constexpr int64_t kInkPrefetchMost = 8192;
constexpr qsizetype kInkPrefetchPatternMost = 16384;

std::atomic<uint64_t> inkSteps{0};

// Whether this build and processor can take `way`.
bool inkWayRuns(InkRowWay way) {
#if !defined(VOVA_INK_AVX2)
  if (way == InkRowWay::avx2) return false;
#else
  if (way == InkRowWay::avx2 && !__builtin_cpu_supports("avx2")) return false;
#endif
#if !defined(__SSE2__)
  if (way == InkRowWay::sse2) return false;
#endif
  return true;
}

// What strokeInk makes a stroke in, kept by each thread between strokes.
struct InkBuffers {
  std::vector<InkOutlinePoint> outline;
  std::vector<QPointF> points;
  std::vector<int> starts;
  std::vector<InkEdge> edges;
  std::vector<int> columns;
  size_t bytes() const {
    return outline.capacity() * sizeof(InkOutlinePoint) + points.capacity() * sizeof(QPointF) +
           (starts.capacity() + columns.capacity()) * sizeof(int) + edges.capacity() * sizeof(InkEdge);
  }
  struct Trim {
    InkBuffers& buffers;
    ~Trim() {
      letGoIfHuge(buffers.outline);
      letGoIfHuge(buffers.points);
      letGoIfHuge(buffers.starts);
      letGoIfHuge(buffers.edges);
      letGoIfHuge(buffers.columns);
    }
  };
};

std::atomic<size_t> inkBytesMost{0};
void noteInkBytes(size_t bytes) {
  size_t was = inkBytesMost.load(std::memory_order_relaxed);
  while (bytes > was && !inkBytesMost.compare_exchange_weak(was, bytes, std::memory_order_relaxed)) {
  }
}

// The cells a line laid in runs holds at most: a picture of 4096 × 4096 pixels, 64 MiB.
constexpr size_t kInkRunCellsMost = size_t{1} << 24;

}  // namespace

// The coverage of the whole picture that a line's runs add their edges to.
struct InkRuns::State {
  enum Step { begin, add, lay } step = begin;
  bool openStart = false, openEnd = false;  // the run's, see InkOutliner::stroke
  QRect box;
  InkCoverage coverage;
};

namespace {

// strokeInk's work, with a brush or else a grain. With `runs`, by its step: checks the painter's
// state and readies the cells of all it may paint; adds the path's edges to them; or lays them.
bool strokeInkWith(QPainter& painter, const QPainterPath& path, const QBrush* brush, const InkGrain* grain,
                   double width, InkRuns::State* runs = nullptr) {
  QPaintDevice* device = painter.device();
  QPaintEngine* engine = painter.paintEngine();
  if (!device || !engine || device->devType() != QInternal::Image || engine->type() != QPaintEngine::Raster)
    return false;
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_ARGB32_Premultiplied || image->isNull()) return false;
  if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0 ||
      !painter.testRenderHint(QPainter::Antialiasing))
    return false;
  const QTransform& toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale) return false;
  const double sx = toDevice.m11(), sy = toDevice.m22();
  const double scale = toDevice.type() <= QTransform::TxTranslate ? 1 : std::max(std::abs(sx), std::abs(sy));
  // Qt draws a pen of a pixel or less with its hairline stroker.
  if (!(width * scale > 1.0001) || !std::isfinite(width * scale) || std::abs(sx) < 1e-9 ||
      std::abs(sy) < 1e-9)
    return false;

  // The source: a colour, or a pattern of premultiplied pixels fetched nearest, as Qt does
  // without smoothing.
  uint32_t colour = 0;
  QImage pattern;
  const QImage* tile = nullptr;
  QTransform fromDevice;
  auto placed = [&](const QTransform& own) {
    const QPointF origin = inkBrushOrigin(painter);
    QTransform brushToDevice = own * QTransform::fromTranslate(origin.x(), origin.y()) * toDevice;
    if (brushToDevice.type() > QTransform::TxScale) return false;
    if (brushToDevice.type() > QTransform::TxTranslate &&
        painter.testRenderHint(QPainter::SmoothPixmapTransform))
      return false;
    bool invertible = false;
    fromDevice = brushToDevice.inverted(&invertible);
    return invertible;
  };
  if (grain) {
    if (!grain->coverage || grain->side <= 0 || !placed(grain->transform)) return false;
  } else if (brush->style() == Qt::SolidPattern) {
    colour = brush->color().rgba64().premultiplied().toArgb32();
  } else if (brush->style() == Qt::TexturePattern) {
    pattern = brush->textureImage();
    tile = &pattern;
    if (tile->format() != QImage::Format_ARGB32_Premultiplied || tile->isNull()) return false;
    if (!placed(brush->transform())) return false;
  } else {
    return false;
  }
  const bool patterned = tile || grain;

  // Where paint may land, in device pixels.
  QRect allowed(0, 0, image->width(), image->height());
  if (painter.hasClipping()) {
    const QRegion region = painter.clipRegion();
    if (region.rectCount() > 1) return false;
    QRectF clip = toDevice.mapRect(painter.clipBoundingRect());
    allowed &= QRect(QPoint(qRound(clip.left()), qRound(clip.top())),
                     QPoint(qRound(clip.right()) - 1, qRound(clip.bottom()) - 1));
  }
  if (runs && runs->step == InkRuns::State::begin) {
    if (allowed.isEmpty() ||
        (static_cast<size_t>(allowed.width()) + 2) * static_cast<size_t>(allowed.height()) > kInkRunCellsMost)
      return false;
    runs->box = allowed;
    runs->coverage.reset(allowed.width(), allowed.height());
    return true;
  }

  // The picture is mostly out of the caches, and so is a pattern met for the first time: the
  // pixels the pen can reach and the pattern's are asked for now, to arrive while the outline is
  // made.
  {
    // The tile's size and bits asked for once: each is a call into Qt.
    const qsizetype tileBytes = tile ? tile->sizeInBytes() : 0;
    if (tileBytes <= kInkPrefetchPatternMost) {
      const uchar* tileBits = tile ? tile->constBits() : nullptr;
      for (qsizetype at = 0; at < tileBytes; at += 64) __builtin_prefetch(tileBits + at);
    }
    const double reach = width / 2 + 1;
    const QRect near =
        toDevice.mapRect(path.controlPointRect().adjusted(-reach, -reach, reach, reach)).toAlignedRect() &
        allowed;
    if (!near.isEmpty() && static_cast<int64_t>(near.width()) * near.height() <= kInkPrefetchMost) {
      const uchar* at = image->constBits() + image->bytesPerLine() * near.top() + 4 * near.left();
      for (int y = near.top(); y <= near.bottom(); ++y, at += image->bytesPerLine()) {
        for (int x = 0; x < near.width(); x += 16) __builtin_prefetch(at + 4 * x, 1);
        __builtin_prefetch(at + 4 * (near.width() - 1), 1);
      }
    }
  }

  thread_local InkBuffers buffers;
  const InkBuffers::Trim trim{buffers};
  const InkRowWay way = inkWidestWay();
  // Lays the cells of `coverage` over `box`, `bandRows` rows at a time, each band's share of the
  // `count` edges added first.
  auto layBands = [&](InkCoverage& coverage, const QRect& box, int bandRows, const InkEdge* edges,
                      size_t count) {
    uchar* bits = const_cast<uchar*>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    const int tileWidth = tile ? tile->width() : grain ? grain->side : 1;
    const int tileHeight = tile ? tile->height() : grain ? grain->side : 1;
    // The tile's column under each column of the box: it turns only with x, and rows reuse it.
    std::vector<int>& columns = buffers.columns;
    // A grain's tile, made a row at a time as the line first meets the row: a line in a colour new
    // to the run, as a paste brings thousands of, then keeps no tile of its own.
    thread_local std::vector<uint32_t> grainTexels;
    thread_local std::vector<uint8_t> grainRows;
    if (grain) {
      grainTexels.resize(static_cast<size_t>(tileWidth) * static_cast<size_t>(tileHeight));
      grainRows.assign(static_cast<size_t>(tileHeight), 0);
    }
    auto grainRow = [&](int ty) {
      const size_t at = static_cast<size_t>(ty) * static_cast<size_t>(tileWidth);
      if (!grainRows[static_cast<size_t>(ty)]) {
        inkGrainRow(way, grain->coverage + at, tileWidth, *grain, grainTexels.data() + at);
        grainRows[static_cast<size_t>(ty)] = 1;
      }
      return static_cast<const uint32_t*>(grainTexels.data() + at);
    };
    if (patterned) {
      columns.resize(static_cast<size_t>(box.width()));
      for (int x = 0; x < box.width(); ++x) {
        const double u = fromDevice.m11() * (box.left() + x + 0.5) + fromDevice.dx();
        int tx = static_cast<int>(inkTexel(u) % tileWidth);
        columns[static_cast<size_t>(x)] = tx < 0 ? tx + tileWidth : tx;
      }
    }
    for (int band = 0; band < box.height(); band += bandRows) {
      const int rows = std::min(bandRows, box.height() - band);
      // The picture is mostly out of the caches: its rows are asked for ahead of their laying.
      auto ahead = [&](int r, int from, int to) {
        const uchar* row = bits + stride * (box.top() + band + r);
        for (int x = from; x < to; x += 16) __builtin_prefetch(row + 4 * (box.left() + x), 1);
        if (from < to) __builtin_prefetch(row + 4 * (box.left() + to - 1), 1);
      };
      if (count) coverage.addAll(edges, count, band, rows, way);
      if (patterned) {
        coverage.sweep(
            rows,
            [&](int r, int from, int to, const uint8_t* cover) {
              const int y = box.top() + band + r;
              const double v = fromDevice.m22() * (y + 0.5) + fromDevice.dy();
              int ty = static_cast<int>(inkTexel(v) % tileHeight);
              if (ty < 0) ty += tileHeight;
              const uint32_t* texels =
                  tile ? reinterpret_cast<const uint32_t*>(tile->constScanLine(ty)) : grainRow(ty);
              const int* under = columns.data() + from;
              inkLayRow(way, reinterpret_cast<uint32_t*>(bits + stride * y) + box.left() + from, cover,
                        to - from, [texels, under](int i) { return texels[under[i]]; });
            },
            ahead);
      } else {
        coverage.sweep(
            rows,
            [&](int r, int from, int to, const uint8_t* cover) {
              const int y = box.top() + band + r;
              inkLayRow(way, reinterpret_cast<uint32_t*>(bits + stride * y) + box.left() + from, cover,
                        to - from, [colour](int) { return colour; });
            },
            ahead);
      }
    }
  };
  if (runs && runs->step == InkRuns::State::lay) {
    layBands(runs->coverage, runs->box, runs->box.height(), nullptr, 0);
    return true;
  }

  // The outline, ours as the painter's stroker makes it (the stroker's own for a path we cannot
  // read), flattened in the painter's coordinates.
  std::vector<InkOutlinePoint>& outline = buffers.outline;
  outline.clear();
  if (!InkOutliner(outline).stroke(path, width, runs && runs->openStart, runs && runs->openEnd)) {
    outline.clear();
    // One stroker a thread, as making one costs more than the little outlines it makes here.
    thread_local QPainterPathStroker stroker;
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setWidth(width);
    const QPainterPath stroked = stroker.createStroke(path);
    for (int i = 0; i < stroked.elementCount(); ++i) {
      const QPainterPath::Element& e = stroked.elementAt(i);
      outline.push_back({e.type, e.x, e.y});
    }
  }
  const double threshold = 0.25 / scale;
  const double dx = toDevice.dx(), dy = toDevice.dy();
  std::vector<QPointF>& points = buffers.points;
  std::vector<int>& starts = buffers.starts;
  points.clear();
  starts.clear();
  const size_t count = outline.size();
  for (size_t i = 0; i < count; ++i) {
    const InkOutlinePoint& e = outline[i];
    if (e.type == QPainterPath::MoveToElement) {
      if (i == count - 1) break;
      starts.push_back(static_cast<int>(points.size()));
      points.emplace_back(e.x, e.y);
    } else if (e.type == QPainterPath::LineToElement) {
      points.emplace_back(e.x, e.y);
    } else if (e.type == QPainterPath::CurveToElement && i + 2 < count && !points.empty()) {
      const InkOutlinePoint &c2 = outline[i + 1], &end = outline[i + 2];
      const QPointF& from = points.back();
      const InkCurve curve{from.x(), from.y(), e.x, e.y, c2.x, c2.y, end.x, end.y};
      auto append = [&points](double x, double y) { points.emplace_back(x, y); };
#if defined(VOVA_INK_AVX2)
      if (way == InkRowWay::avx2) {
        inkFlattenAvx2(curve, threshold, append);
        i += 2;
        continue;
      }
#endif
      inkFlatten(curve, threshold, append);
      i += 2;
    }
  }
  if (points.empty()) return true;
  // To the device, on the 64th of a pixel Qt's rasteriser takes.
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
#if defined(__SSE2__)
  {
    // A point's x and y at once, each by the same steps as inkSixtyFourth's.
    const __m128d scale2 = _mm_setr_pd(sx, sy), shift2 = _mm_setr_pd(dx, dy), sign = _mm_set1_pd(-0.0);
    const __m128d far = _mm_set1_pd(kInkFar), sixtyFour = _mm_set1_pd(64), half = _mm_set1_pd(0.5);
    const __m128d one = _mm_set1_pd(1), sixtyFourth = _mm_set1_pd(1.0 / 64);
    __m128d least = _mm_set1_pd(INFINITY), most = _mm_set1_pd(-INFINITY), near = _mm_cmpeq_pd(one, one);
    for (QPointF& p : points) {
      auto* at = reinterpret_cast<double*>(&p);
      const __m128d v = _mm_add_pd(_mm_mul_pd(scale2, _mm_loadu_pd(at)), shift2);
      near = _mm_and_pd(near, _mm_cmplt_pd(_mm_andnot_pd(sign, v), far));
      const __m128d scaled = _mm_add_pd(_mm_mul_pd(v, sixtyFour), half);
      const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(scaled));
      const __m128d q =
          _mm_mul_pd(_mm_sub_pd(whole, _mm_and_pd(_mm_cmpgt_pd(whole, scaled), one)), sixtyFourth);
      _mm_storeu_pd(at, q);
      least = _mm_min_pd(q, least);
      most = _mm_max_pd(q, most);
    }
    if (_mm_movemask_pd(near) != 3) return false;
    left = _mm_cvtsd_f64(least);
    top = _mm_cvtsd_f64(_mm_unpackhi_pd(least, least));
    right = _mm_cvtsd_f64(most);
    bottom = _mm_cvtsd_f64(_mm_unpackhi_pd(most, most));
  }
#else
  for (QPointF& p : points) {
    double x = sx * p.x() + dx, y = sy * p.y() + dy;
    if (!(std::abs(x) < kInkFar && std::abs(y) < kInkFar)) return false;
    p = QPointF(inkSixtyFourth(x), inkSixtyFourth(y));
    left = std::min(left, p.x());
    right = std::max(right, p.x());
    top = std::min(top, p.y());
    bottom = std::max(bottom, p.y());
  }
#endif
  QRect box = QRect(QPoint(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top))),
                    QPoint(static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)))) &
              allowed;
  if (box.isEmpty()) return true;
  // A run's edges go from the corner of all the line may paint.
  if (runs) box = runs->box;

  std::vector<InkEdge>& edges = buffers.edges;
  // Every edge is written, and a level one, which adds no area, written over by the next: a
  // branch to skip it would guess wrong as often as the outline turns.
  edges.resize(points.size());
  size_t edgeCount = 0;
  starts.push_back(static_cast<int>(points.size()));
  const double left0 = box.left(), top0 = box.top();
  for (size_t s = 0; s + 1 < starts.size(); ++s) {
    const auto first = static_cast<size_t>(starts[s]), end = static_cast<size_t>(starts[s + 1]);
    for (size_t k = first; k < end; ++k) {
      const QPointF& a = points[k];
      const QPointF& b = points[k + 1 < end ? k + 1 : first];
#if defined(__SSE2__)
      const __m128d origin = _mm_setr_pd(left0, top0);
      const __m128 from = _mm_cvtpd_ps(_mm_sub_pd(_mm_loadu_pd(reinterpret_cast<const double*>(&a)), origin));
      const __m128 to = _mm_cvtpd_ps(_mm_sub_pd(_mm_loadu_pd(reinterpret_cast<const double*>(&b)), origin));
      _mm_storeu_ps(&edges[edgeCount].x0, _mm_movelh_ps(from, to));
#else
      edges[edgeCount] = {static_cast<float>(a.x() - left0), static_cast<float>(a.y() - top0),
                          static_cast<float>(b.x() - left0), static_cast<float>(b.y() - top0)};
#endif
      edgeCount += a.y() != b.y();
    }
  }
  edges.resize(edgeCount);
  inkSteps.fetch_add(outline.size() + edgeCount, std::memory_order_relaxed);
  if (runs) {
    runs->coverage.addAll(edges.data(), edges.size(), 0, box.height(), way);
    noteInkBytes(buffers.bytes() + runs->coverage.bytes());
    return true;
  }

  const int bandRows = static_cast<int>(std::clamp<size_t>(
      kInkBandCells / (static_cast<size_t>(box.width()) + 2), 1, static_cast<size_t>(box.height())));
  thread_local InkCoverage coverage;
  coverage.reset(box.width(), bandRows);
  noteInkBytes(buffers.bytes() + coverage.bytes());
  layBands(coverage, box, bandRows, edges.data(), edges.size());
  return true;
}

}  // namespace

bool strokeInk(QPainter& painter, const QPainterPath& path, const QBrush& brush, double width) {
  return strokeInkWith(painter, path, &brush, nullptr, width);
}

bool strokeInk(QPainter& painter, const QPainterPath& path, const InkGrain& grain, double width) {
  return strokeInkWith(painter, path, nullptr, &grain, width);
}

uint64_t inkStepsTaken() { return inkSteps.load(std::memory_order_relaxed); }

size_t inkMostBytesHeld() { return inkBytesMost.load(std::memory_order_relaxed); }
void forgetInkMostBytesHeld() { inkBytesMost.store(0, std::memory_order_relaxed); }

InkRuns::InkRuns(QPainter& painter, const QBrush& brush, double width)
    : painter_(painter), brush_(brush), width_(width) {
  begin();
}

InkRuns::InkRuns(QPainter& painter, const InkGrain& grain, double width)
    : painter_(painter), grain_(grain), hasGrain_(true), width_(width) {
  begin();
}

InkRuns::~InkRuns() = default;

void InkRuns::begin() {
  state_ = std::make_unique<State>();
  if (!run(QPainterPath())) state_.reset();
}

bool InkRuns::run(const QPainterPath& path) {
  return hasGrain_ ? strokeInkWith(painter_, path, nullptr, &grain_, width_, state_.get())
                   : strokeInkWith(painter_, path, &brush_, nullptr, width_, state_.get());
}

bool InkRuns::add(const QPainterPath& run, bool joinsBefore, bool joinsAfter) {
  if (!state_) return false;
  state_->step = State::add;
  state_->openStart = joinsBefore;
  state_->openEnd = joinsAfter;
  if (!this->run(run)) return false;
  if (const InkShowing* showing = InkShowing::active(); showing && ++runs_ >= nextShown_) {
    nextShown_ = nextShown_ ? 4 * nextShown_ : InkShowing::kFirstShown;
    if (runs_ >= InkShowing::kFirstShown) showing->show(soFar());
  }
  return true;
}

QImage InkRuns::soFar() const {
  // The cells are laid over a copy of the picture, and kept for the runs still to come.
  auto* device = static_cast<QImage*>(painter_.device());
  QImage picture = device->copy();
  State laid = *state_;
  laid.step = State::lay;
  QPainter on(&picture);
  on.setRenderHints(painter_.renderHints());
  on.setWorldTransform(painter_.worldTransform());
  on.setBrushOrigin(inkBrushOrigin(painter_));
  if (hasGrain_)
    strokeInkWith(on, QPainterPath(), nullptr, &grain_, width_, &laid);
  else
    strokeInkWith(on, QPainterPath(), &brush_, nullptr, width_, &laid);
  return picture;
}

namespace {
thread_local InkShowing* innermostShowing = nullptr;
}

InkShowing::InkShowing(std::function<void(const QImage&)> show)
    : show_(std::move(show)), outer_(innermostShowing) {
  innermostShowing = this;
}

InkShowing::~InkShowing() { innermostShowing = outer_; }

InkShowing* InkShowing::active() { return innermostShowing; }

void InkRuns::lay() {
  if (!state_) return;
  state_->step = State::lay;
  run(QPainterPath());
  state_.reset();
}

bool layInkRow(InkRowWay way, uint32_t* out, const uint8_t* cover, int count, const uint32_t* texels,
               const int* under) {
  if (!inkWayRuns(way)) return false;
  if (under)
    inkLayRow(way, out, cover, count, [texels, under](int i) { return texels[under[i]]; });
  else
    inkLayRow(way, out, cover, count, [colour = texels[0]](int) { return colour; });
  return true;
}

bool inkEdgeCells(InkRowWay way, const std::vector<float>& edges, int width, int top, int rows,
                  std::vector<int32_t>& cells, std::vector<int>& reach) {
  if (!inkWayRuns(way)) return false;
  std::vector<InkEdge> pieces(edges.size() / 4);
  std::memcpy(pieces.data(), edges.data(), pieces.size() * sizeof(InkEdge));
  InkCoverage coverage;
  coverage.reset(width, rows);
  coverage.addAll(pieces.data(), pieces.size(), top, rows, way);
  const size_t count = static_cast<size_t>(width + 2) * static_cast<size_t>(rows);
  cells.assign(coverage.cells(), coverage.cells() + count);
  reach.clear();
  for (int r = 0; r < rows; ++r) {
    reach.push_back(coverage.rowFrom(r));
    reach.push_back(coverage.rowTo(r));
  }
  return true;
}

bool inkFlattened(InkRowWay way, const double (&curve)[8], double threshold, std::vector<double>& points) {
  if (!inkWayRuns(way)) return false;
  points.clear();
  const InkCurve c{curve[0], curve[1], curve[2], curve[3], curve[4], curve[5], curve[6], curve[7]};
  auto append = [&points](double x, double y) { points.insert(points.end(), {x, y}); };
#if defined(VOVA_INK_AVX2)
  if (way == InkRowWay::avx2) {
    inkFlattenAvx2(c, threshold, append);
    return true;
  }
#endif
  inkFlatten(c, threshold, append);
  return true;
}

}  // namespace canvas
