// The keys the floating search panels take, as mac key codes and flags: the X keysym's code when
// the event has one, else Qt's key (tests send keys without keysyms).
#pragma once

#include <qnamespace.h>
#include <QtGlobal>
#include <optional>

class QKeyEvent;

namespace platform {

std::optional<int> panelKeyCode(const QKeyEvent& event);
long long panelFlags(Qt::KeyboardModifiers modifiers);

}  // namespace platform
