// The keys of the strokes the stencil draws. A stencil's line names the pen it is drawn with, as a
// pen's own line does, and nothing else in a sheet tells the two apart; handwriting is read from
// pen lines only, so a shape's key carries the difference: a version-8 UUID whose twelve bits after
// the version hold one tag, random in its other 110 bits. Copies of a shape keep the mark.
#pragma once

#include <array>
#include <cstdint>

#include "core/uuid.h"

namespace core::doc {

// The bits of `random` marked as a shape's key.
inline Uuid as_shape_key(const Uuid& random) {
  std::array<uint8_t, 16> b = random.bytes();
  b[6] = 0x85;
  b[7] = 0xA4;
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

// A new key for a stroke drawn as a shape.
inline Uuid shape_key() { return as_shape_key(Uuid::random()); }

inline bool is_shape_key(const Uuid& key) {
  const auto& b = key.bytes();
  return b[6] == 0x85 && b[7] == 0xA4 && (b[8] & 0xC0) == 0x80;
}

}  // namespace core::doc
