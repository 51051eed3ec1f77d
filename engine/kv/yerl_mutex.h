// YerlMutex: the engine's mutex around a value. A holder that fails (throws) while holding it
// poisons it, and any later lock stops the program: the value may be half-changed.
#pragma once

#include <cxxabi.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <tuple>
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

// Locks that share one word, a bit each: whoever needs several of them takes them all with one
// atomic operation and gives them back with at most one more. A local edit needs three of the document's;
// each atomic operation costs about as much as the rest of a keystroke's bookkeeping. The top bit
// tells an unlock that someone sleeps on the word.
//
// A holder of every lock of the word gives them back with a plain store: no one else can change
// the word then but to set the waiters' bit, and a sleeper whose bit that store wipes out wakes by
// itself soon after, since every sleep is timed.
class LockWord {
 public:
  static constexpr std::uint32_t kWaiters = std::uint32_t{1} << 31;

  // Makes `bit` one of the word's locks; before any thread takes one of them.
  void add_lock(std::uint32_t bit) noexcept { members_ |= bit; }

  [[gnu::always_inline]] void lock(std::uint32_t bits) noexcept {
    std::uint32_t seen = word_.load(std::memory_order_relaxed);
    if ((seen & bits) == 0 && word_.compare_exchange_strong(seen, seen | bits, std::memory_order_acquire))
        [[likely]]
      return;
    wait_for(bits);
  }
  bool try_lock(std::uint32_t bits) noexcept {
    std::uint32_t seen = word_.load(std::memory_order_relaxed);
    while ((seen & bits) == 0) {
      if (word_.compare_exchange_weak(seen, seen | bits, std::memory_order_acquire)) return true;
    }
    return false;
  }
  // `bits` are held, so subtracting them clears them: one exchange-add, where a clear that reads
  // the old word back is a loop.
  [[gnu::always_inline]] void unlock(std::uint32_t bits) noexcept {
    if (bits == members_ && word_.load(std::memory_order_relaxed) == bits) [[likely]] {
      word_.store(0, std::memory_order_release);
      return;
    }
    if (word_.fetch_sub(bits, std::memory_order_release) & kWaiters) [[unlikely]]
      wake();
  }

 private:
  [[gnu::noinline]] void wait_for(std::uint32_t bits) noexcept {
    std::uint32_t seen = word_.load(std::memory_order_relaxed);
    while (true) {
      if ((seen & bits) == 0) {
        if (word_.compare_exchange_weak(seen, seen | bits, std::memory_order_acquire)) return;
        continue;
      }
      if ((seen & kWaiters) == 0) {
        if (!word_.compare_exchange_weak(seen, seen | kWaiters, std::memory_order_relaxed)) continue;
        seen |= kWaiters;
      }
      sleep_while(seen);
      seen = word_.load(std::memory_order_relaxed);
    }
  }
  // Sleeps while the word reads `seen`, a millisecond at most (see the class comment).
  void sleep_while(std::uint32_t seen) noexcept {
    timespec limit{0, 1000 * 1000};
    syscall(SYS_futex, static_cast<void*>(&word_), FUTEX_WAIT_PRIVATE, seen, &limit, nullptr, 0);
  }
  // Every sleeper wakes, whichever bits it waits for; one that still finds its bits taken sets the
  // waiters' bit again before it sleeps.
  [[gnu::noinline]] void wake() noexcept {
    word_.fetch_and(~kWaiters, std::memory_order_relaxed);
    syscall(SYS_futex, static_cast<void*>(&word_), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
  }

  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "the futex is the word");
  std::atomic<std::uint32_t> word_{0};
  std::uint32_t members_ = 0;  // the bits of the word's locks, fixed before any is taken
};

[[noreturn, gnu::cold, gnu::noinline]] inline void stop_poisoned(const char* kind) {
  std::fprintf(stderr, "poisoned %s\n", kind);
  std::abort();
}

}  // namespace mutex_detail

// A lock's place in a word that several locks share: see LockWord.
struct SharedLockBit {
  mutex_detail::LockWord* word;
  std::uint32_t bit;
};

template <class... T>
class JointGuard;

template <class T>
class YerlMutex {
 public:
  // `kind` names the lock in the message of a poisoned lock ("YerlMutex" or "mutex").
  explicit YerlMutex(T value, const char* kind = "YerlMutex") : kind_(kind), value_(std::move(value)) {
    own_.add_lock(bit_);
  }
  // For a value that cannot move: built in place from `args`.
  template <class... Args>
  explicit YerlMutex(std::in_place_t, Args&&... args)
      : kind_("YerlMutex"), value_(std::forward<Args>(args)...) {
    own_.add_lock(bit_);
  }
  // A lock that is a bit of a shared word, so that lock_together can take it with the others there.
  YerlMutex(SharedLockBit at, T value)
      : word_(at.word), bit_(at.bit), kind_("YerlMutex"), value_(std::move(value)) {
    word_->add_lock(bit_);
  }
  template <class... Args>
  YerlMutex(SharedLockBit at, std::in_place_t, Args&&... args)
      : word_(at.word), bit_(at.bit), kind_("YerlMutex"), value_(std::forward<Args>(args)...) {
    word_->add_lock(bit_);
  }
  YerlMutex(const YerlMutex&) = delete;
  YerlMutex& operator=(const YerlMutex&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), failing_(other.failing_) {}
    Guard& operator=(Guard&&) = delete;
    [[gnu::always_inline]] ~Guard() {
      if (!owner_) return;
      if (mutex_detail::exceptions_in_flight() > failing_) owner_->poisoned_ = true;
      owner_->word_->unlock(owner_->bit_);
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
    word_->lock(bit_);
    stop_if_poisoned();
    return Guard(this, failing);
  }

  // Whether the lock is held right now (or poisoned); takes and releases it when free.
  bool is_locked() {
    if (!word_->try_lock(bit_)) return true;
    const bool poisoned = poisoned_;
    word_->unlock(bit_);
    return poisoned;
  }

 private:
  template <class... U>
  friend class JointGuard;
  template <class... U>
  friend JointGuard<U...> lock_together_with(std::uint32_t extra, YerlMutex<U>&... mutexes);

  [[gnu::always_inline]] void stop_if_poisoned() const {
    if (poisoned_.load(std::memory_order_relaxed)) [[unlikely]]
      mutex_detail::stop_poisoned(kind_);
  }

  mutex_detail::LockWord own_;
  mutex_detail::LockWord* word_ = &own_;
  std::uint32_t bit_ = 1;
  std::atomic<bool> poisoned_{false};
  const char* kind_;
  T value_;
};

// Several locks of one word, held together: taken by lock_together, released together when it goes.
template <class... T>
class JointGuard {
 public:
  JointGuard(JointGuard&& other) noexcept
      : owners_(std::exchange(other.owners_, {})), bits_(other.bits_), failing_(other.failing_) {}
  JointGuard& operator=(JointGuard&&) = delete;
  [[gnu::always_inline]] ~JointGuard() {
    auto* first = std::get<0>(owners_);
    if (!first) return;
    if (mutex_detail::exceptions_in_flight() > failing_)
      std::apply([](auto*... m) { ((m->poisoned_ = true), ...); }, owners_);
    first->word_->unlock(bits_);
  }
  // The value of the I-th lock given to lock_together.
  template <std::size_t I>
  auto& get() const {
    return std::get<I>(owners_)->value_;
  }

 private:
  template <class... U>
  friend JointGuard<U...> lock_together_with(std::uint32_t extra, YerlMutex<U>&... mutexes);
  JointGuard(std::tuple<YerlMutex<T>*...> owners, std::uint32_t bits, unsigned int failing)
      : owners_(owners), bits_(bits), failing_(failing) {}
  std::tuple<YerlMutex<T>*...> owners_;
  std::uint32_t bits_;
  unsigned int failing_;
};

// Takes the locks as lock_together does below, with the bits `extra` of the same word as well: locks
// of the word that guard no YerlMutex, released with the others.
template <class... T>
[[gnu::always_inline]] inline JointGuard<T...> lock_together_with(std::uint32_t extra,
                                                                  YerlMutex<T>&... mutexes) {
  mutex_detail::LockWord* word = std::get<0>(std::forward_as_tuple(mutexes...)).word_;
  if (((mutexes.word_ != word) || ...)) [[unlikely]] {
    std::fprintf(stderr, "locks taken together share no word\n");
    std::abort();
  }
  const std::uint32_t bits = (mutexes.bit_ | ...) | extra;
  const unsigned int failing = mutex_detail::exceptions_in_flight();
  word->lock(bits);
  (mutexes.stop_if_poisoned(), ...);
  return JointGuard<T...>(std::tuple<YerlMutex<T>*...>(&mutexes...), bits, failing);
}

// Takes locks that share one word at once, with one atomic operation: no order among them to keep,
// and none is held while the call waits for another. Each stops the program as lock() does when a
// holder failed.
template <class... T>
[[gnu::always_inline]] inline JointGuard<T...> lock_together(YerlMutex<T>&... mutexes) {
  return lock_together_with(0, mutexes...);
}

}  // namespace yerl
