// Smooth scrolling seen on the root window: which raw motions are turns of a scroll valuator.
#include "app/platform/ScrollValuators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace scroll_valuators_test {

// A raw motion as the server sends it: the event, its valuator mask in `words` 32-bit words, then
// one value for each valuator moved (in valuator order) and the same again unaccelerated.
std::vector<uint32_t> rawMotion(uint16_t words, const std::vector<std::pair<uint32_t, double>>& moved) {
  xcb_input_raw_motion_event_t head{};
  head.event_type = XCB_INPUT_RAW_MOTION;
  head.valuators_len = words;
  std::vector<uint32_t> event(sizeof head / 4 + words + 4 * moved.size());
  std::memcpy(event.data(), &head, sizeof head);
  uint32_t* mask = event.data() + sizeof head / 4;
  auto* values = reinterpret_cast<xcb_input_fp3232_t*>(mask + words);
  for (size_t i = 0; i < moved.size(); ++i) {
    auto [number, value] = moved[i];
    mask[number / 32] |= 1u << (number % 32);
    double whole = std::floor(value);
    values[i] = {static_cast<int32_t>(whole), static_cast<uint32_t>((value - whole) * 4294967296.0)};
    values[moved.size() + i] = values[i];
  }
  return event;
}

TEST(ScrollValuators, TurnsOfScrollValuatorsOnly) {
  struct Case {
    const char* what;
    uint16_t words;
    std::vector<std::pair<uint32_t, double>> moved;  // valuator, value
    std::vector<uint16_t> scrollers;
    bool scrolls;
  };
  const Case cases[] = {
      {"a pointer move", 1, {{0, 3}, {1, -2}}, {2, 3}, false},
      {"a vertical turn", 1, {{3, 1.5}}, {2, 3}, true},
      {"a turn after a move reads its own value", 1, {{0, 4}, {1, 2}, {2, 0}, {3, -0.25}}, {2, 3}, true},
      {"a scroll valuator listed but still", 1, {{0, 4}, {2, 0}}, {2, 3}, false},
      {"a fraction alone", 1, {{2, 0.001}}, {2}, true},
      {"a valuator in the mask's second word", 2, {{1, 0}, {33, -7}}, {33}, true},
      {"a device without scroll valuators", 1, {{2, 5}}, {}, false},
      {"a scroll number past the mask", 1, {{0, 1}}, {40}, false},
      {"no valuators at all", 0, {}, {2, 3}, false},
  };
  for (const Case& c : cases) {
    auto event = rawMotion(c.words, c.moved);
    EXPECT_EQ(scrolls(*reinterpret_cast<const xcb_input_raw_motion_event_t*>(event.data()), c.scrollers),
              c.scrolls)
        << c.what;
  }
}

}  // namespace scroll_valuators_test
}  // namespace platform
