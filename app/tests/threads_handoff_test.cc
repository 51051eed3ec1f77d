#include "app/threads/Handoff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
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

// A thread's name as the kernel lists it.
std::string threadName(const std::filesystem::path& task) {
  std::ifstream comm(task / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Whether the kernel still lists a thread of this name.
bool threadListed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    if (threadName(task.path()) == name) return true;
  return false;
}

// Waits, for at most a minute, until the threads of this name are gone. A thread's or a pool's wait
// returns before the thread has let go of Qt's data for it, and a process that ends right then
// leaves that data unreached at the leak check.
bool threadsGone(const std::string& name) {
  QDeadlineTimer deadline(60000);
  while (threadListed(name) && !deadline.hasExpired())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !threadListed(name);
}

// Runs this thread's events until `done`, for at most a minute.
template <class F>
bool eventsUntil(F done) {
  QDeadlineTimer deadline(60000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST(ThreadsHandoff, PoolWorkRunsOnThePoolAndLetsGoOfWhatItHeldBeforeTheWaitEnds) {
  auto owned = std::make_unique<QThreadPool>();
  QThreadPool& pool = *owned;
  pool.setMaxThreadCount(2);
  auto held = std::make_shared<int>(0);
  std::atomic<bool> onPool = false, named = false;
  int written = 0;
  for (int i = 0; i < 8; ++i)
    threads::start(pool, [held, &onPool, &named, &written, i, caller = QThread::currentThread()] {
      onPool = QThread::currentThread() != caller;
      // What the wait for the pool's threads to be gone looks for.
      if (i == 0) named = threadName("/proc/thread-self") == "Thread (pooled)";
      if (i == 7) written = 42;
    });
  ASSERT_TRUE(threads::waitForDone(pool, 60000));
  EXPECT_TRUE(onPool);
  EXPECT_TRUE(named);
  EXPECT_EQ(written, 42);
  // Every copy the work kept is gone once the pool is done.
  EXPECT_EQ(held.use_count(), 1);
  owned.reset();
  EXPECT_TRUE(threadsGone("Thread (pooled)"));
}

TEST(ThreadsHandoff, TryStartOnABusyPoolDropsTheWork) {
  auto owned = std::make_unique<QThreadPool>();
  QThreadPool& pool = *owned;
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
  owned.reset();
  EXPECT_TRUE(threadsGone("Thread (pooled)"));
}

TEST(ThreadsHandoff, CallsRunOnTheObjectsThreadAtOnceOnlyWhenItIsThisOne) {
  apptest::ensureApp();
  QThread other;
  other.setObjectName("handoff other");
  other.start();
  QObject there;
  there.moveToThread(&other);
  QObject here;

  // Waited for: the call has run there, and what it wrote is here.
  QThread* ranOn = nullptr;
  std::string nameThere;
  EXPECT_TRUE(threads::postAndWait(&there, [&] {
    ranOn = QThread::currentThread();
    nameThere = threadName("/proc/thread-self");
  }));
  EXPECT_EQ(ranOn, &other);
  EXPECT_EQ(nameThere, "handoff other");  // what the wait for it to be gone looks for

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
  EXPECT_TRUE(threadsGone("handoff other"));
}

}  // namespace threads_handoff_test
