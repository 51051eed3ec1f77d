// The IEEE total order of doubles, which every geometry sort and minimum uses so that the order of
// equal keys, signed zeros and NaNs is fixed: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
#pragma once

#include <bit>
#include <cstdint>

namespace core::geometry {

// A signed integer that orders like `d` in the total order.
inline int64_t total_order_key(double d) {
  auto bits = std::bit_cast<int64_t>(d);
  // Negative doubles order backwards as integers; flipping all but the sign bit mends that.
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

inline bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

}  // namespace core::geometry
