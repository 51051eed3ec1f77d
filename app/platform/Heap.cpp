#include "app/platform/Heap.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace platform {

GlibcHeap::GlibcHeap(std::function<void()> trim) : trim_(std::move(trim)) {
  if (!trim_) trim_ = [] { malloc_trim(0); };
}

GlibcHeap::~GlibcHeap() {
  {
    std::lock_guard hold(lock_);
    over_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void GlibcHeap::giveBack() {
  {
    std::lock_guard hold(lock_);
    owed_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { trims(); });
  }
  changed_.notify_all();
}

void GlibcHeap::settle() {
  std::unique_lock hold(lock_);
  changed_.wait(hold, [this] { return over_ || (!owed_ && !running_); });
}

void GlibcHeap::trims() {
  // The kernel's work of taking pages back comes after the interface's.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  std::unique_lock hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return owed_ || over_; });
    if (over_) return;
    owed_ = false;
    running_ = true;
    hold.unlock();
    trim_();
    hold.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace platform
