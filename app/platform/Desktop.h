// The desktop facilities the shell uses, each behind a small interface: a clock with timers,
// the global key stream, the system-wide hot key, the window hints of the panels and the Trash.
// Linux implementations live beside this file; tests use the fakes in Fakes.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class Compositing;

// Monotonic time and one-shot timers on the main thread.
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic clock.
  virtual double now() = 0;
  // Runs `run` once, `seconds` from now, on the main thread; answers a token for `cancel`.
  virtual int after(double seconds, std::function<void()> run) = 0;
  // Drops a timer that has not fired; unknown or fired tokens are ignored.
  virtual void cancel(int token) = 0;
};

// A key change as the watcher reports it: mac key code and mac modifier flags.
struct KeyEvent {
  enum class Kind { flagsChanged, keyDown } kind = Kind::keyDown;
  int keyCode = 0;
  bool autoRepeat = false;
  long long flags = 0;
  // When the key moved, in seconds on the source's own clock; negative when the source does not
  // stamp its events. A busy process reads events late, and only their own times keep taps apart.
  double at = -1;
};

// Every key press and modifier change of the whole session, whichever window has the keyboard.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Starts listening; false when the desktop offers no global key stream. Events arrive on the
  // main thread through `onEvent`.
  virtual bool listen(std::function<void(const KeyEvent&)> onEvent) = 0;
};

// One system-wide hot key.
class HotKeys {
 public:
  virtual ~HotKeys() = default;
  // Takes the key (mac key code, mac hot-key modifier mask); false when another client holds it
  // or the key does not exist. `onPress` runs on the main thread at each press.
  virtual bool grab(int keyCode, int modifiers, std::function<void()> onPress) = 0;
  // Lets go of the key held, if any.
  virtual void release() = 0;
};

// Window-manager hints and activation for the panels.
class Windows {
 public:
  virtual ~Windows() = default;
  // Marks a panel window as on every desktop, above others and out of task bars and pagers.
  virtual void markPanel(uint64_t windowId) = 0;
  // Reports, on the main thread, each window of another client that becomes active.
  virtual void watchActivations(std::function<void(uint64_t)> onOther) = 0;
  // Hands the keyboard to `window` while one of ours has it; nothing when that window is gone.
  virtual void activate(uint64_t window) = 0;
  // Whether one of our windows has the keyboard.
  virtual bool ownsKeyboard() = 0;
  // Whether see-through pixels show what is beneath; none when the desktop cannot say, which
  // counts as always.
  virtual Compositing* compositing() { return nullptr; }
};

// The user's Trash.
class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the file or folder to the Trash; false when it could not. `inTrash`, when given, gets
  // where the Trash keeps it (empty when that is not known).
  virtual bool moveToTrash(const std::string& path, std::string* inTrash = nullptr) = 0;
};

}  // namespace platform
