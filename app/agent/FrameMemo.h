// The boxes of the things of the sheet on screen, as canvas::bounds measures them, each measured
// again only when what its box depends on changed: an agent's stream of edits lists the whole
// sheet at every edit, and laying out every note's words again made each edit cost more than the
// one before.
#pragma once

#include <QRectF>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/sheets/Sheet.h"
#include "core/types.h"

namespace agent {

class FrameMemo {
 public:
  // canvas::bounds of the stroke; strokes with words are measured once for what they hold.
  std::optional<QRectF> bounds(const sheets::Stroke& stroke);
  // The frames sheetItems takes: every keyed stroke's bounds and every picture's frame.
  std::map<std::string, core::Frame> frames(const sheets::Sheet& sheet);

 private:
  struct Kept {
    sheets::Stroke stroke;                 // as it was measured, its depth aside
    std::optional<sheets::Point> editing;  // the note being typed into then
    std::optional<QRectF> box;
  };
  static constexpr size_t kMostKept = 1 << 17;
  std::unordered_map<sheets::Uuid, Kept> kept_;  // by the stroke's key
};

// The one the agent's listings share, on the main thread.
FrameMemo& frameMemo();

}  // namespace agent
