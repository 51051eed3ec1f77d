// Smooth scrolling (touchpads, free-spinning wheels) reaches X clients as motion along a device's
// scroll valuators rather than as wheel buttons; the lock hears such turns in other windows from
// the raw motion on the root window.
#pragma once

#include <xcb/xinput.h>

#include <cstdint>
#include <map>
#include <vector>

namespace platform {

// The scroll valuators' numbers of every input device the server knows, by device id; empty
// when the server answers nothing.
std::map<uint16_t, std::vector<uint16_t>> scrollValuators(xcb_connection_t* conn);

// Whether a raw motion event moves one of `scrollers` (valuator numbers) by a non-zero amount.
// The event must hold as many axis values as its valuator mask has bits set.
bool scrolls(const xcb_input_raw_motion_event_t& event, const std::vector<uint16_t>& scrollers);

}  // namespace platform
