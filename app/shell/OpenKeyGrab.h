// OpenKeyGrab: the open key as the desktop holds it: the hot key grabbed for a chord or the user's
// shortcut, whether another application holds it already, the double tap of a lone key and the
// shortcut recorder's pause, during which nothing is grabbed so the current key can be pressed.
#pragma once

#include <functional>
#include <optional>

#include "app/keys/OpenKey.h"

namespace platform {
class HotKeys;
}

namespace shell {

class OpenKeyGrab {
 public:
  explicit OpenKeyGrab(platform::HotKeys& hotKeys, OpenKey key) : hotKeys_(hotKeys), tap_(key) {}
  // Lets go of the key held, starts the double tap afresh and grabs what `key` needs unless the
  // recorder is on; `press` runs at each press of a grabbed key.
  void apply(OpenKey key, const std::optional<Shortcut>& shortcut, std::function<void()> press);
  // Another application holds the chord or shortcut we wanted.
  bool taken() const { return taken_; }
  bool recording() const { return recording_; }
  // False when the recorder was already so; the caller applies the key again otherwise.
  bool setRecording(bool recording);
  // A modifier change or a key down; true when it completes the double tap.
  bool feed(int keyCode, long long flags, double now) { return tap_.feed(keyCode, flags, now); }
  bool keyDown(int keyCode, bool autoRepeat, long long flags, double now) {
    return tap_.keyDown(keyCode, autoRepeat, flags, now);
  }
  // A click between two taps breaks the double tap.
  void breakTap() { tap_.reset(); }

 private:
  platform::HotKeys& hotKeys_;
  DoubleTap tap_;
  bool taken_ = false;
  bool recording_ = false;
};

}  // namespace shell
