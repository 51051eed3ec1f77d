// The Linux forms of the desktop facilities: a Qt timer clock, the Trash through Qt, and the
// key stream, hot key and window hints over an xcb connection of our own, read on the main
// thread through a socket notifier.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/platform/Compositing.h"
#include "app/platform/Desktop.h"
#include "app/platform/WheelWatch.h"

namespace platform {

class QtClock : public Clock {
 public:
  QtClock();
  ~QtClock() override;
  double now() override;
  int after(double seconds, std::function<void()> run) override;
  void cancel(int token) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The desktop's Trash as the file managers keep it: the home Trash under the data folder, or the
// Trash at the top of the path's own file system when the home one lies on another. The data
// folder is given, never taken from the environment while threads run.
class QtTrash : public Trash {
 public:
  // `dataHome` is $XDG_DATA_HOME's folder; none reads it (or ~/.local/share) now.
  explicit QtTrash(std::optional<std::string> dataHome = std::nullopt);
  bool moveToTrash(const std::string& path, std::string* inTrash = nullptr) override;

 private:
  std::string dataHome_;
};

// One X connection serving the key stream, the hot key and the window hints. Without a display
// every call fails softly: no keys, no hot key, no hints.
class X11Desktop : public KeySource, public HotKeys, public Windows, public WheelWatch {
 public:
  X11Desktop();
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  bool listen(std::function<void(const KeyEvent&)> onEvent) override;
  bool grab(int keyCode, int modifiers, std::function<void()> onPress) override;
  void release() override;
  void markPanel(uint64_t windowId) override;
  void watchActivations(std::function<void(uint64_t)> onOther) override;
  void activate(uint64_t window) override;
  bool ownsKeyboard() override;
  Compositing* compositing() override;
  // Raw wheel buttons 4–7 and smooth scrolling on the key watcher's connection, once it listens.
  void watchWheels(std::function<void()> onWheel) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::unique_ptr<XcbCompositing> compositing_;  // made when first asked
};

}  // namespace platform
