// Equality to the bit, for values that are written out as text: 0 and -0 are written apart, so
// they differ here, and a NaN equals the same NaN.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/records/stroke.h"
#include "core/types.h"

namespace core::bitwise {

inline bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
inline bool same(const std::optional<double>& a, const std::optional<double>& b) {
  return a ? b && same(*a, *b) : !b;
}
inline bool same(const Spot& a, const Spot& b) { return same(a.x, b.x) && same(a.y, b.y); }
inline bool same(const Extent& a, const Extent& b) { return same(a.w, b.w) && same(a.h, b.h); }
inline bool same(const Rgba& a, const Rgba& b) {
  return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}
// For vectors of plain doubles or of points made of them.
template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
inline bool same(const TieV1& a, const TieV1& b) {
  return a.id == b.id && a.from == b.from && a.to == b.to && same(a.a, b.a) && same(a.b, b.b) &&
         same(a.seed, b.seed) && a.head == b.head;
}
inline bool same(const std::optional<TieV1>& a, const std::optional<TieV1>& b) {
  return a ? b && same(*a, *b) : !b;
}

}  // namespace core::bitwise
