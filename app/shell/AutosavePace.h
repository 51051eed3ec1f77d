// How soon an autosave may follow the last save of the open sheet. Every save writes the whole
// sheet.json, so while the user keeps working, a big sheet's autosaves are spaced to write about
// half a megabyte a second: a sheet of up to a megabyte still saves 2 s after its last change, one
// of 13 MB every 25 s or so, and none waits longer than 30 s. Saves the user makes (leaving the
// sheet, closing the panel, quitting) are never held back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace shell {

class AutosavePace {
 public:
  static constexpr double rest = 2, longest = 30, bytesPerSecond = 512 * 1024;

  // Seconds before an autosave may write again.
  double wait(double now) const { return std::max(0.0, last_ + gap_ - now); }

  // A save wrote a sheet.json of `bytes`.
  void wrote(double now, std::uintmax_t bytes) {
    last_ = now;
    gap_ = std::clamp(double(bytes) / bytesPerSecond, rest, longest);
  }

 private:
  double last_ = -std::numeric_limits<double>::infinity();
  double gap_ = rest;
};

}  // namespace shell
