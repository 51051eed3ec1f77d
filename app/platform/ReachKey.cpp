/*
 * Learns once per object which keycodes carry right Alt, then asks the server on each call which
 * keys are down and tests those codes. Both requests wait for a reply on Qt's own X connection.
 */
#include "app/platform/ReachKey.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

constexpr uint32_t kAltR = 0xffea;

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  return x11->connection();
}

}  // namespace

bool XReachKey::down() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  if (!looked_) {
    looked_ = true;
    const xcb_setup_t* setup = xcb_get_setup(c);
    uint8_t first = setup->min_keycode;
    // Keycodes 8 to 255 make 248, which fits the byte.
    uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr), &std::free);
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    int per = map->keysyms_per_keycode;
    size_t found = 0;
    // Stops at seven codes so the last byte stays 0 and ends the list; X keycodes start at 8, so 0
    // is never a real one.
    for (int k = 0; k < count && found + 1 < sizeof codes_; ++k)
      for (int s = 0; s < per; ++s)
        if (syms[k * per + s] == kAltR) {
          codes_[found++] = static_cast<unsigned char>(first + k);
          // One hit is enough: a key with the keysym on several levels is stored once.
          break;
        }
  }
  std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keys(
      xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr), &std::free);
  if (!keys) return false;
  for (unsigned char code : codes_) {
    if (!code) break;
    // The key map holds one bit per keycode: 108 is byte 13, bit 4.
    if (keys->keys[code / 8] & (1 << (code % 8))) return true;
  }
  return false;
}

}  // namespace platform
