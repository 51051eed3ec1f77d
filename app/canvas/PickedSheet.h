// The picked things as a sheet of their own, for exporting or sending only them.
#pragma once

#include <optional>

#include "app/sheets/Sheet.h"

namespace canvas {

class CanvasCommands;

// The picked things as the document holds them, decoded; none when nothing is picked or the
// document cannot give them.
std::optional<sheets::Clipping> pickedClipping(CanvasCommands& canvas);
// Those things on a new sheet: a fresh id, no name, made now; none when there is no clipping.
std::optional<sheets::Sheet> pickedSheet(CanvasCommands& canvas);

}  // namespace canvas
