// How a container state moves between two versions; map, movable-list and tree states apply a
// diff differently by mode.
#pragma once

#include <cstdint>

namespace yerl {

// Declaration order is the stored byte.
enum class DiffMode : uint8_t { Checkout = 0, Import = 1, ImportGreaterUpdates = 2, Linear = 3 };
const char* diff_mode_name(DiffMode mode);
// Modes that move forward along one history, so a diff may be applied as it comes.
inline bool linear(DiffMode mode) {
  return mode == DiffMode::ImportGreaterUpdates || mode == DiffMode::Linear;
}

}  // namespace yerl
