// Key presses as the canvas reads them, and the small text helpers of typing. The shell's key
// table holds here too: ⌘ is Ctrl, ⌥ Alt, ⌃ Super (Meta), ⇧ Shift.
#pragma once

#include <QString>
#include <optional>
#include <utility>

class QKeyEvent;

namespace canvas {

struct KeyPress {
  int key = 0;  // Qt::Key; ⇧Tab comes as Key_Tab with `shift`
  bool shift = false, control = false, option = false, command = false;
  bool repeat = false;
  QString text;  // what the key types in the active layout

  // Read from Qt: Backtab folded into Tab, and `latinKey` (when given) standing for a key whose
  // symbol is not Latin, for shortcuts and tool keys only.
  static KeyPress from(const QKeyEvent& event, std::optional<int> latinKey = std::nullopt);

  // The key's characters ignoring every modifier but ⇧ ("}" for ⇧], "G" for ⇧G); empty for
  // keys that have none.
  QString characters() const;
  bool noModifiers() const { return !shift && !control && !option && !command; }
  bool isArrow() const;
};

// What a key types when typing: none with ⌃, or when it would type a control or function key.
std::optional<QString> typedCharacters(const KeyPress& press);
// "+"/"=" step the text size up, "-"/"_" down.
std::optional<int> textSizeStep(const QString& text);
QString utf16Slice(const QString& text, int from, int to);
// The line of `offset`: from after the last "\n" before it to the next "\n" at or after it.
std::pair<int, int> lineBounds(const QString& text, int offset);
// One whole character (grapheme cluster) before or after `offset`.
int previousCharacter(const QString& text, int offset);
int nextCharacter(const QString& text, int offset);

}  // namespace canvas
