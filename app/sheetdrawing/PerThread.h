// Tables each thread keeps for itself: the interface thread measures text to lay it out while the
// store's worker measures the same notes for sheet.md, and a table shared by both was emptied
// under the other's feet.
#pragma once

#include <memory>
#include <thread>

namespace canvas {

// The thread that loaded the application's libraries, which is the interface thread.
bool onInterfaceThread();

// This thread's own T. The interface thread's is never destroyed (a font freed among the exit
// handlers, after Qt's font data is gone, crashes); another thread's goes with the thread.
template <class T>
T& perThread() {
  if (onInterfaceThread()) {
    static auto* kept = new T;
    return *kept;
  }
  thread_local std::unique_ptr<T> kept = std::make_unique<T>();
  return *kept;
}

}  // namespace canvas
