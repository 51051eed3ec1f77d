/*
 * Turns Qt key events into the mac codes and flags of the open-key rules, trying the keysym table
 * before Qt's own key.
 */
#include "app/platform/PanelKeys.h"

#include <QKeyEvent>

#include "app/keys/OpenKey.h"
#include "app/platform/MacKeys.h"

namespace platform {

std::optional<int> panelKeyCode(const QKeyEvent& e) {
  // Tests for presence, not value: 'a' has code 0 and must still return here.
  if (auto code = macKeyCode(e.nativeVirtualKey())) return code;
  switch (e.key()) {
    case Qt::Key_Up:
      return 126;
    case Qt::Key_Down:
      return 125;
    case Qt::Key_Return:
      return 36;
    case Qt::Key_Enter:
      return 76;
    case Qt::Key_Tab:
    // Shift+Tab arrives as Backtab; the shift shows in the flags instead.
    case Qt::Key_Backtab:
      return 48;
    case Qt::Key_Escape:
      return 53;
    case Qt::Key_C:
      return 8;
    case Qt::Key_I:
      return 34;
    case Qt::Key_K:
      return 40;
    default:
      return std::nullopt;
  }
}

long long panelFlags(Qt::KeyboardModifiers mods) {
  long long f = 0;
  if (mods & Qt::ShiftModifier) f |= shell::flags::shift;
  // Same pairing as the keysym table: Super (Qt's Meta) is control, Ctrl is command.
  if (mods & Qt::MetaModifier) f |= shell::flags::control;
  if (mods & Qt::AltModifier) f |= shell::flags::option;
  if (mods & Qt::ControlModifier) f |= shell::flags::command;
  return f;
}

}  // namespace platform
