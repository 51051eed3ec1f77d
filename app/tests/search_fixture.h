// What the search tests put on sheets.
#pragma once

#include <string>

#include "app/sheets/Sheet.h"

namespace searchtest {

// A butter-yellow sticky note holding `text`.
inline sheets::Stroke note(const std::string& text) {
  sheets::Stroke s;
  s.tool = sheets::DrawingTool::pencil;
  s.points = {{40, 40}};
  s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
  s.text = text;
  s.key = core::Uuid::random();
  return s;
}

}  // namespace searchtest
