// Where things added with no place of their own go: a cascade from one anchor, each position 28
// points right of and 28 below the one before, passing over every position a thing of the sheet
// already has its middle on, so nothing added lands exactly on what is there. The middles are
// kept in a grid of cells one step wide: a position is checked in constant time, and handing out
// n spots on a sheet of m things costs about n + m.
#pragma once

#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace canvas {

class LandingSpots {
 public:
  static constexpr double kStep = 28;

  // Takes the middles of `boxes`; null boxes and boxes beyond finite numbers are left out.
  explicit LandingSpots(const std::vector<QRectF>& boxes);

  // The next `count` positions of the cascade from `anchor` on which no middle lies (within half a
  // step either way); each one handed out counts as taken from then on.
  std::vector<QPointF> take(QPointF anchor, size_t count);
  // Whether a middle lies within half a step of `spot` on both axes.
  bool taken(QPointF spot) const;

 private:
  void add(QPointF middle);
  std::unordered_map<uint64_t, std::vector<QPointF>> cells_;  // the middles, by the cell they lie in
};

}  // namespace canvas
