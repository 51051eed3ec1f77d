#include "core/edit/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace core::edit {
namespace {

// One call's jobs. Threads claim them by number; a thread that finds none left drops the batch,
// which may outlive the call (the jobs themselves are never touched past `size` claims).
struct Batch {
  std::span<const std::function<void()>> jobs;
  size_t size = 0;
  std::atomic<size_t> next{0};
  std::atomic<size_t> left{0};  // jobs not yet finished
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;           // guarded by `mutex`
  std::exception_ptr failure;  // the first, guarded by `mutex`

  // Runs jobs until none is left to claim.
  void work() {
    for (size_t k = next.fetch_add(1); k < size; k = next.fetch_add(1)) {
      std::exception_ptr thrown;
      try {
        jobs[k]();
      } catch (...) {
        thrown = std::current_exception();
      }
      if (thrown) {
        std::lock_guard lock(mutex);
        if (!failure) failure = thrown;
      }
      if (left.fetch_sub(1) == 1) {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
      }
    }
  }
};

}  // namespace

namespace detail {

class KeptThreads {
 public:
  explicit KeptThreads(size_t count) {
    try {
      for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: callers run what is left themselves.
    }
  }
  ~KeptThreads() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  KeptThreads(const KeptThreads&) = delete;
  KeptThreads& operator=(const KeptThreads&) = delete;

  // Asks up to `helpers` idle threads to join the batch.
  void offer(const std::shared_ptr<Batch>& batch, size_t helpers) {
    helpers = std::min(helpers, threads_.size());
    if (helpers == 0) return;
    {
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < helpers; ++i) waiting_.emplace_back([batch] { batch->work(); });
    }
    if (helpers == 1)
      wake_.notify_one();
    else
      wake_.notify_all();
  }

  // Queues the job for the first thread free; with none, whoever waits for it runs it.
  void offer(std::shared_ptr<detail::Apart> job) {
    if (threads_.empty()) return;
    {
      std::lock_guard lock(mutex_);
      waiting_.emplace_back([job = std::move(job)] { job->take(); });
    }
    wake_.notify_one();
  }

 private:
  void serve() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        work = std::move(waiting_.front());
        waiting_.pop_front();
      }
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  // Work for the next thread free: a job apart, or a batch to join (one entry per thread asked).
  std::deque<std::function<void()>> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // last, so they start once the rest is made
};

}  // namespace detail

namespace {

using detail::KeptThreads;

KeptThreads& kept() {
  // As many as may run beside the caller, up to the parts a text is read in.
  static KeptThreads threads(std::min<size_t>(usable_processors(), 8) - 1);
  return threads;
}

}  // namespace

namespace detail {

void Apart::take() {
  if (begun_.exchange(true)) return;
  run();
  std::lock_guard lock(mutex_);
  done_ = true;
  ended_.notify_all();
}

void Apart::finish() {
  if (!begun_.exchange(true)) {
    run();
    std::lock_guard lock(mutex_);
    done_ = true;
    return;
  }
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return done_; });
}

}  // namespace detail

Lane::Lane() = default;
Lane::~Lane() = default;

void Lane::hand_over(std::shared_ptr<detail::Apart> job) {
  std::call_once(started_, [this] { thread_ = std::make_unique<KeptThreads>(1); });
  thread_->offer(std::move(job));
}

size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(CPU_COUNT(&set), 1));
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

void run_together(std::span<const std::function<void()>> jobs) {
  if (jobs.empty()) return;
  auto batch = std::make_shared<Batch>();
  batch->jobs = jobs;
  batch->size = jobs.size();
  batch->left = jobs.size();
  if (jobs.size() > 1) kept().offer(batch, jobs.size() - 1);
  batch->work();
  std::unique_lock lock(batch->mutex);
  batch->finished.wait(lock, [&] { return batch->done; });
  if (batch->failure) std::rethrow_exception(batch->failure);
}

}  // namespace core::edit
