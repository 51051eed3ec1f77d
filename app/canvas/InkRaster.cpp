#include "app/canvas/InkRaster.h"

#include <QBrush>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

// The texel under a pixel's centre, at `at` in the tile's coordinates: Qt's fetch takes 16 bits of
// fraction and a centre falling on a texel's edge goes to the texel before it.
inline int64_t inkTexel(double at) { return (static_cast<int64_t>(at * 65536) - 1) >> 16; }

struct InkCurve {
  double x1, y1, x2, y2, x3, y3, x4, y4;
};

// Flattens the cubic from its first point, appending the rest, by the same halving and the same
// flatness test as the painter's own outline, so both meet the same polygons.
template <typename Append>
void inkFlatten(const InkCurve& curve, double threshold, Append&& append) {
  InkCurve stack[10];
  int levels[10];
  stack[0] = curve;
  levels[0] = 9;
  int top = 0;
  while (top >= 0) {
    InkCurve& b = stack[top];
    double y4y1 = b.y4 - b.y1, x4x1 = b.x4 - b.x1;
    double l = std::abs(x4x1) + std::abs(y4y1), d;
    if (l > 1.) {
      d = std::abs(x4x1 * (b.y1 - b.y2) - y4y1 * (b.x1 - b.x2)) +
          std::abs(x4x1 * (b.y1 - b.y3) - y4y1 * (b.x1 - b.x3));
    } else {
      d = std::abs(b.x1 - b.x2) + std::abs(b.y1 - b.y2) + std::abs(b.x1 - b.x3) + std::abs(b.y1 - b.y3);
      l = 1.;
    }
    if (d < threshold * l || levels[top] == 0) {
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
}

// Cells hold signed area in fixed point, a whole pixel 1 << kInkOneBits: a row's running sum
// then waits on integer adds alone.
constexpr int kInkOneBits = 20;
inline int32_t inkFixed(float area) {
  const float scaled = area * static_cast<float>(1 << kInkOneBits);
  return static_cast<int32_t>(scaled < 0 ? scaled - 0.5f : scaled + 0.5f);
}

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
    const int last = static_cast<int>(std::ceil(to));
    for (int row = static_cast<int>(std::floor(from)); row < last; ++row) {
      float dy = std::min(static_cast<float>(row + 1), to) - std::max(static_cast<float>(row), from);
      float next = row + 1 >= last ? x1 - (y1 - to) * dxdy : x + dxdy * dy;
      span(row - top, x, next, dy * dir);
      x = next;
    }
  }

  // Calls lay(row, x, coverage 1 … 255) for every covered pixel of the band's rows, clearing them.
  // ahead(row, from, to) is told of the pixels a later row will lay, while this one is laid.
  template <typename Lay, typename Ahead>
  void sweep(int rows, Lay&& lay, Ahead&& ahead) {
    const size_t stride = static_cast<size_t>(width_) + 2;
    constexpr int kAhead = 2;
    for (int r = 0; r < std::min(rows, kAhead); ++r)
      ahead(r, lo_[static_cast<size_t>(r)], std::min(hi_[static_cast<size_t>(r)], width_));
    for (int r = 0; r < rows; ++r) {
      if (r + kAhead < rows)
        ahead(r + kAhead, lo_[static_cast<size_t>(r + kAhead)],
              std::min(hi_[static_cast<size_t>(r + kAhead)], width_));
      int lo = lo_[static_cast<size_t>(r)], hi = std::min(hi_[static_cast<size_t>(r)], width_);
      int32_t* a = &cells_[static_cast<size_t>(r) * stride];
      int32_t sum = 0;
      for (int x = lo; x < hi; ++x) {
        sum += a[x];
        int c = std::abs(sum) >> (kInkOneBits - 8);
        if (c > 0) lay(r, x, std::min(c, 255));
      }
      if (lo <= hi_[static_cast<size_t>(r)])
        std::fill(a + lo, a + std::min(static_cast<int>(stride), hi_[static_cast<size_t>(r)] + 2), 0);
      lo_[static_cast<size_t>(r)] = width_ + 2;
      hi_[static_cast<size_t>(r)] = 0;
    }
  }

 private:
  // The piece of an edge within one row, from x to next, `d` its signed height.
  void span(int r, float xa, float xb, float d) {
    int32_t* a = &cells_[static_cast<size_t>(r) * (static_cast<size_t>(width_) + 2)];
    int& lo = lo_[static_cast<size_t>(r)];
    int& hi = hi_[static_cast<size_t>(r)];
    float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
    const float w = static_cast<float>(width_);
    if (x0 >= w) {
      hi = width_;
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
      hi = width_;
    }
    const float x0floor = std::floor(x0);
    const int x0i = static_cast<int>(x0floor);
    const float x1ceil = std::ceil(x1);
    const int x1i = static_cast<int>(x1ceil);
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
  std::vector<int> lo_, hi_;
};

// Far coordinates are left to Qt: edges are walked in single precision, which keeps a few
// thousandths of a pixel only this near the device.
constexpr double kInkFar = 1 << 15;
// The cells a band holds at most: long lines across the device go a band at a time.
constexpr size_t kInkBandCells = size_t{1} << 18;

}  // namespace

bool strokeInk(QPainter& painter, const QPainterPath& path, const QBrush& brush, double width) {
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
  if (brush.style() == Qt::SolidPattern) {
    colour = brush.color().rgba64().premultiplied().toArgb32();
  } else if (brush.style() == Qt::TexturePattern) {
    pattern = brush.textureImage();
    tile = &pattern;
    if (tile->format() != QImage::Format_ARGB32_Premultiplied || tile->isNull()) return false;
    const QPointF origin = inkBrushOrigin(painter);
    QTransform brushToDevice =
        brush.transform() * QTransform::fromTranslate(origin.x(), origin.y()) * toDevice;
    if (brushToDevice.type() > QTransform::TxScale) return false;
    if (brushToDevice.type() > QTransform::TxTranslate &&
        painter.testRenderHint(QPainter::SmoothPixmapTransform))
      return false;
    bool invertible = false;
    fromDevice = brushToDevice.inverted(&invertible);
    if (!invertible) return false;
  } else {
    return false;
  }

  // Where paint may land, in device pixels.
  QRect allowed(0, 0, image->width(), image->height());
  if (painter.hasClipping()) {
    const QRegion region = painter.clipRegion();
    if (region.rectCount() > 1) return false;
    QRectF clip = toDevice.mapRect(painter.clipBoundingRect());
    allowed &= QRect(QPoint(qRound(clip.left()), qRound(clip.top())),
                     QPoint(qRound(clip.right()) - 1, qRound(clip.bottom()) - 1));
  }

  // The outline as the painter's stroker makes it, flattened in the painter's coordinates.
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  const QPainterPath outline = stroker.createStroke(path);
  const double threshold = 0.25 / scale;
  const double dx = toDevice.dx(), dy = toDevice.dy();
  thread_local std::vector<QPointF> points;
  thread_local std::vector<int> starts;
  points.clear();
  starts.clear();
  const int count = outline.elementCount();
  for (int i = 0; i < count; ++i) {
    const QPainterPath::Element& e = outline.elementAt(i);
    if (e.isMoveTo()) {
      if (i == count - 1) break;
      starts.push_back(static_cast<int>(points.size()));
      points.emplace_back(e.x, e.y);
    } else if (e.isLineTo()) {
      points.emplace_back(e.x, e.y);
    } else if (e.isCurveTo() && i + 2 < count && !points.empty()) {
      const QPainterPath::Element &c2 = outline.elementAt(i + 1), &end = outline.elementAt(i + 2);
      const QPointF& from = points.back();
      inkFlatten({from.x(), from.y(), e.x, e.y, c2.x, c2.y, end.x, end.y}, threshold,
                 [](double x, double y) { points.emplace_back(x, y); });
      i += 2;
    }
  }
  if (points.empty()) return true;
  // To the device, on the 64th of a pixel Qt's rasteriser takes.
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (QPointF& p : points) {
    double x = sx * p.x() + dx, y = sy * p.y() + dy;
    if (!(std::abs(x) < kInkFar && std::abs(y) < kInkFar)) return false;
    p = QPointF(std::floor(x * 64 + 0.5) / 64, std::floor(y * 64 + 0.5) / 64);
    left = std::min(left, p.x());
    right = std::max(right, p.x());
    top = std::min(top, p.y());
    bottom = std::max(bottom, p.y());
  }
  const QRect box = QRect(QPoint(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top))),
                          QPoint(static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)))) &
                    allowed;
  if (box.isEmpty()) return true;

  thread_local std::vector<InkEdge> edges;
  edges.clear();
  starts.push_back(static_cast<int>(points.size()));
  for (size_t s = 0; s + 1 < starts.size(); ++s) {
    const int first = starts[s], end = starts[s + 1];
    for (int k = first; k < end; ++k) {
      const QPointF& a = points[static_cast<size_t>(k)];
      const QPointF& b = points[static_cast<size_t>(k + 1 < end ? k + 1 : first)];
      if (a.y() == b.y()) continue;
      edges.push_back({static_cast<float>(a.x() - box.left()), static_cast<float>(a.y() - box.top()),
                       static_cast<float>(b.x() - box.left()), static_cast<float>(b.y() - box.top())});
    }
  }

  const int bandRows = static_cast<int>(std::clamp<size_t>(
      kInkBandCells / (static_cast<size_t>(box.width()) + 2), 1, static_cast<size_t>(box.height())));
  thread_local InkCoverage coverage;
  coverage.reset(box.width(), bandRows);
  uchar* bits = const_cast<uchar*>(image->constBits());
  const qsizetype stride = image->bytesPerLine();
  const int tileWidth = tile ? tile->width() : 1, tileHeight = tile ? tile->height() : 1;
  const bool opaque = !tile && qAlpha(colour) == 255;
  // The tile's column under each column of the box: it turns only with x, and rows reuse it.
  thread_local std::vector<int> columns;
  if (tile) {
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
    for (const InkEdge& e : edges) coverage.add(e, band, rows);
    if (tile) {
      int rowAt = -1;
      const uint32_t* texels = nullptr;
      uint32_t* line = nullptr;
      coverage.sweep(
          rows,
          [&](int r, int x, int c) {
            const int y = box.top() + band + r;
            if (r != rowAt) {
              rowAt = r;
              line = reinterpret_cast<uint32_t*>(bits + stride * y);
              const double v = fromDevice.m22() * (y + 0.5) + fromDevice.dy();
              int ty = static_cast<int>(inkTexel(v) % tileHeight);
              if (ty < 0) ty += tileHeight;
              texels = reinterpret_cast<const uint32_t*>(tile->constScanLine(ty));
            }
            uint32_t s = texels[columns[static_cast<size_t>(x)]];
            uint32_t& d = line[box.left() + x];
            if (c == 255) {
              if (s >= 0xff000000u)
                d = s;
              else if (s != 0)
                d = s + inkByteMul(d, qAlpha(~s));
            } else {
              s = inkByteMul(s, static_cast<uint32_t>(c));
              d = s + inkByteMul(d, qAlpha(~s));
            }
          },
          ahead);
    } else {
      coverage.sweep(
          rows,
          [&](int r, int x, int c) {
            uint32_t& d = reinterpret_cast<uint32_t*>(bits + stride * (box.top() + band + r))[box.left() + x];
            if (opaque) {
              d = c == 255 ? colour : inkByteMul(colour, static_cast<uint32_t>(c)) + inkByteMul(d, 255u - c);
            } else {
              const uint32_t s = c == 255 ? colour : inkByteMul(colour, static_cast<uint32_t>(c));
              d = s + inkByteMul(d, qAlpha(~s));
            }
          },
          ahead);
    }
  }
  return true;
}

}  // namespace canvas
