// The layers panel's card: a header, then one row per layer (chevron, symbol, title), or a line
// saying the sheet is empty. Drawn in its own 260 × 380 coordinates, y down. The rows scroll under
// the header: `scroll` is how many points of them have gone up out of sight.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/geometry/Geometry.h"
#include "app/sheets/LayerRow.h"

class QPainter;

namespace shell {

inline constexpr double kLayersWidth = 260, kLayersHeight = 380;

void drawLayersPanel(const std::vector<sheets::LayerRow>& rows, QPainter& painter, double scroll = 0);
// The farthest the rows scroll: none while they all fit.
double layerScrollLimit(size_t rows);

// Where a point of the panel (y down) falls: the row and whether on its chevron.
struct LayerHit {
  size_t row = 0;
  bool chevron = false;
};
std::optional<LayerHit> layerHitAt(const std::vector<sheets::LayerRow>& rows, Point at, double scroll = 0);
// The list offset a row dropped at `at` takes: the gap nearest the point.
size_t layerDropOffset(const std::vector<sheets::LayerRow>& rows, Point at, double scroll = 0);

}  // namespace shell
