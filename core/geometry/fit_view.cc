#include "core/geometry/fit_view.h"

#include <algorithm>
#include <cmath>

namespace core::geometry {

ViewFit fit_view(const Frame& content, const Frame& screen, double margin, double least, double greatest) {
  double m = 1;
  if (content.w != 0 || content.h != 0)
    m = std::min(margin * screen.w / std::max(content.w, 1.0), margin * screen.h / std::max(content.h, 1.0));
  double zoom = m;
  if (!std::isnan(greatest)) zoom = std::min(zoom, greatest);
  if (!std::isnan(least)) zoom = std::max(zoom, least);
  return {zoom, screen.x + screen.w / 2 - zoom * (content.x + content.w / 2),
          screen.y + screen.h / 2 - zoom * (content.y + content.h / 2)};
}

}  // namespace core::geometry
