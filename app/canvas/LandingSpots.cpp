#include "app/canvas/LandingSpots.h"

#include <algorithm>
#include <cmath>

namespace canvas {

namespace {

constexpr double kHalf = LandingSpots::kStep / 2;
// Cells beyond this many steps from the origin are folded onto the edge: far-out middles share a
// cell, which stays correct, only slower.
constexpr double kFarthest = 1e9;

int64_t cellOf(double v) {
  return static_cast<int64_t>(std::floor(std::clamp(v / LandingSpots::kStep, -kFarthest, kFarthest)));
}

uint64_t keyOf(int64_t column, int64_t row) {
  return (static_cast<uint64_t>(column) << 32) ^ static_cast<uint32_t>(row);
}

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

}  // namespace

LandingSpots::LandingSpots(const std::vector<QRectF>& boxes) {
  cells_.reserve(boxes.size());
  for (const QRectF& box : boxes)
    if (!box.isNull()) add(box.center());
}

void LandingSpots::add(QPointF middle) {
  if (finite(middle)) cells_[keyOf(cellOf(middle.x()), cellOf(middle.y()))].push_back(middle);
}

bool LandingSpots::taken(QPointF spot) const {
  if (!finite(spot)) return false;
  // The square of half a step round the spot meets at most two cells across and two down.
  for (int64_t column = cellOf(spot.x() - kHalf); column <= cellOf(spot.x() + kHalf); ++column)
    for (int64_t row = cellOf(spot.y() - kHalf); row <= cellOf(spot.y() + kHalf); ++row) {
      auto found = cells_.find(keyOf(column, row));
      if (found == cells_.end()) continue;
      for (QPointF m : found->second)
        if (std::abs(m.x() - spot.x()) < kHalf && std::abs(m.y() - spot.y()) < kHalf) return true;
    }
  return false;
}

std::vector<QPointF> LandingSpots::take(QPointF anchor, size_t count) {
  std::vector<QPointF> spots;
  spots.reserve(count);
  // A middle lies near one position of the cascade at most, so no more are passed over than
  // there are middles.
  for (size_t n = 0; spots.size() < count; ++n) {
    QPointF spot = anchor + QPointF(kStep * double(n), -kStep * double(n));
    if (taken(spot)) continue;
    spots.push_back(spot);
    add(spot);
  }
  return spots;
}

}  // namespace canvas
