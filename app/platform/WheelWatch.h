// Wheels turned anywhere in the session: the lock hands a gesture to the window behind and must
// hear it go on there.
#pragma once

#include <functional>

namespace platform {

class WheelWatch {
 public:
  virtual ~WheelWatch() = default;
  // `onWheel` runs on the main thread for each wheel step anywhere, ours included.
  virtual void watchWheels(std::function<void()> onWheel) = 0;
};

}  // namespace platform
