// Result<T, E>: a value or an error, the one error-carrying return type of the whole tree.
// Failures that come from outside data are returned this way; nothing throws across a layer.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vova {

// Wraps an error so that Result's constructor can tell it from a value of the same type.
template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U&&>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class F>
  Result(Err<F> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // value() and the dereference operators require ok(); error() requires !ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // Written out, not defaulted: `return {}` would otherwise zero the whole error slot before
  // constructing it, on every success.
  Result() noexcept {}
  template <class F>
  Result(Err<F> e) : error_(std::in_place, std::move(e.error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // error() requires !ok().
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  // Optional so that error types without a default constructor work too.
  std::optional<E> error_;
};

}  // namespace vova

// Returns the error of `expr` from the enclosing function, which must return a Result with a
// compatible error type; otherwise yields nothing.
#define VOVA_TRY_VOID(expr)                                                              \
  do {                                                                                   \
    auto vova_try_result_ = (expr);                                                      \
    if (!vova_try_result_.ok()) return ::vova::err(std::move(vova_try_result_).error()); \
  } while (0)

// Declares `var` from the value of `expr`, or returns its error.
#define VOVA_TRY(var, expr)                                                      \
  auto var##_result_ = (expr);                                                   \
  if (!var##_result_.ok()) return ::vova::err(std::move(var##_result_).error()); \
  auto var = std::move(var##_result_).value()
