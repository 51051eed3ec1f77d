// The tweezers' plain press that picks things up and starts moving them.
#pragma once

#include <QPointF>

namespace canvas {

class CanvasModel;

// A press at `p` (sheet) on the picked things starts moving them; on other things it picks those
// up first (with a tick). False when nothing lies there, for the press to go on to a loop.
bool pressToMove(CanvasModel& model, QPointF p);

}  // namespace canvas
