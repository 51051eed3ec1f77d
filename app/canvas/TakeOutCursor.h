// The pin tool's cursor while ⌥ is held over a pin or a thread: a pin head with a minus beside a
// small cross whose centre is the hot spot.
#pragma once

#include <QCursor>

namespace canvas {

// 30 × 30 points at `ratio` pixels a point, hot spot (11, 11); made once for each screen scale.
const QCursor& takeOutCursor(double ratio);

}  // namespace canvas
