/*
 * Collects each input device's scroll axes through XInput and tests raw motion events against such
 * a list of axis numbers.
 */
#include "app/platform/ScrollValuators.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

std::map<uint16_t, std::vector<uint16_t>> scrollValuators(xcb_connection_t* conn) {
  std::map<uint16_t, std::vector<uint16_t>> found;
  auto* reply =
      xcb_input_xi_query_device_reply(conn, xcb_input_xi_query_device(conn, XCB_INPUT_DEVICE_ALL), nullptr);
  if (!reply) return found;
  for (auto info = xcb_input_xi_query_device_infos_iterator(reply); info.rem;
       xcb_input_xi_device_info_next(&info)) {
    // Indexing creates the entry even for a device without scroll axes; its list stays empty, and
    // scrolls() answers false for it at once.
    auto& numbers = found[info.data->deviceid];
    for (auto c = xcb_input_xi_device_info_classes_iterator(info.data); c.rem;
         xcb_input_device_class_next(&c))
      if (c.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL)
        numbers.push_back(reinterpret_cast<const xcb_input_scroll_class_t*>(c.data)->number);
  }
  // The iterators point into the reply, so it is freed only after the loops.
  std::free(reply);
  return found;
}

bool scrolls(const xcb_input_raw_motion_event_t& event, const std::vector<uint16_t>& scrollers) {
  if (scrollers.empty()) return false;
  const uint32_t* mask = xcb_input_raw_button_press_valuator_mask(&event);
  const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues(&event);
  // The values follow the mask's set bits in order: `next` counts the bits passed.
  size_t next = 0;
  for (uint32_t bit = 0; bit < 32u * event.valuators_len; ++bit) {
    if (!(mask[bit / 32] >> (bit % 32) & 1u)) continue;
    // `next` must advance for axes that don't scroll too: with bits 0, 2 and 3 set, axis 3 has its
    // amount in values[2].
    const xcb_input_fp3232_t& value = values[next++];
    bool moved = value.integral != 0 || value.frac != 0;
    if (moved && std::find(scrollers.begin(), scrollers.end(), bit) != scrollers.end()) return true;
  }
  return false;
}

}  // namespace platform
