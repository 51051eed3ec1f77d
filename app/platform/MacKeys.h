// The one table between X keys and the mac key codes and flags the open-key rules are written
// in: Option is Alt, Command is Control, Control is Super. X11 has no fn key.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The mac key code of an X keysym, or none for keys the table does not know.
std::optional<int> macKeyCode(uint32_t keysym);
// The X keysym of a mac key code, or none.
std::optional<uint32_t> keysymOf(int macKeyCode);
// The flag bits a modifier key holds while it is down (its own bit and its kind's), else 0.
long long modifierFlags(int macKeyCode);
// The X modifier mask of a mac hot-key modifier mask (command 256, shift 512, option 2048,
// control 4096).
uint16_t xModifiers(int macModifiers);

}  // namespace platform
