// Standing: which other client's window was active last (it gets the keyboard back), and the
// screen the panel is on as the pointer and the displays move. The controller owns it and calls
// in; it holds that window and the panel's screen among the screens when last seen.
//
// What it needs from the controller: the desktop's windows, its keyboard standing to follow focus
// changes, the screens and the pointer's place (the system's unless a test set them), the panel's
// screen frame and its layout for a new screen, and the panels to redisplay.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/geometry/Geometry.h"

namespace platform {
class Windows;
}

namespace shell {

class ZazezController;

class Standing : public QObject {
 public:
  Standing(ZazezController& zazez, platform::Windows& windows);

  // Watches focus changes and other clients' activations; run by start.
  void start();
  // The window of another client that was active last.
  std::optional<uint64_t> lastOtherApp() const { return lastOtherApp_; }
  void appActivated(uint64_t window);

  // The panel moves to the screen under the pointer, when that is another one.
  void followPointerScreen();
  // The displays were added, removed or changed: the panel keeps its screen while it is there,
  // else moves to the first.
  void screensChanged();
  // Follows every screen and the screens coming and going; run by start.
  void watchScreens();
  // The screens as (frame, visible frame), y up.
  std::vector<std::pair<Rect, Rect>> screenFrames() const;

 private:
  ZazezController& zazez_;
  platform::Windows& windows_;
  std::optional<uint64_t> lastOtherApp_;
  size_t screenIndex_ = 0, screenCount_ = 0;  // the panel's screen among how many, when last seen
};

}  // namespace shell
