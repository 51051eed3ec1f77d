/*
 * Pairs Escape presses by comparing each one with the last on its own route, and holds an action
 * back until a second press can no longer follow; every press pushes that deadline back.
 */
#include "app/shell/EscapeTaps.h"

#include "app/platform/Desktop.h"

namespace shell {

namespace {
constexpr double kPairGap = 0.4;
// Longer than the two routes take to hear one press.
constexpr double kHeardTwice = 0.15;
}  // namespace

bool EscapeTaps::press(double at, double now, bool watched) {
  double& last = watched ? watched_ : typed_;
  double previous = last;
  last = at;
  graceUntil_ = now + kPairGap;
  // Presses at 10.0 and 10.3 make a pair, 10.0 and 10.5 don't. A stamp earlier than the last never
  // pairs.
  return at - previous < kPairGap && at >= previous;
}

void EscapeTaps::forget() { typed_ = watched_ = -1e300; }

void EscapeTaps::popoverClosed(double now) {
  forget();
  popoverClosed_ = now;
}

bool EscapeTaps::popoverJustClosed(double now) const {
  return now - popoverClosed_ < kHeardTwice && now >= popoverClosed_;
}

void EscapeTaps::afterGrace(std::function<void()> then) {
  stopGrace();
  double wait = graceUntil_ - clock_.now();
  if (wait <= 0) return then();
  graceTimer_ = clock_.after(wait, [this, then = std::move(then)] {
    graceTimer_ = 0;
    then();
  });
}

void EscapeTaps::stopGrace() {
  if (graceTimer_) clock_.cancel(graceTimer_), graceTimer_ = 0;
}

}  // namespace shell
