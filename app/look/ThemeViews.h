// The panel body's theme view: the pencil case or the pixel wall by the zazez's theme, where
// it stands in the panel window, and what the pointer over it does.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <optional>
#include <string>
#include <vector>

#include "app/look/LookState.h"
#include "app/look/SchoolCase.h"
#include "app/look/ToolStrip.h"

class QPainter;

namespace look {

// Degrees the panel's art turns for the edge it hangs on: top 0, right 90, bottom 180, left -90.
double edgeTurn(shell::ZazezEdge edge);

// From the theme view's own points to the panel window's, for a window of `area`.
QTransform bodyTransform(const LookState& look, const QRectF& area);

void drawTheme(QPainter& p, const PanelLook& zazez, const ThemeViewState& view);
// The slots in the theme view's own points.
std::vector<ToolSlot> themeSlots(const PanelLook& zazez, const ThemeViewState& view);
QString themeHelp(const LookState& look);

// Whether the tool row takes the pointer: only with the panel fully open.
bool toolsTakeClicks(const LookState& look);
// The slot nearest the pointer at `at` (theme view points) while it is over the row's strip.
std::optional<std::string> nearSlotAt(const LookState& look, const ThemeViewState& view, QPointF at);
// The slot whose own rectangle holds `at` (theme view points) while the row takes the pointer.
std::optional<std::string> slotUnder(const LookState& look, const ThemeViewState& view, QPointF at);
// The slot a click at `at` (theme view points) picks, when it lands on the row's strip.
std::optional<std::string> slotAt(const LookState& look, const ThemeViewState& view, QPointF at);
// The help shown at `at`: the slot's under the pointer, else the body's.
QString helpAt(const LookState& look, const ThemeViewState& view, QPointF at);
// A click on the body at `at`: picks the slot there, else opens or closes the panel.
void clickBody(const LookState& look, const ThemeViewState& view, QPointF at, const ToolPicks& picks);

}  // namespace look
