// YerlMutex: the engine's mutex around a value. A holder that fails (throws) while holding it
// poisons it, and any later lock stops the program: the value may be half-changed.
#pragma once

#include <cxxabi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace yerl {

namespace mutex_detail {

// The thread's exception globals as the Itanium C++ ABI lays them out: reading the count of
// exceptions in flight from them costs a load, where std::uncaught_exceptions() is a call into the
// runtime and its thread-local lookup, twice for every lock.
struct EhGlobals {
  void* caught_exceptions;
  unsigned int uncaught_exceptions;
};

inline thread_local constinit const EhGlobals* eh_globals = nullptr;

inline unsigned int exceptions_in_flight() noexcept {
  const EhGlobals* g = eh_globals;
  if (!g) [[unlikely]] {
    g = reinterpret_cast<const EhGlobals*>(abi::__cxa_get_globals());
    eh_globals = g;
  }
  return g->uncaught_exceptions;
}

// A lock that takes one atomic exchange when free and one to release, inline: the document's
// locks are taken several times for every local edit, almost always uncontended. A waiter sleeps
// on the state word (0 free, 1 held, 2 held with waiters).
class FastLock {
 public:
  [[gnu::always_inline]] void lock() noexcept {
    std::uint32_t seen = 0;
    if (state_.compare_exchange_strong(seen, 1, std::memory_order_acquire)) [[likely]]
      return;
    wait_for(seen);
  }
  bool try_lock() noexcept {
    std::uint32_t seen = 0;
    return state_.compare_exchange_strong(seen, 1, std::memory_order_acquire);
  }
  [[gnu::always_inline]] void unlock() noexcept {
    if (state_.exchange(0, std::memory_order_release) == 2) [[unlikely]]
      state_.notify_one();
  }

 private:
  // The contended part of lock(), `seen` the state the first try found.
  [[gnu::noinline]] void wait_for(std::uint32_t seen) noexcept {
    if (seen != 2) seen = state_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
      state_.wait(2, std::memory_order_relaxed);
      seen = state_.exchange(2, std::memory_order_acquire);
    }
  }

  std::atomic<std::uint32_t> state_{0};
};

[[noreturn, gnu::cold, gnu::noinline]] inline void stop_poisoned(const char* kind) {
  std::fprintf(stderr, "poisoned %s\n", kind);
  std::abort();
}

}  // namespace mutex_detail

template <class T>
class YerlMutex {
 public:
  // `kind` names the lock in the message of a poisoned lock ("YerlMutex" or "mutex").
  explicit YerlMutex(T value, const char* kind = "YerlMutex") : kind_(kind), value_(std::move(value)) {}
  // For a value that cannot move: built in place from `args`.
  template <class... Args>
  explicit YerlMutex(std::in_place_t, Args&&... args)
      : kind_("YerlMutex"), value_(std::forward<Args>(args)...) {}
  YerlMutex(const YerlMutex&) = delete;
  YerlMutex& operator=(const YerlMutex&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), failing_(other.failing_) {}
    Guard& operator=(Guard&&) = delete;
    [[gnu::always_inline]] ~Guard() {
      if (!owner_) return;
      if (mutex_detail::exceptions_in_flight() > failing_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class YerlMutex;
    Guard(YerlMutex* owner, unsigned int failing) : owner_(owner), failing_(failing) {}
    YerlMutex* owner_;
    unsigned int failing_;  // exceptions in flight when the lock was taken
  };

  // Waits for the lock. Stops the program with "poisoned " and the kind when a holder failed.
  [[gnu::always_inline]] Guard lock() {
    const unsigned int failing = mutex_detail::exceptions_in_flight();
    mutex_.lock();
    if (poisoned_.load(std::memory_order_relaxed)) [[unlikely]]
      mutex_detail::stop_poisoned(kind_);
    return Guard(this, failing);
  }

  // Whether the lock is held right now (or poisoned); takes and releases it when free.
  bool is_locked() {
    if (!mutex_.try_lock()) return true;
    const bool poisoned = poisoned_;
    mutex_.unlock();
    return poisoned;
  }

 private:
  mutex_detail::FastLock mutex_;
  std::atomic<bool> poisoned_{false};
  const char* kind_;
  T value_;
};

}  // namespace yerl
