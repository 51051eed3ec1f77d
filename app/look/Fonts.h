// Fonts for drawing at a device: sizes are points, one pixel at scale 1.
#pragma once

#include <QFont>

#include "app/typefaces/FontFaces.h"

class QPaintDevice;

namespace look {

// `face` at `size` points on `device` (its logical DPI turns points into a point size); a weight
// heavier than the face has takes its Bold.
QFont fontFor(Face face, double size, QFont::Weight weight, const QPaintDevice* device);
// The system face, DejaVu Sans.
QFont systemFont(double size, QFont::Weight weight, const QPaintDevice* device);

}  // namespace look
