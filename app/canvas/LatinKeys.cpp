#include "app/canvas/LatinKeys.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace canvas {
namespace {

struct Keymap {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  Keymap() {
    context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return;
    xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
    keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  ~Keymap() {
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
  }
};

}  // namespace

std::optional<int> latinKey(uint32_t scanCode) {
  static Keymap map;  // compiled once, on the main thread's first shortcut
  if (!map.keymap || scanCode == 0) return std::nullopt;
  const xkb_keysym_t* syms = nullptr;
  int count = xkb_keymap_key_get_syms_by_level(map.keymap, scanCode, 0, 0, &syms);
  if (count < 1) return std::nullopt;
  uint32_t c = xkb_keysym_to_utf32(syms[0]);
  if (c <= 0x20 || c >= 0x7f) return std::nullopt;
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';  // Qt names letter keys by their capitals
  return static_cast<int>(c);
}

}  // namespace canvas
