#include "app/shell/EscapeTaps.h"

namespace shell {

namespace {
constexpr double kPairGap = 0.4;
}

bool EscapeTaps::press(double at, double now, bool watched) {
  double& last = watched ? watched_ : typed_;
  double previous = last;
  last = at;
  graceUntil_ = now + kPairGap;
  return at - previous < kPairGap && at >= previous;
}

void EscapeTaps::forget() { typed_ = watched_ = -1e300; }

}  // namespace shell
