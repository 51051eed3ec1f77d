// An optional value kept on the heap: a record that is large and usually absent (a picture's
// card, a stroke's tie or note) then costs a pointer in every thing that lacks it. It copies and
// compares as the value, converts to and from std::optional, and is set and read as one.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace core {

template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}
  Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Boxed(const std::optional<T>& value) : p_(value ? std::make_unique<T>(*value) : nullptr) {}
  Boxed(std::optional<T>&& value) : p_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
  Boxed(const Boxed& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Boxed>) Boxed&
  operator=(U&& value) {
    p_ = std::make_unique<T>(std::forward<U>(value));
    return *this;
  }
  ~Boxed() = default;

  template <class... A>
  T& emplace(A&&... made) {
    p_ = std::make_unique<T>(std::forward<A>(made)...);
    return *p_;
  }
  template <class U>
  T value_or(U&& otherwise) const {
    return p_ ? *p_ : static_cast<T>(std::forward<U>(otherwise));
  }

  explicit operator bool() const { return p_ != nullptr; }
  bool has_value() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  void reset() { p_.reset(); }

  operator std::optional<T>() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

  friend bool operator==(const Boxed& a, const Boxed& b) { return a.p_ ? b.p_ && *a.p_ == *b.p_ : !b.p_; }
  friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.p_; }
  friend bool operator==(const Boxed& a, const T& b) { return a.p_ && *a.p_ == b; }

 private:
  std::unique_ptr<T> p_;
};

// A value kept on the heap that always reads as one: a rare kind of a variant then costs the
// common kinds a pointer. None held reads as a default value, so a default or moved-from one
// allocates nothing; writing through it makes its own.
template <class T>
class Held {
 public:
  Held() = default;
  Held(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: converts as the value
  Held(const Held& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Held(Held&&) noexcept = default;
  Held& operator=(const Held& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  Held& operator=(Held&&) noexcept = default;
  ~Held() = default;

  const T& operator*() const { return p_ ? *p_ : blank(); }
  T& operator*() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  const T* operator->() const { return &**this; }
  T* operator->() { return &**this; }

  friend bool operator==(const Held& a, const Held& b) { return *a == *b; }

 private:
  static const T& blank() {
    static const T value{};
    return value;
  }
  std::unique_ptr<T> p_;
};

}  // namespace core
