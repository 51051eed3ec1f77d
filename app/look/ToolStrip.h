// The row of tool slots both themes show: each slot's name, frame and state, the slot nearest
// the pointer, and picking a slot by name.
#pragma once

#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/lookvalues/Look.h"
#include "app/storedsettings/StoredSettings.h"

namespace look {

struct ToolSlot {
  std::string name;  // a tool's raw value, "pen" and a palette index, "note" or "clip"
  QRectF frame;      // in the row's own coordinates
  bool selected = false;
  bool lifted = false;  // nearest the pointer
  QString help;
  bool hovering = false;  // the pointer is over the slot's own rectangle
};

// The strip behind a row that takes hover and clicks: 4 points past the outer slots each side.
struct StripSpan {
  double lo = 0, hi = 0;
};
StripSpan stripSpan(std::span<const ToolSlot> slots);
// The slot whose centre is horizontally nearest `x`; the first of equally near ones wins.
std::optional<std::string> nearestSlot(std::span<const ToolSlot> slots, double x);

// What picking a slot does; the controller's operations by default.
struct ToolPicks {
  std::function<void(shell::DrawingTool)> pickTool;
  std::function<void(const Colour&)> pickPen;
  std::function<void()> addNote;
  std::function<void()> attachFiles;
};
// Runs the pick for `name`; gel pens index `palette`. Unknown names and bad indexes do nothing.
void pickSlot(const ToolPicks& picks, std::span<const Colour> palette, std::string_view name);

// A tool's label: its name, " · " and its key.
QString toolLabel(shell::DrawingTool tool);

}  // namespace look
