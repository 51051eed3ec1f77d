// Threads kept for the whole process, started on first use: some share out the reading of a big
// text's parts, and lanes take the work a caller goes on from (an edit's write into the engine, a
// paste's drawing ahead). Starting threads anew for every paste cost each one the thread starts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace core::edit {

// The processors this process may run on (its affinity, not the machine's count), at least 1.
size_t usable_processors();

// Runs every job once, on the kept threads and on the calling thread, which takes jobs itself
// until none is left and then waits for those begun elsewhere; so it never waits on threads busy
// with other work, and runs them all alone when no thread could be started. Jobs may run in any
// order, at once. When jobs throw, the first exception caught is thrown here after all are done.
void run_together(std::span<const std::function<void()>> jobs);

namespace detail {

// One job run apart: whoever comes first, a kept thread or the one waiting for it, runs it.
class Apart {
 public:
  Apart() = default;
  Apart(const Apart&) = delete;
  Apart& operator=(const Apart&) = delete;
  virtual ~Apart() = default;

  // Runs the job unless it has begun already.
  void take();
  // Until the job ended, running it here when no thread has begun it: so waiting on it never
  // waits on threads busy with other work.
  void finish();

 protected:
  virtual void run() noexcept = 0;

 private:
  std::atomic<bool> begun_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;  // guarded by `mutex_`
};

class KeptThreads;

template <class T>
class Outcome : public Apart {
 public:
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr failure;
};

template <class T, class F>
class Bound final : public Outcome<T> {
 public:
  explicit Bound(F job) : job_(std::move(job)) {}

 private:
  void run() noexcept override {
    try {
      if constexpr (std::is_void_v<T>) {
        (*job_)();
        this->value = true;
      } else {
        this->value.emplace((*job_)());
      }
    } catch (...) {
      this->failure = std::current_exception();
    }
    // What the job holds goes here, not with the last handle.
    try {
      job_.reset();
    } catch (...) {
    }
  }

  std::optional<F> job_;
};

}  // namespace detail

class Lane;

// A job going on on a kept thread, as a future of std::async would: get() waits for its value or
// throws what it threw, and a handle dropped or assigned over waits for its job first. Waiting runs
// the job on the waiting thread when no kept thread has begun it.
template <class T>
class Later {
 public:
  Later() = default;
  Later(Later&&) noexcept = default;
  Later& operator=(Later&& other) noexcept {
    if (this != &other) {
      settle();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;
  ~Later() { settle(); }

  bool valid() const { return state_ != nullptr; }

  // The job's value, once; the handle holds none after.
  T get() {
    std::shared_ptr<detail::Outcome<T>> state = std::move(state_);
    state->finish();
    if (state->failure) std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
  }

 private:
  friend class Lane;

  explicit Later(std::shared_ptr<detail::Outcome<T>> state) : state_(std::move(state)) {}

  void settle() noexcept {
    if (state_) std::exchange(state_, nullptr)->finish();
  }

  std::shared_ptr<detail::Outcome<T>> state_;
};

// One thread kept for the process, started on first use, that runs the jobs started on it in
// turn while their callers go on. Work of one kind kept to one lane lands on the same thread each
// time, and so on the heap its last job left warm, which a thread of its own each time or any of
// several threads did not find.
class Lane {
 public:
  Lane();
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  template <class F>
  Later<std::invoke_result_t<std::decay_t<F>&>> start(F&& job) {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    auto state = std::make_shared<detail::Bound<T, std::decay_t<F>>>(std::forward<F>(job));
    hand_over(state);
    return Later<T>(std::move(state));
  }

 private:
  void hand_over(std::shared_ptr<detail::Apart> job);

  std::once_flag started_;
  std::unique_ptr<detail::KeptThreads> thread_;
};

}  // namespace core::edit
