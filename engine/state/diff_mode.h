// How a container state moves between two versions; map, movable-list and tree states apply a
// diff differently by mode.
#pragma once

#include <cstdint>

namespace yerl {

// Declaration order is the stored byte.
enum class DiffMode : uint8_t { Checkout, Import, ImportGreaterUpdates, Linear };

}  // namespace yerl
