// What every gesture of the canvas speaks in: the pointer event, sets of picked indices and the
// lining up a dragged thing does with the things in view.
#pragma once

#include <QPointF>
#include <QRectF>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QPainter;

namespace canvas {

class CanvasModel;

using IndexSet = std::set<size_t>;

// A press, drag or release in view points (y up), with the modifiers as the canvas reads them.
struct Pointer {
  QPointF at;
  bool shift = false, option = false, command = false;
  int clickCount = 1;
  double timestamp = 0;  // seconds
};

// The frames a drag lines up with, found at its first step, and the guides its last step showed.
struct LiningUp {
  std::optional<std::pair<QRectF, std::vector<QRectF>>> frames;  // what moves, and the others
  std::vector<std::pair<QPointF, QPointF>> guides;
  // The guides in the sheet painter, a little past both ends.
  void draw(QPainter& painter, double zoom) const;
};

}  // namespace canvas
