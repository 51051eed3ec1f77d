// A pool for work that fills every core for seconds while nothing waits for it, a paste of
// thousands of files read, decoded and drawn. Qt's raster engine splits a large fill of the
// interface thread over Qt's global pool and waits for it: on that pool, the landing's loops held
// all of its threads but one, and a paint of the panel waited up to half a second for that one.
// Here they leave the global pool free, and run below the interface thread's priority, so the
// interface and the fills it waits for are scheduled first. Only work that no thread waits on may
// run here: a lowered thread cannot be raised again.
#pragma once

#include <sys/resource.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <cerrno>

#include "app/threads/Handoff.h"

namespace threads {

// How far below the interface these run: about a third of a core's share each beside it.
inline constexpr int kBehindNice = 5;

// The queue priority of many short jobs on Qt's global pool, the pictures of a paste written aside:
// after the parts of a fill the interface thread waits for, which Qt queues at 0.
inline constexpr int kAfterFills = -1;

// Lowers the calling thread's priority below what it was, once.
inline void runBehind() {
  thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
  const auto self = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno == 0) setpriority(PRIO_PROCESS, self, now + kBehindNice);
}

// As many threads as cores; let go of when the application quits.
inline QThreadPool& behind() {
  static QThreadPool* pool = [] {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(QThread::idealThreadCount());
    if (auto* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] {
        made->clear();
        threads::waitForDone(*made);
      });
    return made;
  }();
  return *pool;
}

// `work` on a thread of `behind()`, lowered before it runs.
template <class F>
void startBehind(F&& work) {
  start(behind(), [work = std::forward<F>(work)]() mutable {
    runBehind();
    work();
  });
}

}  // namespace threads
