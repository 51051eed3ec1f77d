// The after-school theme: the fabric pencil case that peels open along its zip, with the tool
// strip inside. Drawn in the case's own unscaled points (top-left origin, y down).
#pragma once

#include <QPainterPath>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/look/SlotMotion.h"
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
  std::optional<std::string> hoveredSlot;  // the slot whose own rectangle holds the pointer
  double sinceHoverChange = 1e9;           // seconds since `hovering` last changed, for the wiggle
  // The tools on their way between places; none draws each where its state puts it.
  std::shared_ptr<SlotMotion> motion;
  // Where `slot` shows now, heading for `target` the way `feel` moves a theme's tools.
  double slotShift(const ToolSlot& slot, double target, const SlotMotion::Feel& feel) const {
    return motion ? motion->shift(slot.name, target, slot.selected, feel) : target;
  }
};

struct SchoolLayout {
  double W = 258, H = 70, D = 100;
  double t, zipY, pullX, pull, curl, edgeFade, badgeFade;
  static SchoolLayout at(double openness);
};

// The case's wiggle angle in degrees, `s` seconds after hovering changed to `hovering`.
double wiggleAngle(double s, bool hovering);
// The blush's opacity `s` seconds after hovering changed to `hovering`: it eases in and out.
double blushOpacity(double s, bool hovering);

// The outline of a hand-drawn rounded rectangle.
QPainterPath lumpyPath(const LumpyRect& shape, const QRectF& r);
QPainterPath peelPath(double pull, double zipY, double curl, double depth);
// `c` mixed the fraction `f` toward `to` in Oklab.
QColor perceptualMix(const QColor& c, const QColor& to, double f);

// The tool strip's slots in the row's coordinates (the row sits at (12, 0) in the case).
std::vector<ToolSlot> schoolSlots(const PanelLook& zazez, const ThemeViewState& view);
inline constexpr double kSchoolRowX = 12;
// How far a slot's tool sticks out below its resting place: 24 in hand, else 6 when near or
// under the pointer.
double schoolSlotShift(const ToolSlot& slot);
// Taken up it springs, near the pointer it eases out.
inline const SlotMotion::Feel kSchoolSlotFeel{Spring::response(0.35, 0.62), 0.18};

void drawSchoolCase(QPainter& p, const PanelLook& zazez, const ThemeViewState& view);
QString schoolCaseHelp(const LookState& look);

}  // namespace look
