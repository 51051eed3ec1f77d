#include "app/threads/Handoff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/tests/qt_support.h"

namespace threads_handoff_test {

// A latch the tests open from one thread and wait on from another, with a generous deadline.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  void let() {
    std::lock_guard hold(lock);
    open = true;
    changed.notify_all();
  }
  bool waited() {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(60), [&] { return open; });
  }
};

// Runs this thread's events until `done`, for at most a minute.
template <class F>
bool eventsUntil(F done) {
  QDeadlineTimer deadline(60000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST(ThreadsHandoff, PoolWorkRunsOnThePoolAndLetsGoOfWhatItHeldBeforeTheWaitEnds) {
  QThreadPool pool;
  pool.setMaxThreadCount(2);
  auto held = std::make_shared<int>(0);
  std::atomic<bool> onPool = false;
  int written = 0;
  for (int i = 0; i < 8; ++i)
    threads::start(pool, [held, &onPool, &written, i, caller = QThread::currentThread()] {
      onPool = QThread::currentThread() != caller;
      if (i == 7) written = 42;
    });
  ASSERT_TRUE(threads::waitForDone(pool, 60000));
  EXPECT_TRUE(onPool);
  EXPECT_EQ(written, 42);
  // Every copy the work kept is gone once the pool is done.
  EXPECT_EQ(held.use_count(), 1);
}

TEST(ThreadsHandoff, TryStartOnABusyPoolDropsTheWork) {
  QThreadPool pool;
  pool.setMaxThreadCount(1);
  Gate started, release;
  threads::start(pool, [&] {
    started.let();
    release.waited();
  });
  ASSERT_TRUE(started.waited());
  auto held = std::make_shared<int>(0);
  bool ran = false;
  EXPECT_FALSE(threads::tryStart(pool, [held, &ran] { ran = true; }));
  EXPECT_EQ(held.use_count(), 1);
  release.let();
  ASSERT_TRUE(threads::waitForDone(pool, 60000));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(threads::tryStart(pool, [held, &ran] { ran = true; }));
  ASSERT_TRUE(threads::waitForDone(pool, 60000));
  EXPECT_TRUE(ran);
  EXPECT_EQ(held.use_count(), 1);
}

TEST(ThreadsHandoff, CallsRunOnTheObjectsThreadAtOnceOnlyWhenItIsThisOne) {
  apptest::ensureApp();
  QThread other;
  other.start();
  QObject there;
  there.moveToThread(&other);
  QObject here;

  // Waited for: the call has run there, and what it wrote is here.
  QThread* ranOn = nullptr;
  EXPECT_TRUE(threads::postAndWait(&there, [&] { ranOn = QThread::currentThread(); }));
  EXPECT_EQ(ranOn, &other);

  // Queued to this thread: it runs from the event loop, not inside the call.
  bool posted = false;
  threads::post(&here, [&] { posted = true; });
  EXPECT_FALSE(posted);
  EXPECT_TRUE(eventsUntil([&] { return posted; }));

  // The automatic kind: at once here, queued there.
  bool direct = false;
  threads::invoke(&here, [&] { direct = true; });
  EXPECT_TRUE(direct);
  Gate ranThere;
  std::atomic<QThread*> invokedOn = nullptr;
  threads::invoke(&there, [&] {
    invokedOn = QThread::currentThread();
    ranThere.let();
  });
  ASSERT_TRUE(ranThere.waited());
  EXPECT_EQ(invokedOn.load(), &other);

  threads::postAndWait(&there, [&] { there.moveToThread(QCoreApplication::instance()->thread()); });
  other.quit();
  other.wait();
}

}  // namespace threads_handoff_test
