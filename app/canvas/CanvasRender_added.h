// Things just put on top of the sheet (a paste, a duplicate) drawn onto the current view cache,
// so the cache needs no full render for them.
#pragma once

#include <vector>

#include "app/canvas/CanvasModel.h"

namespace canvas {

// Draws the visible ones of `items`, which lie above everything else, onto the cache in depth
// order. Plain ink is shared out over the thread pool, lines that meet kept in their order.
void paintAddedOnCache(CanvasModel& model, std::vector<Item> items);

// Draws plain ink lines, the canvas's things to be, as paintAddedOnCache draws them once they
// are its things, when it would share them out; false, drawing nothing, when any line
// is other than plain ink or the lines are not shared out.
bool paintAddedInkOnCache(CanvasModel& model, std::vector<const sheets::Stroke*> lines);

}  // namespace canvas
