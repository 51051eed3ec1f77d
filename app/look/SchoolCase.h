// The after-school theme: the fabric pencil case that peels open along its zip, with the tool
// strip inside. Drawn in the case's own unscaled points (top-left origin, y down).
#pragma once

#include <QPainterPath>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/look/ToolStrip.h"
#include "app/lookvalues/Look.h"
#include "app/storedsettings/StoredSettings.h"

class QPainter;

namespace look {
class LookState;
}

namespace look {

// What the theme views draw: the zazez's look, or a look of its own for a picture of the panel
// that belongs to no zazez.
struct PanelLook {
  shell::StoredSettings settings;
  double openness = 0;
  std::optional<shell::DrawingTool> tool;
  bool attaching = false;
  PanelLook() = default;
  PanelLook(const LookState& look);  // NOLINT: every zazez has a look
};

// The passing view state a theme view keeps.
struct ThemeViewState {
  bool hovering = false;
  std::optional<std::string> nearTool;
  double sinceHoverChange = 1e9;  // seconds since `hovering` last changed, for the wiggle
};

struct SchoolLayout {
  double W = 258, H = 70, D = 100;
  double t, zipY, pullX, pull, curl, edgeFade, badgeFade;
  static SchoolLayout at(double openness);
};

// The case's wiggle angle in degrees, `s` seconds after hovering changed to `hovering`.
double wiggleAngle(double s, bool hovering);

// The outline of a hand-drawn rounded rectangle.
QPainterPath lumpyPath(const LumpyRect& shape, const QRectF& r);
QPainterPath peelPath(double pull, double zipY, double curl, double depth);
// `c` mixed the fraction `f` toward `to` in Oklab.
QColor perceptualMix(const QColor& c, const QColor& to, double f);

// The tool strip's slots in the row's coordinates (the row sits at (12, 0) in the case).
std::vector<ToolSlot> schoolSlots(const PanelLook& zazez, const ThemeViewState& view);
inline constexpr double kSchoolRowX = 12;
// How far a slot's tool sticks out below its resting place: 24 in hand, else 6 when near.
double schoolSlotShift(const ToolSlot& slot);

void drawSchoolCase(QPainter& p, const PanelLook& zazez, const ThemeViewState& view);
QString schoolCaseHelp(const LookState& look);

}  // namespace look
