// Typing a thread's label: the words so far, drawn on the thread with a caret. Return keeps them,
// Esc leaves the label as it was; a press elsewhere keeps them too.
#pragma once

#include <string>

#include "app/sheets/Sheet.h"

namespace canvas {

struct ThreadLabelGesture {
  sheets::Uuid thread;
  std::string words;
};

}  // namespace canvas
