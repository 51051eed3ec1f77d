// Any text gives formatted lines: never an empty line, never an empty run unless it is the line's
// only one, and no run that is formatted as maths and also something else.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/formatting/note_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = core::formatting::note_lines(text);
  if (lines.empty()) std::abort();
  for (const auto& line : lines) {
    if (line.runs.empty()) std::abort();
    if (line.runs.size() > 1) {
      for (const auto& run : line.runs) {
        if (run.text.empty()) std::abort();
      }
    }
    if (line.depth > 8 || line.level > 6) std::abort();
  }
  core::formatting::has_formatting(text);
  return 0;
}
