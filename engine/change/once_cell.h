// A cell filled at most once, on first need, and shared from then on. A failed fill leaves it
// empty so that a later request tries again; a second thread asking during a fill waits for it.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "common/result.h"

namespace yerl {

template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  // A copy starts with what the original holds (the value is shared, never changed).
  OnceCell(const OnceCell& other) : value_(other.get()) {}
  OnceCell& operator=(const OnceCell& other) {
    if (this != &other) {
      auto v = other.get();
      std::lock_guard lock(mutex_);
      value_ = std::move(v);
    }
    return *this;
  }

  // The stored value, or null while empty.
  std::shared_ptr<const T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Stores `value` unless the cell is already filled; answers what the cell holds.
  std::shared_ptr<const T> set(std::shared_ptr<const T> value) const {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::move(value);
    return value_;
  }

  // The stored value, filling it with `init` (returning Result<T, E>) first when empty.
  template <class F>
  auto get_or_try_init(F&& init) const
      -> vova::Result<std::shared_ptr<const T>, typename decltype(init())::error_type> {
    std::lock_guard lock(mutex_);
    if (value_) return value_;
    auto made = std::forward<F>(init)();
    if (!made.ok()) return vova::err(std::move(made).error());
    value_ = std::make_shared<const T>(std::move(made).value());
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const T> value_;
};

}  // namespace yerl
