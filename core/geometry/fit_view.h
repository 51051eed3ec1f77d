// The zoom and offset that show a box in the middle of a screen.
#pragma once

#include "core/types.h"

namespace core::geometry {

struct ViewFit {
  double zoom = 1;
  double x = 0;
  double y = 0;
  friend bool operator==(const ViewFit&, const ViewFit&) = default;
};

// `content` scaled by the smaller of the two size ratios times `margin` (1 when it has neither
// width nor height), kept within `least`…`greatest` (a bound that is not a number is ignored),
// and shifted so its middle sits in `screen`'s middle.
ViewFit fit_view(const Frame& content, const Frame& screen, double margin, double least, double greatest);

}  // namespace core::geometry
