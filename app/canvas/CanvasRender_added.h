// Things just put on top of the sheet (a paste, a duplicate) drawn onto the current view cache,
// so the cache needs no full render for them.
#pragma once

#include <vector>

#include "app/canvas/CanvasModel.h"

namespace canvas {

// Draws the visible ones of `items`, which lie above everything else, onto the cache in depth
// order. Plain ink is shared out over the thread pool in bands of the cache.
void paintAddedOnCache(CanvasModel& model, std::vector<Item> items);

}  // namespace canvas
