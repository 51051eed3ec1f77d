// Things carried off the sheet to another application: the desktop's drag session runs until it
// ends, however it ends, and the hover leaves the pointer alone meanwhile.
#pragma once

namespace canvas {

struct DragOutGesture {};

}  // namespace canvas
