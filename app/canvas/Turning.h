// Turning and resizing picked things through the core: the picked strokes and pictures go to the
// core as a clip, and what comes back takes their places. Main thread.
#pragma once

#include <QPointF>
#include <vector>

#include "app/sheets/Sheet.h"

namespace canvas::Turning {

// Scales the picked things (in the sheet's order) by `scale` and turns them by `angle` radians
// counter-clockwise about `about`, in y-up sheet points, in place; words, notes and areas stay
// upright and turn about their middle. False, with nothing changed, when the clip does not cross
// or comes back otherwise than it went.
bool turn(std::vector<sheets::Stroke>& strokes, std::vector<sheets::SheetImage>& images, double scale,
          double angle, QPointF about);

}  // namespace canvas::Turning
