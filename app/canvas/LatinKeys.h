// The key a hardware key stands for in a Latin layout, so shortcuts and tool keys work the same
// under any layout. Typed text never goes through here.
#pragma once

#include <cstdint>
#include <optional>

namespace canvas {

// The Qt key of X11 key code `scanCode` in the US layout, for keys of printable ASCII; none when
// the layout can't be read or the key is not one.
std::optional<int> latinKey(uint32_t scanCode);

}  // namespace canvas
