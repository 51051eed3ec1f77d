/*
 * Tests each alternative by its index, so the case numbers have to follow the order of types in
 * RawDiff; a movable list counts as empty only without both positions and elements.
 */
#include "engine/diffcalc/raw_diff.h"

#include <cmath>
#include <limits>

namespace yerl {

bool raw_diff_is_empty(const RawDiff& diff) {
  switch (diff.index()) {
    case 0:
      return std::get<0>(diff).empty();
    case 1:
      return std::get<1>(diff).empty();
    case 2:
      return std::get<2>(diff).empty();
    case 3:
      return std::get<3>(diff).diff.empty();
    case 4:
      return std::get<4>(diff).list.empty() && std::get<4>(diff).elements.empty();
    case 5:
      return std::fabs(std::get<5>(diff)) < std::numeric_limits<double>::epsilon();
    default:
      return true;
  }
}

}  // namespace yerl
