// Bitmaps of single things as they were drawn under one device transform, kept between frames:
// a full frame of thousands of things copies the unchanged ones instead of stroking them again.
// A layer is named by a hash of everything that makes its pixels (the caller's part) and of the
// painter's state (the transform, brush origin, opacity, hints and device size); a thing that
// changes gets a new name, and the old layer ages out of the budget. For the GUI thread and the
// one thread ink is drawn on while it waits: a lock guards the store.
#pragma once

#include <QPainter>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QRectF;

namespace canvas {

// The caller's part of a layer's name, hashed as it is built.
class LayerKey {
 public:
  void add(const void* bytes, size_t size) { bytes_.append(static_cast<const char*>(bytes), size); }
  void add(double value) { add(&value, sizeof value); }
  void add(int64_t value) { add(&value, sizeof value); }
  void addText(const std::string& text) {
    add(static_cast<int64_t>(text.size()));
    bytes_.append(text);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;  // hashed once, when the name is asked for
};

// While one lives on a thread, the kept layers drawn on its painter's picture wait and are laid
// on together when it is flushed or ends, split by rows over Qt's pool. Whoever paints on that
// picture by other means meanwhile flushes first.
class LayerBatch {
 public:
  explicit LayerBatch(QPainter& painter);
  ~LayerBatch();
  LayerBatch(const LayerBatch&) = delete;
  LayerBatch& operator=(const LayerBatch&) = delete;
  void flush();

 private:
  friend bool drawThroughLayer(QPainter&, const LayerKey&, const QRectF&, QPainter::CompositionMode,
                               const std::function<void(QPainter&)>&);
  struct Items;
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

// The bytes the kept layers hold, and dropping them all.
size_t keptLayerBytes();
void dropKeptLayers();

}  // namespace canvas
