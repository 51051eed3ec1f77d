/*
 * Callers and one worker thread meet over a single waiting slot guarded by a mutex: post fills it,
 * work empties it and writes with the mutex released, and one condition variable wakes both sides.
 */
#include "app/sheetstore/SheetSaver.h"

#include <utility>

namespace sheets {

SheetSaver::~SheetSaver() {
  {
    std::lock_guard hold(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SheetSaver::post(std::function<void()> write, std::function<void()> dropped) {
  std::function<void()> superseded;
  {
    std::lock_guard hold(lock_);
    if (waiting_) superseded = std::exchange(dropWaiting_, {});
    waiting_ = std::move(write);
    dropWaiting_ = std::move(dropped);
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  changed_.notify_all();
  // Called with the lock released, so it may use this saver without deadlock.
  if (superseded) superseded();
}

void SheetSaver::settle() {
  std::unique_lock hold(lock_);
  changed_.wait(hold, [this] { return !writing_ && !waiting_; });
}

bool SheetSaver::busy() {
  std::lock_guard hold(lock_);
  return writing_ || waiting_;
}

void SheetSaver::work() {
  std::unique_lock hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return waiting_ || ending_; });
    // What was handed in is written before the worker ends.
    if (!waiting_) return;
    auto write = std::move(*waiting_);
    // Moving from the optional leaves it engaged; unreset, it would count as another save.
    waiting_.reset();
    dropWaiting_ = {};
    // Set before unlocking, so settle never sees a taken save as finished.
    writing_ = true;
    hold.unlock();
    write();
    write = nullptr;  // what it holds goes before anyone is told it is done
    hold.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace sheets
