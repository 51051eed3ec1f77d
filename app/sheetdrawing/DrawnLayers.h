// Bitmaps of single things as they were drawn under one device transform, kept between frames:
// a full frame of thousands of things copies the unchanged ones instead of stroking them again.
// A layer is named by a hash of everything that makes its pixels (the caller's part) and of the
// painter's state (the transform, brush origin, opacity, hints and device size); a thing that
// changes gets a new name, and the old layer ages out of the budget. For the GUI thread and the
// pool threads it waits for (ink drawn on one, lookups split over several): a lock guards the
// store.
#pragma once

#include <QPainter>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/sheets/StrokePoints.h"

class QRectF;

namespace canvas {

// The caller's part of a layer's name, hashed as it is built.
class LayerKey {
 public:
  void add(const void* bytes, size_t size) { bytes_.append(static_cast<const char*>(bytes), size); }
  void add(double value) { add(&value, sizeof value); }
  void add(int64_t value) { add(&value, sizeof value); }
  // The points' bytes; a line of more than kWholePoints, by a 128-bit digest of them instead, so
  // that its name is not a copy of millions of points made at every look-up.
  static constexpr size_t kWholePoints = 4096;
  void add(const sheets::StrokePoints& points);
  void addText(const std::string& text) {
    add(static_cast<int64_t>(text.size()));
    bytes_.append(text);
  }
  // Room for `size` bytes more, so a long key is copied in once.
  void reserve(size_t size) { bytes_.reserve(bytes_.size() + size); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;  // hashed once, when the name is asked for
};

// The painter's state that names its layers, taken on the painter's thread so that layers can be
// looked up for it on others while it waits. Its fields are the layer store's.
struct LayerState {
  explicit LayerState(QPainter& painter);
  bool operator==(const LayerState& other) const;

  bool takesLayers = false;  // a raster picture, no clip, source-over, no projection
  QTransform toDevice;
  QSize deviceSize;
  QPointF origin;  // the brush origin, unrounded
  double opacity = 1, ratio = 1;
  int64_t hints = 0;
};

// A layer to look up: what drawThroughLayer would be given for it; none when there is nothing
// to look up.
struct LayerQuery {
  const LayerKey* key = nullptr;
  QRectF bounds;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
};

// A kept layer looked up ahead of laying it: whether it is kept, and where it goes.
class FoundLayer {
 private:
  friend void findKeptLayers(const LayerState&, std::span<const LayerQuery>, std::span<FoundLayer>);
  friend bool layFoundLayer(QPainter&, const FoundLayer&);
  enum class State { missing, offDevice, found };
  State state_ = State::missing;
  std::shared_ptr<const void> layer_;  // the store's bitmap
  QRect area_;                         // device pixels
  double ratio_ = 1;
  QPainter::CompositionMode mode_ = QPainter::CompositionMode_SourceOver;
};

// found[i] is the layer drawThroughLayer would copy for queries[i] under `painter`, when one is
// kept; missing when none is or the painter takes none. Safe on any thread.
void findKeptLayers(const LayerState& painter, std::span<const LayerQuery> queries,
                    std::span<FoundLayer> found);
// Lays a found layer as drawThroughLayer would, on a painter in the state it was found for;
// false, drawing nothing, when it was missing.
bool layFoundLayer(QPainter& painter, const FoundLayer& found);

// How layKeptLayer went: laid (or wholly off the device), no layer kept under that name, or a
// painter that takes no kept layers (see drawThroughLayer).
enum class LaidFromKept { laid, missing, refused };

// While one lives on a thread, the kept layers drawn on its painter's picture wait and are laid
// on together when it is flushed or ends, split by rows over Qt's pool. Whoever paints on that
// picture by other means meanwhile flushes first (see Aside).
class LayerBatch {
 public:
  explicit LayerBatch(QPainter& painter);
  ~LayerBatch();
  LayerBatch(const LayerBatch&) = delete;
  LayerBatch& operator=(const LayerBatch&) = delete;
  // Lays what waits, and paints what was given to paintDirect among it, on a thread of Qt's pool
  // with others of it helping.
  void flush();
  // Paints `paint` onto the picture after the layers that wait now and before those that follow,
  // where they meet `area` (device pixels), which holds all it paints. It runs later, on the
  // thread that flushes, with no batch living there; at once when the picture takes no batch.
  // `key`, when given, names everything its pixels come from besides the painter's state and
  // the pixels under it (as a layer's key does): where it would paint over the same pixels as in
  // a recent frame, the pixels made then are copied and it does not run.
  void paintDirect(const QRect& area, const std::function<void()>& paint, const LayerKey* key = nullptr);

  // The batch living on this thread; none when none does.
  static LayerBatch* active();

  // While one lives, the layers drawn on this thread go to `batch` (none: are laid at once),
  // which another thread made and which waits for this one meanwhile.
  class Lent {
   public:
    explicit Lent(LayerBatch* batch);
    ~Lent();
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

   private:
    LayerBatch* held_;  // the thread's own batch, back when this ends
  };

  // While one lives, this thread's batch is flushed and set aside: the layers drawn meanwhile are
  // laid at once, in order with what is painted directly.
  class Aside {
   public:
    Aside();
    ~Aside();
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

   private:
    LayerBatch* held_;  // the batch set aside
  };

  struct Items;  // what waits; the layer store's own

 private:
  friend bool drawThroughLayer(QPainter&, const LayerKey&, const QRectF&, QPainter::CompositionMode,
                               const std::function<void(QPainter&)>&);
  friend bool layFoundLayer(QPainter&, const FoundLayer&);
  friend LaidFromKept layKeptLayer(QPainter&, const LayerKey&, const QRectF&, QPainter::CompositionMode);
  std::unique_ptr<Items> items_;  // none when the painter's picture takes no batch
  LayerBatch* outer_;
};

// Draws `paint` into `painter` through the kept layer named by `key`, painting the layer first
// when it is missing. `bounds` (in the painter's coordinates) holds all that `paint` draws;
// `mode` is how the layer goes onto the device (a multiplying ink multiplies, the rest lie over).
// Answers false, drawing nothing, when a layer would not give the same pixels or would not pay:
// not a raster image, a clip set, a mode other than source-over, or a layer too large.
bool drawThroughLayer(QPainter& painter, const LayerKey& key, const QRectF& bounds,
                      QPainter::CompositionMode mode, const std::function<void(QPainter&)>& paint);

// As drawThroughLayer, but only from a layer already kept: draws nothing unless it answers laid.
// For a thread whose own painting is slow (see drawOnOneThread), to find whether it must hand
// the drawing to another.
LaidFromKept layKeptLayer(QPainter& painter, const LayerKey& key, const QRectF& bounds,
                          QPainter::CompositionMode mode);

// Whether layers are blended eight pixels at a time, where the processor can; the earlier setting.
// For tests, so both blends are checked on one machine.
bool useWideBlends(bool on);

// The bytes the kept layers hold, and dropping them all.
size_t keptLayerBytes();
void dropKeptLayers();

}  // namespace canvas
