// A wait for work handed to the pool, on a lock of our own: Qt's semaphores go unseen by the
// thread checker (Qt is not built with it), which then takes what the work wrote, read after the
// wait, for a race.
#pragma once

#include <condition_variable>
#include <mutex>

namespace paint {

class Handover {
 public:
  // One piece of the work has ended; on its thread.
  void release() {
    std::lock_guard hold(lock_);
    ++ended_;
    changed_.notify_all();
  }
  // Waits until `pieces` have ended.
  void acquire(int pieces = 1) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return ended_ >= pieces; });
    ended_ -= pieces;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int ended_ = 0;
};

}  // namespace paint
