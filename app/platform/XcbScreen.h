// A connection of our own to the X display, for watches that read events Qt's connection would
// swallow.
#pragma once

#include <xcb/xcb.h>

#include <optional>

namespace platform {

struct XcbScreen {
  xcb_connection_t* conn = nullptr;  // the caller's to disconnect
  xcb_screen_t* screen = nullptr;    // the display's default screen, owned by the connection
  int number = 0;                    // that screen's number
};

// Connects to $DISPLAY; none, with nothing left open, when that fails or the screen is missing.
inline std::optional<XcbScreen> connectXcbScreen() {
  int screenNumber = 0;
  xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
  if (!conn) return std::nullopt;
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return std::nullopt;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    return std::nullopt;
  }
  return XcbScreen{conn, it.data, screenNumber};
}

}  // namespace platform
