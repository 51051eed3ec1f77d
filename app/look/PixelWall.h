// The pixel theme: the brick wall whose question block slides along its lower edge and uncovers
// a window onto the sky where the tools hang as sprites. Drawn in the wall's own unscaled points.
#pragma once

#include <QString>
#include <vector>

#include "app/look/SchoolCase.h"
#include "app/look/ToolStrip.h"

class QPainter;

namespace look {

struct PixelLayout {
  double W, H, D, t, blockX, rowWidth;
  static PixelLayout at(shell::ZazezTheme theme, double openness);
};

// The tool row's slots in the row's coordinates (the row sits at (8, 10) inside the wall).
std::vector<ToolSlot> pixelSlots(const PanelLook& zazez, const ThemeViewState& view);
inline constexpr double kPixelRowX = 8, kPixelRowY = 10;

// How far the question block has hopped up, `s` seconds after hovering changed to `hovering`:
// it springs to 3 points while the closed wall is hovered and back down after.
double blockHop(double s, bool hovering);

void drawPixelWall(QPainter& p, const PanelLook& zazez, const ThemeViewState& view);
QString pixelWallHelp(const LookState& look);

}  // namespace look
