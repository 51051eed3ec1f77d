// Watches the keyboard of the whole session for the open key: every modifier change and key
// press reaches the hooks, whichever application has the keyboard. Events are only read, never
// changed or held back. Key codes are never logged.
#pragma once

#include <functional>

namespace platform {
class KeySource;
struct KeyEvent;
}  // namespace platform

namespace shell {

class KeyWatcher {
 public:
  explicit KeyWatcher(platform::KeySource& source) : source_(source) {}

  // Starts listening when not yet listening; without a global key stream it stays idle and a
  // later call tries again.
  void start();
  bool listening() const { return listening_; }

  // `at` is the event's own time in seconds, negative when unknown.
  std::function<void(int keyCode, bool autoRepeat, long long flags, double at)> onKeyDown;
  std::function<void(int keyCode, long long flags, double at)> onFlagsChanged;

 private:
  void handle(const platform::KeyEvent& event);

  platform::KeySource& source_;
  bool listening_ = false;
};

}  // namespace shell
