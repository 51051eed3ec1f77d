// Any bytes either fail to read as a state.json with a message, or read into a state that writes
// and reads back the same, its text stable on a second write.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/sync/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = core::sync::read_state(text);
  if (!state.ok()) {
    if (state.error().empty()) std::abort();
    return 0;
  }
  const std::string written = core::sync::write_state(*state);
  auto back = core::sync::read_state(written);
  if (!back.ok() || !(*back == *state) || core::sync::write_state(*back) != written) std::abort();
  return 0;
}
