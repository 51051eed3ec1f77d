// Picking letters of the words being typed by dragging over them; the typing keeps the selection.
#pragma once

namespace canvas {

struct LetterSelectGesture {};

}  // namespace canvas
