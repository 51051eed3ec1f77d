// A slow disk, as a save meets it: the writes of one file from this process wait while the
// holder's own thread holds it, which lets go when released or after `most` seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "app/platform/CoordinatedFiles.h"

namespace apptest {

class HeldFile {
 public:
  explicit HeldFile(const std::string& path, double most = 10) {
    holder_ = std::thread([this, path, most] {
      platform::CoordinatedFiles::whileHeld(path, [&] {
        std::unique_lock hold(lock_);
        held_ = true;
        changed_.notify_all();
        timedOut_ =
            !changed_.wait_for(hold, std::chrono::duration<double>(most), [this] { return released_; });
      });
    });
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return held_; });
  }
  ~HeldFile() { release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Lets the writes go on; answers whether it had let go by itself, its time up, before: a caller
  // stuck behind it could not release it sooner.
  bool release() {
    {
      std::lock_guard hold(lock_);
      released_ = true;
    }
    changed_.notify_all();
    if (holder_.joinable()) holder_.join();
    return timedOut_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false, timedOut_ = false;
  std::thread holder_;
};

}  // namespace apptest
