// How GoogleTest prints a point in a failing check; one definition for every test file of the layer.
#pragma once

#include <ostream>

#include "core/types.h"

namespace core {
inline void PrintTo(const Spot& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
}  // namespace core
