#include "app/paint/Primitives.h"

#include <sys/mman.h>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/paint/Handover.h"
#include "app/paint/InkRaster.h"
#include "app/threads/Handoff.h"

namespace canvas {

double widthFactor(shell::DrawingTool tool) {
  switch (tool) {
    case shell::DrawingTool::pencil:
      return 3.4;
    case shell::DrawingTool::gelPen:
      return 3.2;
    case shell::DrawingTool::highlighter:
      return 16;
    case shell::DrawingTool::sticker:
      return 96;
    default:
      return 0;
  }
}

QPainterPath smoothPath(std::span<const QPointF> points) {
  QPainterPath path;
  if (points.empty()) return path;
  // A move, three elements a curve and the closing line, held without growing.
  path.reserve(static_cast<int>(3 * points.size() + 2));
  path.moveTo(points[0]);
  for (size_t i = 0; i + 1 < points.size(); ++i) path.quadTo(points[i], (points[i] + points[i + 1]) / 2);
  // Qt drops a line to where the path already stands; a hair's length keeps the dot of one point.
  if (points.size() == 1)
    path.lineTo(points[0] + QPointF(1e-4, 0));
  else
    path.lineTo(points.back());
  return path;
}

QPainterPath smoothPathNear(std::span<const QPointF> points, const QRectF& area, double margin) {
  size_t n = points.size();
  if (n < 3) return smoothPath(points);
  // Piece k < n − 1 is the curve from the midpoint before p_k (p_0 itself for k = 0) around p_k to
  // the midpoint after it; piece n − 1 is the closing line to the last point.
  auto start = [&](size_t k) { return k == 0 ? points[0] : (points[k - 1] + points[k]) / 2; };
  auto end = [&](size_t k) { return k + 1 == n ? points[n - 1] : (points[k] + points[k + 1]) / 2; };
  QRectF grown = area.adjusted(-margin, -margin, margin, margin);
  std::vector<char> near(n);
  bool all = true;
  for (size_t k = 0; k < n; ++k) {
    QPointF a = start(k), b = end(k), c = k + 1 == n ? b : points[k];
    QRectF hull(QPointF(std::min({a.x(), b.x(), c.x()}), std::min({a.y(), b.y(), c.y()})),
                QPointF(std::max({a.x(), b.x(), c.x()}), std::max({a.y(), b.y(), c.y()})));
    // A straight piece along an axis has no area, which Qt's rectangles never meet.
    hull.adjust(-1e-9, -1e-9, 1e-9, 1e-9);
    near[k] = grown.contains(hull) ? 2 : grown.intersects(hull) ? 1 : 0;
    all = all && near[k] == 2;
  }
  if (all) return smoothPath(points);
  QPainterPath path;
  bool open = false;
  for (size_t k = 0; k < n; ++k) {
    if (!near[k]) {
      open = false;
      continue;
    }
    if (!open) path.moveTo(start(k));
    open = true;
    if (k + 1 == n)
      path.lineTo(points[n - 1]);
    else
      path.quadTo(points[k], end(k));
  }
  return path;
}

bool writesPdf(const QPainter& painter) {
  return painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Pdf;
}

namespace {

constexpr double kGrid = 16;

// Qt writes numbers past 2^32 wrongly; such paths keep their points as they are.
bool fitsGrid(const QPainterPath& path) {
  const QRectF box = path.controlPointRect();
  const double far =
      std::max({std::abs(box.left()), std::abs(box.right()), std::abs(box.top()), std::abs(box.bottom())});
  return far < 1e8 / kGrid;
}

}  // namespace

QPainterPath onGrid(const QPainterPath& path) {
  QPainterPath grid;
  grid.reserve(path.elementCount());
  grid.setFillRule(path.fillRule());
  auto on = [](const QPainterPath::Element& e) {
    return QPointF(std::round(e.x * kGrid), std::round(e.y * kGrid));
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo()) {
      grid.moveTo(on(e));
    } else if (e.isLineTo()) {
      grid.lineTo(on(e));
    } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
      grid.cubicTo(on(e), on(path.elementAt(i + 1)), on(path.elementAt(i + 2)));
      i += 2;
    }
  }
  return grid;
}

namespace {

// Qt writes a fill without a pen in page points of ten digits. On 16ths of a page point the
// digits repeat, and the page deflates faster. A brush's own transform follows, so a texture's
// grain lies where it did. False, drawing nothing, for a path too far out.
bool fillPageOnGrid(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
  // The grid is set as the world transform, which stands for the whole one only without a view's.
  if (painter.viewTransformEnabled()) return false;
  const QTransform toPage = painter.worldTransform();
  const QPainterPath onPage = toPage.map(path);
  if (!fitsGrid(onPage)) return false;
  const QTransform fromGrid = QTransform::fromScale(1 / kGrid, 1 / kGrid);
  const QTransform origin = QTransform::fromTranslate(painter.brushOrigin().x(), painter.brushOrigin().y());
  QBrush moved = brush;
  if (brush.style() != Qt::SolidPattern)
    moved.setTransform(brush.transform() * origin * toPage * fromGrid.inverted() * origin.inverted());
  // Set back rather than restored: Qt writes a restored state at once, an empty block before every
  // next drawing, and a changed transform only when something is drawn in it.
  const QTransform was = painter.worldTransform();
  painter.setWorldTransform(fromGrid);
  painter.fillPath(onGrid(onPage), moved);
  painter.setWorldTransform(was);
  return true;
}

}  // namespace

void fillOnGrid(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
  // A gradient keeps its own: only a texture's move was checked against the page.
  const bool plain = brush.style() == Qt::SolidPattern || brush.style() == Qt::TexturePattern;
  if (!writesPdf(painter) || !plain || !fillPageOnGrid(painter, path, brush)) painter.fillPath(path, brush);
}

void strokeOnGrid(QPainter& painter, const QPainterPath& path, const QPen& pen) {
  if (pen.style() == Qt::SolidLine && pen.capStyle() == Qt::RoundCap && pen.joinStyle() == Qt::RoundJoin &&
      !pen.isCosmetic() && strokeInk(painter, path, pen.brush(), pen.widthF()))
    return;
  // A textured pen is filled as its outline whatever; the outline goes on the grid.
  if (writesPdf(painter) && pen.brush().style() == Qt::TexturePattern && pen.style() == Qt::SolidLine &&
      !pen.isCosmetic() && fillPageOnGrid(painter, QPainterPathStroker(pen).createStroke(path), pen.brush()))
    return;
  // Another pen is outlined, finer the larger its coordinates: it keeps its own.
  const bool kept =
      pen.brush().style() == Qt::SolidPattern && pen.brush().isOpaque() && painter.opacity() >= 1;
  if (!writesPdf(painter) || !kept || !fitsGrid(path)) return painter.strokePath(path, pen);
  const QPainterPath grid = onGrid(path);
  QPen wide = pen;
  wide.setWidthF(pen.widthF() * kGrid);
  const QTransform was = painter.worldTransform();  // set back, as in fillPageOnGrid
  painter.scale(1 / kGrid, 1 / kGrid);
  painter.strokePath(grid, wide);
  painter.setWorldTransform(was);
}

QRect pixelsWithin(const QRectF& box, int margin, const QRect& within) {
  if (!std::isfinite(box.left()) || !std::isfinite(box.right()) || !std::isfinite(box.top()) ||
      !std::isfinite(box.bottom()) || within.isEmpty())
    return QRect();
  // A pixel past the margin beyond `within` gives the same cut as any farther one.
  const double reach = margin + 2.0;
  const double left = std::max(box.left(), within.left() - reach);
  const double right = std::min(box.right(), within.right() + 1 + reach);
  const double top = std::max(box.top(), within.top() - reach);
  const double bottom = std::min(box.bottom(), within.bottom() + 1 + reach);
  if (!(left <= right && top <= bottom)) return QRect();
  return QRectF(QPointF(left, top), QPointF(right, bottom))
             .toAlignedRect()
             .adjusted(-margin, -margin, margin, margin) &
         within;
}

QRect widgetPixels(const QRectF& frame) {
  const int largest = (1 << 24) - 1;  // Qt's largest widget
  const QPoint most(largest, largest);
  return pixelsWithin(frame, 0, QRect(-most, most));
}

std::optional<QRectF> paintableArea(const QPainter& painter) {
  const QPaintDevice* device = painter.device();
  if (!device || device->devType() != QInternal::Image) return std::nullopt;
  QTransform toDevice = painter.deviceTransform();
  bool invertible = false;
  QTransform fromDevice = toDevice.inverted(&invertible);
  if (!invertible) return std::nullopt;
  QRectF pixels(0, 0, device->width(), device->height());
  if (painter.hasClipping()) pixels &= toDevice.mapRect(painter.clipBoundingRect());
  if (pixels.isEmpty()) return QRectF();
  return fromDevice.mapRect(pixels);
}

void drawOnOneThread(QPainter& painter, const std::function<void()>& draw) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const QPaintDevice* device = painter.device();
  if (!pool || !device || device->devType() != QInternal::Image || pool->contains(QThread::currentThread())) {
    draw();
    return;
  }
  paint::Handover done;
  if (!threads::tryStart(*pool, [&] {
        draw();
        done.release();
      })) {
    draw();
    return;
  }
  done.acquire();
}

void shareWork(int count, int helpers, const std::function<void(int)>& item) {
  QThreadPool* pool = QThreadPool::globalInstance();
  if (count <= 0) return;
  if (helpers < 1 || count == 1 || !pool || pool->contains(QThread::currentThread())) {
    for (int i = 0; i < count; ++i) item(i);
    return;
  }
  // Helpers count themselves in before taking an item, so once every item is taken only those
  // that took one are waited for; one that starts later finds nothing and touches only `shared`.
  struct Shared {
    std::atomic<int> next{0}, working{0};
  };
  auto shared = std::make_shared<Shared>();
  auto work = [shared, count, &item] {
    for (int i; (i = shared->next.fetch_add(1)) < count;) item(i);
  };
  for (int h = 0; h < std::min(helpers, count - 1); ++h)
    if (!threads::tryStart(*pool, [shared, work] {
          shared->working.fetch_add(1);
          work();
          if (shared->working.fetch_sub(1) == 1) shared->working.notify_all();
        }))
      break;
  work();
  for (int w; (w = shared->working.load()) != 0;) shared->working.wait(w);
}

namespace {

// The published SplitMix64 generator; unit() takes the top 53 bits.
struct SplitMix64 {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// A colour's part as the tiles take it: a sheet may hold any number there, and a byte is only
// made from 0 … 255 (NaN as none).
double unitPart(double v) { return v >= 0 ? std::min(v, 1.0) : 0.0; }

template <typename Coverage>
QImage tile(uint64_t seed, double r, double g, double b, double a, Coverage coverage) {
  r = unitPart(r), g = unitPart(g), b = unitPart(b), a = unitPart(a);
  QImage image(48, 48, QImage::Format_RGBA8888_Premultiplied);
  SplitMix64 random{seed};
  for (int y = 0; y < 48; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < 48; ++x) {
      double f = coverage(random) * a;
      row[4 * x + 0] = static_cast<uchar>(r * f * 255);
      row[4 * x + 1] = static_cast<uchar>(g * f * 255);
      row[4 * x + 2] = static_cast<uchar>(b * f * 255);
      row[4 * x + 3] = static_cast<uchar>(f * 255);
    }
  }
  return image;
}

}  // namespace

namespace {

double grainCoverage(SplitMix64& random) {
  double u = random.unit();
  return u < 0.18 ? 0.12 : 0.55 + 0.45 * random.unit();
}

}  // namespace

QImage grainTile(uint64_t seed, double r, double g, double b, double a) {
  return tile(seed, r, g, b, a, grainCoverage);
}

QImage paperNoise(uint64_t seed, double r, double g, double b, double a) {
  return tile(seed, r, g, b, a, [](SplitMix64& random) { return 0.05 * random.unit(); });
}

namespace {

constexpr int kTileSide = 48;
constexpr size_t kTilePixels = kTileSide * kTileSide;

// The pencil's grain covers the same texels whatever the colour: its random draws are made once.
const std::array<double, kTilePixels>& pencilCoverage() {
  static const std::array<double, kTilePixels> coverage = [] {
    std::array<double, kTilePixels> made{};
    SplitMix64 random{7};
    for (double& c : made) c = grainCoverage(random);
    return made;
  }();
  return coverage;
}

// grainTile(7, r, g, b, a)'s pixels, written as premultiplied ARGB words (the form the painter
// fills from) into `pixels`.
void writePencilTile(const PencilColour& colour, uint32_t* pixels) {
  const double r = unitPart(std::get<0>(colour)), g = unitPart(std::get<1>(colour)),
               b = unitPart(std::get<2>(colour)), a = unitPart(std::get<3>(colour));
  const std::array<double, kTilePixels>& coverage = pencilCoverage();
  for (size_t i = 0; i < kTilePixels; ++i) pixels[i] = grainTexel(coverage[i], r, g, b, a);
}

// Tiles made together share one block of memory, freed with the last of them: thousands of
// small images each asked of the heap cost a pool thread's arena more than filling them, and each
// page's first touch is a fault that large pages spare but for one in 512.
class TileBlock {
 public:
  // Room for `tiles` tiles, freed once `users` releases are in: the images made of it, and
  // whoever still carves from it.
  TileBlock(size_t tiles, size_t users) : users_(users) {
    const size_t bytes = tiles * kTilePixels * sizeof(uint32_t);
    constexpr size_t kLargePage = size_t{2} << 20;
    if (bytes >= kLargePage) {
      void* memory = nullptr;
      if (posix_memalign(&memory, kLargePage, bytes) == 0) pixels_ = static_cast<uint32_t*>(memory);
#ifdef MADV_HUGEPAGE
      if (pixels_) madvise(pixels_, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
    }
    if (!pixels_) pixels_ = static_cast<uint32_t*>(std::malloc(bytes));
    if (!pixels_) throw std::bad_alloc();
  }
  ~TileBlock() { std::free(pixels_); }
  TileBlock(const TileBlock&) = delete;
  TileBlock& operator=(const TileBlock&) = delete;

  uint32_t* tile(size_t index) { return pixels_ + index * kTilePixels; }

  // One more image of it to be made; one who carved from it giving it up.
  void addUser() { users_.fetch_add(1, std::memory_order_relaxed); }
  void dropUser() { release(this); }

  // An image of tile `index`, read-only: written to, it becomes a copy of its own.
  QImage image(size_t index) {
    return QImage(reinterpret_cast<const uchar*>(tile(index)), kTileSide, kTileSide, kTileSide * 4,
                  QImage::Format_ARGB32_Premultiplied, release, this);
  }

 private:
  static void release(void* block) {
    auto* self = static_cast<TileBlock*>(block);
    if (self->users_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete self;
  }

  std::atomic<size_t> users_;  // tiles not yet released
  uint32_t* pixels_ = nullptr;
};

// The pencil brushes by colour, looked up by the colour's bits: lines of thousands of colours
// each ask for theirs while drawing. Zeros of either sign are one colour, as they compare equal.
// At most kMostPencilBrushes are kept: a sheet may hold any number of colours, so the brush used
// longest ago makes room, and is made again when asked for.
class PencilBrushes {
 public:
  // The brush, marked as just used; none when it is not kept. Under the lock, shared or not.
  std::optional<QBrush> find(const PencilColour& colour) const {
    auto found = brushes_.find(keyOf(colour));
    if (found == brushes_.end()) return std::nullopt;
    found->second.used.store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return found->second.brush;
  }
  bool has(const PencilColour& colour) const { return brushes_.contains(keyOf(colour)); }

  // `colour` must not be in the table yet. Under the lock, not shared.
  QBrush add(const PencilColour& colour, QBrush brush) {
    if (brushes_.size() >= kMostPencilBrushes) {
      auto oldest = std::min_element(brushes_.begin(), brushes_.end(), [](const auto& x, const auto& y) {
        return x.second.used.load(std::memory_order_relaxed) < y.second.used.load(std::memory_order_relaxed);
      });
      brushes_.erase(oldest);
    }
    Entry& entry = brushes_.try_emplace(keyOf(colour)).first->second;
    entry.brush = std::move(brush);
    entry.used.store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return entry.brush;
  }
  size_t size() const { return brushes_.size(); }

 private:
  using Key = std::array<uint64_t, 4>;
  struct Hash {
    size_t operator()(const Key& key) const {
      // Each part stirred in with SplitMix64's finish, so that colours differing only in their
      // exponents, or in bits a multiplication carries away from the low ones, still spread.
      uint64_t h = 0;
      for (uint64_t part : key) {
        h = (h ^ part) + 0x9e3779b97f4a7c15ULL;
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
        h ^= h >> 31;
      }
      return static_cast<size_t>(h);
    }
  };

  static Key keyOf(const PencilColour& colour) {
    const auto& [r, g, b, a] = colour;
    return {std::bit_cast<uint64_t>(r + 0.0), std::bit_cast<uint64_t>(g + 0.0),
            std::bit_cast<uint64_t>(b + 0.0), std::bit_cast<uint64_t>(a + 0.0)};
  }

  struct Entry {
    QBrush brush;
    mutable std::atomic<uint64_t> used{0};  // the clock's reading when last asked for
  };
  mutable std::atomic<uint64_t> clock_{0};
  std::unordered_map<Key, Entry, Hash> brushes_;
};

std::map<PencilColour, QImage>& pencilGrains() {
  static std::map<PencilColour, QImage> table;
  return table;
}
PencilBrushes& pencilBrushes() {
  static PencilBrushes table;
  return table;
}
// Lines mostly lay their grain without a brush; the few that Qt lays ask for it from whichever
// thread draws them.
std::shared_mutex& pencilBrushesLock() {
  static std::shared_mutex lock;
  return lock;
}

}  // namespace

const QImage& pencilGrain(double r, double g, double b, double a) {
  auto& table = pencilGrains();
  auto key = std::make_tuple(r, g, b, a);
  auto found = table.find(key);
  if (found == table.end()) found = table.emplace(key, grainTile(7, r, g, b, a)).first;
  return found->second;
}

void makePencilBrushes(std::vector<PencilColour> colours) {
  auto& brushes = pencilBrushes();
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  {
    std::shared_lock reading(pencilBrushesLock());
    std::erase_if(colours, [&](const PencilColour& c) { return brushes.has(c); });
  }
  // No more than the table keeps: the others are made as they are asked for.
  if (colours.size() > kMostPencilBrushes) colours.resize(kMostPencilBrushes);
  if (colours.empty()) return;
  auto* block = new TileBlock(colours.size(), colours.size());  // deletes itself with its last image
  // The table changes after, under its lock: meanwhile the helpers only write their own tiles.
  std::vector<QBrush> made(colours.size());
  constexpr size_t kPart = 16;
  const int parts = static_cast<int>((colours.size() + kPart - 1) / kPart);
  shareWork(parts, std::min(parts - 1, 7), [&](int part) {
    for (size_t i = part * kPart; i < std::min(colours.size(), (part + 1) * kPart); ++i) {
      writePencilTile(colours[i], block->tile(i));
      made[i] = patternBrush(block->image(i));
    }
  });
  std::lock_guard writing(pencilBrushesLock());
  for (size_t i = 0; i < colours.size(); ++i)
    if (!brushes.has(colours[i])) brushes.add(colours[i], std::move(made[i]));
}

size_t keptPencilBrushes() {
  std::shared_lock reading(pencilBrushesLock());
  return pencilBrushes().size();
}

InkGrain pencilInk(double r, double g, double b, double a) {
  InkGrain grain;
  grain.coverage = pencilCoverage().data();
  grain.side = kTileSide;
  grain.r = unitPart(r), grain.g = unitPart(g), grain.b = unitPart(b), grain.a = unitPart(a);
  grain.transform = QTransform::fromScale(0.5, 0.5);  // as patternBrush's
  return grain;
}

QBrush patternBrush(const QImage& tile) {
  // The painter fills from premultiplied ARGB; a tile in another form is converted at every use.
  QBrush brush(tile.format() == QImage::Format_ARGB32_Premultiplied
                   ? tile
                   : tile.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  brush.setTransform(QTransform::fromScale(0.5, 0.5));
  return brush;
}

QBrush pencilBrush(double r, double g, double b, double a) {
  auto& brushes = pencilBrushes();
  const PencilColour colour(r, g, b, a);
  {
    std::shared_lock reading(pencilBrushesLock());
    if (auto found = brushes.find(colour)) return *found;
  }
  std::lock_guard writing(pencilBrushesLock());
  if (auto found = brushes.find(colour)) return *found;
  // A sheet of many colours drawn the first time asks here for each: an image of its own apiece
  // took the heap's fresh pages one fault at a time. Tiles are carved from blocks instead, the
  // block at hand kept until it is full, each twice the last up to a large page's worth.
  constexpr size_t kMostCarved = (size_t{2} << 20) / (kTilePixels * sizeof(uint32_t)) + 1;
  static TileBlock* carving = nullptr;
  static size_t room = 0, carved = 0;
  if (carved == room) {
    if (carving) carving->dropUser();
    room = std::min(kMostCarved, std::max<size_t>(16, 2 * room));
    carving = new TileBlock(room, 1);
    carved = 0;
  }
  carving->addUser();
  writePencilTile(colour, carving->tile(carved));
  return brushes.add(colour, patternBrush(carving->image(carved++)));
}

QColor paperColor() { return QColor::fromRgbF(0.96f, 0.93f, 0.85f, 1.0f); }

const QImage& paperTexture() {
  static const QImage texture = paperNoise(3, 0.45, 0.33, 0.2, 1);
  return texture;
}

std::optional<QImage> makeBitmap(double width, double height, double scale) {
  double w = width * scale, h = height * scale;
  if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > INT_MAX || h > INT_MAX)
    return std::nullopt;
  // Far-apart things copied together would ask for gigabytes.
  if (w * h > 64e6) return std::nullopt;
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  return image;
}

QColor blend(const QColor& colour, double fraction, const QColor& toward) {
  auto mix = [fraction](float a, float b) { return static_cast<float>(a * (1 - fraction) + b * fraction); };
  return QColor::fromRgbF(mix(colour.redF(), toward.redF()), mix(colour.greenF(), toward.greenF()),
                          mix(colour.blueF(), toward.blueF()), mix(colour.alphaF(), toward.alphaF()));
}

namespace {

// One box blur pass along rows or columns of an 8-bit mask.
void boxBlur(QImage& mask, int radius, bool rows) {
  if (radius < 1) return;
  int w = mask.width(), h = mask.height();
  int lines = rows ? h : w, length = rows ? w : h;
  std::vector<int> line(static_cast<size_t>(length));
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> uchar& { return rows ? mask.scanLine(l)[i] : mask.scanLine(i)[l]; };
    for (int i = 0; i < length; ++i) line[static_cast<size_t>(i)] = at(i);
    int sum = 0, span = 2 * radius + 1;
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? line[static_cast<size_t>(i)] : 0;
    for (int i = 0; i < length; ++i) {
      at(i) = static_cast<uchar>(sum / span);
      int out = i - radius, in = i + radius + 1;
      if (out >= 0) sum -= line[static_cast<size_t>(out)];
      if (in < length) sum += line[static_cast<size_t>(in)];
    }
  }
}

struct ShadowMask {
  QImage image;    // the shadow colour over the blurred coverage
  QPoint topLeft;  // in device pixels, for the shape at its cached place
};

// Masks are cached by the shape's device outline relative to its whole-pixel corner, so a thing
// moved by whole pixels, or drawn again, reuses its mask.
QHash<QByteArray, ShadowMask>& masks() {
  static QHash<QByteArray, ShadowMask> cache;
  return cache;
}

}  // namespace

void paintShadow(QPainter& painter, const QPainterPath& path, QPointF offset, double blur,
                 const QColor& shadow) {
  if (path.isEmpty() || shadow.alpha() == 0) return;
  double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  QPainterPath device = painter.deviceTransform().map(path);
  QRectF box = device.boundingRect();
  if (!box.isValid() || box.width() > 8192 || box.height() > 8192) return;
  // A PDF places a picture anywhere: there the mask stands on the shape's own corner, so the same
  // shape anywhere is one mask, which the PDF holds once.
  QPointF corner =
      writesPdf(painter) ? box.topLeft() : QPointF(std::floor(box.left()), std::floor(box.top()));
  device.translate(-corner);
  double blurPixels = blur * dpr;
  int margin = static_cast<int>(std::ceil(blurPixels)) + 2;
  QByteArray key;
  key.reserve(device.elementCount() * 8 + 24);
  auto put = [&key](double v) {
    int32_t q = static_cast<int32_t>(std::lround(v * 4));
    key.append(reinterpret_cast<const char*>(&q), sizeof q);
  };
  for (int i = 0; i < device.elementCount(); ++i) {
    const auto& e = device.elementAt(i);
    put(e.x);
    put(e.y);
    key.append(static_cast<char>(e.type));
  }
  put(blurPixels);
  put(dpr);
  QRgb colour = shadow.rgba();
  key.append(reinterpret_cast<const char*>(&colour), sizeof colour);
  auto& cache = masks();
  auto found = cache.find(key);
  if (found == cache.end()) {
    if (cache.size() > 500) cache.clear();
    QSize size(static_cast<int>(std::ceil(box.right() - corner.x())) + 2 * margin,
               static_cast<int>(std::ceil(box.bottom() - corner.y())) + 2 * margin);
    QImage coverage(size, QImage::Format_Alpha8);
    coverage.fill(0);
    {
      QPainter p(&coverage);
      p.setRenderHint(QPainter::Antialiasing);
      p.translate(margin, margin);
      p.fillPath(device, Qt::black);
    }
    // Three box passes come close to the gaussian a blur radius stands for (sigma half the radius).
    int radius = static_cast<int>(std::lround(blurPixels / 2));
    for (int pass = 0; pass < 3; ++pass) {
      boxBlur(coverage, radius, true);
      boxBlur(coverage, radius, false);
    }
    QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(shadow);
    {
      QPainter p(&tinted);
      p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      p.drawImage(0, 0, coverage);
    }
    tinted.setDevicePixelRatio(dpr);
    found = cache.insert(key, ShadowMask{tinted, QPoint(-margin, -margin)});
  }
  const QImage& image = found->image;
  QPointF at = corner + QPointF(found->topLeft) + QPointF(offset.x() * dpr, -offset.y() * dpr);
  painter.save();
  painter.resetTransform();
  painter.drawImage(at / dpr, image);
  painter.restore();
}

void fillWithShadow(QPainter& painter, const QPainterPath& path, const QBrush& fill, QPointF offset,
                    double blur, const QColor& shadow) {
  paintShadow(painter, path, offset, blur, shadow);
  fillOnGrid(painter, path, fill);
}

}  // namespace canvas
