// Work that runs behind the interface thread: the landing's pool at a lower priority, and the
// heap's trims on a thread of their own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/platform/Heap.h"
#include "app/threads/Behind.h"
#include "app/threads/Handoff.h"

namespace behind_test {

using namespace std::chrono_literals;

int ownNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// What a job saw of its own thread's priority, waited for with a far deadline.
struct Seen {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<int> nice;
  void tell(int n) {
    std::lock_guard hold(lock);
    nice = n;
    changed.notify_all();
  }
  std::optional<int> wait() {
    std::unique_lock hold(lock);
    changed.wait_for(hold, 60s, [&] { return nice.has_value(); });
    return std::exchange(nice, std::nullopt);
  }
};

TEST(Behind, OnlyTheLandingsThreadsRunLower) {
  const int mine = ownNice();
  Seen seen;
  // One after another, so a thread takes more than one: each is lowered once, not again per job.
  for (int i = 0; i < 4; ++i) {
    threads::startBehind([&seen] { seen.tell(ownNice()); });
    EXPECT_EQ(seen.wait(), std::optional(mine + threads::kBehindNice))
        << "job " << i << " behind the interface";
  }
  // Neither the asking thread nor the shared pool's threads moved.
  EXPECT_EQ(ownNice(), mine);
  threads::start(*QThreadPool::globalInstance(), [&seen] { seen.tell(ownNice()); });
  EXPECT_EQ(seen.wait(), std::optional(mine)) << "the shared pool's job";
  threads::waitForDone(threads::behind());
  threads::waitForDone(*QThreadPool::globalInstance());
}

// A trim that runs only when let go, counting its runs.
struct HeldTrim {
  std::mutex lock;
  std::condition_variable changed;
  int started = 0, ended = 0, allowed = 0;
  std::thread::id on;
  void run() {
    std::unique_lock hold(lock);
    on = std::this_thread::get_id();
    ++started;
    changed.notify_all();
    changed.wait_for(hold, 60s, [&] { return allowed >= started; });
    ++ended;
    changed.notify_all();
  }
  void let() {
    std::lock_guard hold(lock);
    ++allowed;
    changed.notify_all();
  }
  bool waitStarted(int n) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, 60s, [&] { return started >= n; });
  }
};

TEST(Behind, TheHeapIsTrimmedWithoutTheAskerWaiting) {
  HeldTrim trim;
  {
    platform::GlibcHeap heap([&trim] { trim.run(); });
    heap.giveBack();
    ASSERT_TRUE(trim.waitStarted(1)) << "the first trim never began";
    // Asked back while the trim is held: the asks return at once and make one trim more.
    heap.giveBack();
    heap.giveBack();
    {
      std::lock_guard hold(trim.lock);
      EXPECT_NE(trim.on, std::this_thread::get_id());
      EXPECT_EQ(trim.started, 1);
      EXPECT_EQ(trim.ended, 0);
    }
    trim.let();
    ASSERT_TRUE(trim.waitStarted(2)) << "the asks made meanwhile were dropped";
    trim.let();
    heap.settle();
    std::lock_guard hold(trim.lock);
    EXPECT_EQ(trim.started, 2);
    EXPECT_EQ(trim.ended, 2);
  }
  // Gone with an ask owed and unstarted, or never asked: it ends without a trim.
  std::atomic<int> runs = 0;
  {
    platform::GlibcHeap idle([&runs] { ++runs; });
  }
  EXPECT_EQ(runs.load(), 0);
  platform::GlibcHeap real;
  real.giveBack();
  real.settle();
}

}  // namespace behind_test
