#include "core/geometry/fit_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::geometry {

ViewFit fit_view(const Frame& content, const Frame& screen, double margin, double least, double greatest) {
  // A box whose sums passed what a double holds (inf or NaN sizes, from a sheet another program
  // wrote) is taken as the largest there is, around the origin when its middle is lost too.
  auto size = [](double v) { return std::isfinite(v) ? v : std::numeric_limits<double>::max(); };
  const double w = size(content.w), h = size(content.h);
  double m = 1;
  if (w != 0 || h != 0)
    m = std::min(margin * screen.w / std::max(w, 1.0), margin * screen.h / std::max(h, 1.0));
  double zoom = m;
  if (!std::isnan(greatest)) zoom = std::min(zoom, greatest);
  if (!std::isnan(least)) zoom = std::max(zoom, least);
  auto middle = [](double at, double across) {
    const double mid = at + across / 2;
    return std::isfinite(mid) ? mid : 0.0;
  };
  return {zoom, screen.x + screen.w / 2 - zoom * middle(content.x, w),
          screen.y + screen.h / 2 - zoom * middle(content.y, h)};
}

}  // namespace core::geometry
