// Holds Alt+Space on the display as another application would, until it is killed, so the
// end-to-end check can see the open key refused. Prints "held" once the grab is in place.
#include <xcb/xcb.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

int main() {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) return 1;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto* map = xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, count),
                                             nullptr);
  if (!map) return 1;
  xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  xcb_keycode_t space = 0;
  for (int k = 0; k < count && !space; ++k)
    if (syms[k * map->keysyms_per_keycode] == 0x20)
      space = static_cast<xcb_keycode_t>(setup->min_keycode + k);
  free(map);
  if (!space) return 1;
  xcb_generic_error_t* error = xcb_request_check(
      conn,
      xcb_grab_key_checked(conn, 1, root, XCB_MOD_MASK_1, space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  if (error) return 1;
  std::puts("held");
  std::fflush(stdout);
  pause();
  return 0;
}
