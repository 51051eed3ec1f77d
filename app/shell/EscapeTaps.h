// EscapeTaps: the last Escape each route heard, so that two in a row close the panel, the grace
// after one in which the keyboard stays with us for a second, and when an Escape last closed a
// popover. The key watcher stamps its presses on the display server's clock and the canvas reads
// ours, so each route keeps its own last press and times on the two clocks are never compared.
#pragma once

#include <functional>

namespace platform {
class Clock;
}

namespace shell {

class EscapeTaps {
 public:
  explicit EscapeTaps(platform::Clock& clock) : clock_(clock) {}
  ~EscapeTaps() { stopGrace(); }
  EscapeTaps(const EscapeTaps&) = delete;
  EscapeTaps& operator=(const EscapeTaps&) = delete;

  // Records a press at `at` (on the route's own clock), heard at `now` on ours, and says whether it
  // follows the route's last press closely enough to make a pair.
  bool press(double at, double now, bool watched);
  // The next press starts a new pair on both routes.
  void forget();
  // An Escape closed a popover at `now` (our clock): it starts no pair, and the same press heard
  // by the other route a moment later counts for nothing either.
  void popoverClosed(double now);
  bool popoverJustClosed(double now) const;
  // Until when (on our clock) a second Escape may still follow.
  double graceUntil() const { return graceUntil_; }
  // Runs `then` once the grace is over, at once when it is; stopGrace drops one still waiting.
  void afterGrace(std::function<void()> then);
  void stopGrace();

 private:
  platform::Clock& clock_;
  int graceTimer_ = 0;
  double typed_ = -1e300;    // the canvas's last press, on our clock
  double watched_ = -1e300;  // the key watcher's last press, on the display server's clock
  double graceUntil_ = 0;
  double popoverClosed_ = -1e300;  // on our clock
};

}  // namespace shell
