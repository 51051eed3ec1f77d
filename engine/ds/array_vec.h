// ArrayVec: a vector of at most N elements held inline, for B-tree child slots and the values of
// a list delta item. Never allocates; going past the capacity is a fatal stop.
//
// Only the first size() slots hold live elements: copying, moving and destroying touch those
// alone, so a nearly empty vector of large elements costs what its live elements cost.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/base/error.h"

namespace yerl {

template <class T, std::size_t N>
class ArrayVec {
  static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;

 public:
  static constexpr std::size_t kCapacity = N;

  ArrayVec() = default;
  ArrayVec(std::initializer_list<T> items) {
    for (const T& item : items) push_back(item);
  }
  ArrayVec(const ArrayVec& other) { copy_from(other); }
  ArrayVec(ArrayVec&& other) noexcept { move_from(other); }
  ArrayVec& operator=(const ArrayVec& other) {
    if (this != &other) {
      clear();
      copy_from(other);
    }
    return *this;
  }
  ArrayVec& operator=(ArrayVec&& other) noexcept {
    if (this != &other) {
      clear();
      move_from(other);
    }
    return *this;
  }
  ~ArrayVec() { destroy_from(0); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == N; }
  static constexpr std::size_t capacity() { return N; }

  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

  void push_back(T item) {
    if (size_ == N) internal_error("ArrayVec: push into a full vector");
    ::new (static_cast<void*>(data() + size_)) T(std::move(item));
    ++size_;
  }

  // Inserts before position `at` (at <= size), shifting the rest up.
  void insert(std::size_t at, T item) {
    if (at > size_ || size_ == N) internal_error("ArrayVec: insert outside the vector");
    T* d = data();
    if (at == size_) {
      ::new (static_cast<void*>(d + size_)) T(std::move(item));
    } else {
      ::new (static_cast<void*>(d + size_)) T(std::move(d[size_ - 1]));
      for (std::size_t i = size_ - 1; i > at; --i) d[i] = std::move(d[i - 1]);
      d[at] = std::move(item);
    }
    ++size_;
  }

  // Removes and returns the element at `at` (at < size), shifting the rest down.
  T remove(std::size_t at) {
    if (at >= size_) internal_error("ArrayVec: remove outside the vector");
    T* d = data();
    T out = std::move(d[at]);
    for (std::size_t i = at; i + 1 < size_; ++i) d[i] = std::move(d[i + 1]);
    destroy_from(size_ - 1);
    return out;
  }

  // Keeps the first `n` elements (n <= size); dropped ones are released at once.
  void truncate(std::size_t n) {
    if (n > size_) internal_error("ArrayVec: truncate past the end");
    destroy_from(n);
  }

  // Drops the first `n` elements (n <= size), moving the rest to the front.
  void remove_front(std::size_t n) {
    if (n > size_) internal_error("ArrayVec: remove past the end");
    if (n == 0) return;
    T* d = data();
    for (std::size_t i = n; i < size_; ++i) d[i - n] = std::move(d[i]);
    truncate(size_ - n);
  }

  void clear() { truncate(0); }

  friend bool operator==(const ArrayVec& a, const ArrayVec& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  T* data() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* data() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

  // Both require an empty vector.
  void copy_from(const ArrayVec& other) {
    if constexpr (kTrivial) {
      if (other.size_ > 0) std::memcpy(storage_, other.storage_, other.size_ * sizeof(T));
    } else {
      for (std::size_t i = 0; i < other.size_; ++i) ::new (static_cast<void*>(data() + i)) T(other[i]);
    }
    size_ = other.size_;
  }
  void move_from(ArrayVec& other) {
    if constexpr (kTrivial) {
      copy_from(other);
    } else {
      for (std::size_t i = 0; i < other.size_; ++i)
        ::new (static_cast<void*>(data() + i)) T(std::move(other[i]));
      size_ = other.size_;
    }
  }
  // Ends the lives of the elements from `n` on.
  void destroy_from(std::size_t n) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (std::size_t i = n; i < size_; ++i) data()[i].~T();
    }
    size_ = n;
  }

  // The count first: a reader checks it before the elements, so a small vector's count and
  // first elements share a cache line.
  std::size_t size_ = 0;
  alignas(T) unsigned char storage_[sizeof(T) * N];
};

}  // namespace yerl
