// What every service object and function shares: the failure that crosses to the application,
// the undo step of a sheet change, reading ids, and the lock a changing object keeps.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "core/doc/step.h"
#include "core/error.h"
#include "core/uuid.h"

namespace service {

// The one failure of the interface: a message meant for a person, and for a file that could not
// be written the system's error number (0 otherwise), which tells a read-only folder from a full disk.
struct CoreError {
  std::string message;
  int code = 0;
};

template <class T>
using Answer = vova::Result<T, CoreError>;

// A sheet document's failure as it crosses: its message.
CoreError failed(const core::DocError& error);

// The UUID an id text names, or "{text} isn't an id".
Answer<core::Uuid> read_id(std::string_view text);

// A fault inside a core call (a broken invariant, an exhausted resource). It never crosses as a
// CoreError: the application logs it and goes on.
struct Unexpected {
  std::string what;
};

// How a change written into a sheet document counts for undo.
using Step = core::doc::Step;

// Runs one call where it enters the core, catching any fault it throws.
template <class F>
auto enter(F&& call) -> vova::Result<std::invoke_result_t<F>, Unexpected> {
  using R = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(call)();
      return {};
    } else {
      return std::forward<F>(call)();
    }
  } catch (const std::exception& fault) {
    return vova::err(Unexpected{fault.what()});
  } catch (...) {
    return vova::err(Unexpected{"an unknown fault"});
  }
}

// A fault caught where the call entered the core, as the interface's one failure.
template <class T>
Answer<T> flatten(vova::Result<Answer<T>, Unexpected> outcome) {
  if (!outcome) return vova::err(CoreError{std::move(outcome).error().what});
  return std::move(*outcome);
}

// The lock of a service object that changes, held for the whole of every call. A call that ends
// in a fault poisons it; objects that must not go on from a half-done state refuse every later
// call, the others go on with the state as the fault left it.
class CallLock {
 public:
  enum class Poisoning { Ignore, Refuse };

  explicit CallLock(Poisoning poisoning) : poisoning_(poisoning) {}
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

  template <class F>
  auto run(F&& call) -> vova::Result<std::invoke_result_t<F>, Unexpected> {
    std::lock_guard<std::mutex> hold(mutex_);
    if (poisoned_ && poisoning_ == Poisoning::Refuse) {
      return vova::err(Unexpected{"an earlier call stopped with an unexpected failure"});
    }
    auto outcome = enter(std::forward<F>(call));
    if (!outcome.ok()) poisoned_ = true;
    return outcome;
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  const Poisoning poisoning_;
  bool poisoned_ = false;  // a call stopped with a fault while holding the lock
};

}  // namespace service
