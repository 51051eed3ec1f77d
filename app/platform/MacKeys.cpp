/*
 * Translates between X keysyms and mac key codes by scanning one constant table from the top, so
 * the first matching row answers. Lookups go by keysym in one direction and by mac code in the
 * other, while the hot-key mask is mapped bit by bit without the table. Nothing here keeps state
 * between calls.
 */
#include "app/platform/MacKeys.h"

namespace platform {
namespace {

struct Row {
  uint32_t keysym;
  int mac;
  long long flags;  // for modifiers: the key's own bit and its kind's
};

// Order matters where a mac code stands twice: 61 belongs to both 0xffea and 0xfe03, and
// keysymOf(61) gives 0xffea because that row comes first. Printable keys can be written as
// characters because Latin-1 keysyms equal their character codes.
constexpr Row kRows[] = {
    {0xffe9, 58, 0x20 | 0x80000},    // Alt_L: left option
    {0xffea, 61, 0x40 | 0x80000},    // Alt_R: right option
    {0xfe03, 61, 0x40 | 0x80000},    // ISO_Level3_Shift, where AltGr sits on the right Alt
    {0xffe3, 55, 0x8 | 0x100000},    // Control_L: left command
    {0xffe4, 54, 0x10 | 0x100000},   // Control_R: right command
    {0xffeb, 59, 0x1 | 0x40000},     // Super_L: left control
    {0xffec, 62, 0x2000 | 0x40000},  // Super_R: right control
    {0xffe1, 56, 0x2 | 0x20000},     // Shift_L
    {0xffe2, 60, 0x4 | 0x20000},     // Shift_R
    {0x60, 50, 0},
    {0x20, 49, 0},
    {0xff1b, 53, 0},
    {0xff0d, 36, 0},
    {0xff09, 48, 0},
    {0xff08, 51, 0},
    {0xffff, 117, 0},
    {0xff51, 123, 0},
    {0xff53, 124, 0},
    {0xff52, 126, 0},
    {0xff54, 125, 0},
    {0xff50, 115, 0},
    {0xff57, 119, 0},
    {0xff55, 116, 0},
    {0xff56, 121, 0},
    {0xffbe, 122, 0},
    {0xffbf, 120, 0},
    {0xffc0, 99, 0},
    {0xffc1, 118, 0},
    {0xffc2, 96, 0},
    {0xffc3, 97, 0},
    {0xffc4, 98, 0},
    {0xffc5, 100, 0},
    {0xffc6, 101, 0},
    {0xffc7, 109, 0},
    {0xffc8, 103, 0},
    {0xffc9, 111, 0},
    {0xffca, 105, 0},
    {0xffcb, 107, 0},
    {0xffcc, 113, 0},
    {0xffcd, 106, 0},
    {0xffce, 64, 0},
    {0xffcf, 79, 0},
    {0xffd0, 80, 0},
    {0xffd1, 90, 0},
    {'a', 0, 0},
    {'s', 1, 0},
    {'d', 2, 0},
    {'f', 3, 0},
    {'h', 4, 0},
    {'g', 5, 0},
    {'z', 6, 0},
    {'x', 7, 0},
    {'c', 8, 0},
    {'v', 9, 0},
    {'b', 11, 0},
    {'q', 12, 0},
    {'w', 13, 0},
    {'e', 14, 0},
    {'r', 15, 0},
    {'y', 16, 0},
    {'t', 17, 0},
    {'1', 18, 0},
    {'2', 19, 0},
    {'3', 20, 0},
    {'4', 21, 0},
    {'6', 22, 0},
    {'5', 23, 0},
    {'=', 24, 0},
    {'9', 25, 0},
    {'7', 26, 0},
    {'-', 27, 0},
    {'8', 28, 0},
    {'0', 29, 0},
    {']', 30, 0},
    {'o', 31, 0},
    {'u', 32, 0},
    {'[', 33, 0},
    {'i', 34, 0},
    {'p', 35, 0},
    {'l', 37, 0},
    {'j', 38, 0},
    {'\'', 39, 0},
    {'k', 40, 0},
    {';', 41, 0},
    {'\\', 42, 0},
    {',', 43, 0},
    {'/', 44, 0},
    {'n', 45, 0},
    {'m', 46, 0},
    {'.', 47, 0},
};

}  // namespace

std::optional<int> macKeyCode(uint32_t keysym) {
  // Letters are listed in lower case only, so 'A' (0x41) becomes 'a' (0x61) and gives 0. Other
  // shifted signs are not folded: '!' gives none.
  if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
  for (const auto& r : kRows)
    if (r.keysym == keysym) return r.mac;
  // A miss can't be told by 0, which is the code of 'a'.
  return std::nullopt;
}

std::optional<uint32_t> keysymOf(int mac) {
  for (const auto& r : kRows)
    if (r.mac == mac) return r.keysym;
  return std::nullopt;
}

// For 58 this is 0x20 | 0x80000 = 0x80020; ordinary keys and unknown codes both give 0.
long long modifierFlags(int mac) {
  for (const auto& r : kRows)
    if (r.mac == mac) return r.flags;
  return 0;
}

// Command with shift, 256 + 512 = 768, gives 4 | 1 = 5. Bits not tested here are dropped.
uint16_t xModifiers(int m) {
  uint16_t x = 0;
  if (m & 256) x |= 1 << 2;   // ControlMask
  if (m & 512) x |= 1 << 0;   // ShiftMask
  if (m & 2048) x |= 1 << 3;  // Mod1Mask, Alt
  if (m & 4096) x |= 1 << 6;  // Mod4Mask, Super
  return x;
}

}  // namespace platform
