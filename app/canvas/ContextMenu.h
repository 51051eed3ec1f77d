// The canvas's right-click menu as plain values: which items show, with their titles, actions,
// shortcuts, states and the thing each acts on. The model answers a description; the widget turns
// it into a QMenu and hands the chosen item back. Nothing here holds state between clicks.
#pragma once

#include <QColor>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/uuid.h"

class QKeySequence;
class QMenu;
class QPainter;
class QRectF;
class QWidget;

namespace canvas {

struct MenuItem {
  // The modifiers of a shortcut, as the mac menus name them: ⌘ is Ctrl, ⌥ is Alt.
  enum class Mods { none, command, shiftCommand, optionCommand };
  // Colour swatches are their own kind of picture, drawn from `data`.
  using Data = std::variant<std::monostate, core::Uuid, std::string, QColor>;

  bool separator = false;
  std::string title;
  std::string action;  // empty for an item that only opens its submenu
  std::string key;     // one character, or empty; U+0008 Backspace, U+000D Return
  Mods mods = Mods::command;
  Data data;
  std::optional<bool> on;            // a check state, when the item shows one
  std::optional<bool> swatchChosen;  // a colour item: its swatch drawn, outlined wider when chosen
  std::vector<MenuItem> submenu;

  static MenuItem line() {
    MenuItem item;
    item.separator = true;
    return item;
  }
  bool operator==(const MenuItem&) const = default;
};
using Menu = std::vector<MenuItem>;

// The shortcut an item shows; empty without a key.
QKeySequence keySequence(const MenuItem& item);

// Draws a 14 × 14 swatch (y down) of `colour`; the owner sets it, none shows no picture.
using SwatchDrawer = std::function<void(QPainter&, const QRectF&, const QColor&, bool chosen)>;

// Builds the QMenu of a description; each item's action calls `chosen` with it. The menu is
// parented to `parent`.
QMenu* buildMenu(const Menu& menu, QWidget* parent, const std::function<void(const MenuItem&)>& chosen,
                 const SwatchDrawer& swatch);

}  // namespace canvas
