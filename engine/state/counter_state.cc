#include "engine/state/counter_state.h"

#include <algorithm>

namespace yerl {

double CounterDiffCalculator::calculate_diff(const VersionVector& from, const VersionVector& to) const {
  double total = 0;
  // Subtractions first, each increment on its own, so equal inputs give the same rounding.
  for (const auto& [peer, end] : from) {
    const Counter start = std::max<Counter>(0, to.get(peer));
    if (end <= start) continue;
    for (auto it = ops_.lower_bound(ID(peer, start)); it != ops_.end() && it->first < ID(peer, end); ++it) {
      total -= it->second;
    }
  }
  for (const auto& [peer, end] : to) {
    const Counter start = std::max<Counter>(0, from.get(peer));
    if (end <= start) continue;
    for (auto it = ops_.lower_bound(ID(peer, start)); it != ops_.end() && it->first < ID(peer, end); ++it) {
      total += it->second;
    }
  }
  return total;
}

}  // namespace yerl
