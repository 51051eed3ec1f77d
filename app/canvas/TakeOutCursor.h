// The pin tool's cursor while ⌥ is held over a pin or a thread: a pin head with a minus beside a
// small cross whose centre is the hot spot.
#pragma once

#include <QCursor>
#include <QImage>

namespace canvas {

// 30 × 30 points drawn at two pixels a point, y down as images are.
QImage takeOutPicture();
// Made once; hot spot (11, 11).
const QCursor& takeOutCursor();

}  // namespace canvas
