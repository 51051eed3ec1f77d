// ArrayVec: a vector of at most N elements held inline, for B-tree child slots and the values of
// a list delta item. Never allocates; going past the capacity is a fatal stop.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "engine/base/error.h"

namespace yerl {

template <class T, std::size_t N>
class ArrayVec {
 public:
  static constexpr std::size_t kCapacity = N;

  ArrayVec() = default;
  ArrayVec(std::initializer_list<T> items) {
    for (const T& item : items) push_back(item);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == N; }
  static constexpr std::size_t capacity() { return N; }

  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T& back() { return items_[size_ - 1]; }
  const T& back() const { return items_[size_ - 1]; }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

  void push_back(T item) {
    if (size_ == N) internal_error("ArrayVec: push into a full vector");
    items_[size_++] = std::move(item);
  }

  // Inserts before position `at` (at <= size), shifting the rest up.
  void insert(std::size_t at, T item) {
    if (at > size_ || size_ == N) internal_error("ArrayVec: insert outside the vector");
    for (std::size_t i = size_; i > at; --i) items_[i] = std::move(items_[i - 1]);
    items_[at] = std::move(item);
    ++size_;
  }

  // Removes and returns the element at `at` (at < size), shifting the rest down.
  T remove(std::size_t at) {
    if (at >= size_) internal_error("ArrayVec: remove outside the vector");
    T out = std::move(items_[at]);
    for (std::size_t i = at; i + 1 < size_; ++i) items_[i] = std::move(items_[i + 1]);
    items_[--size_] = T{};
    return out;
  }

  // Keeps the first `n` elements (n <= size); dropped ones are released at once.
  void truncate(std::size_t n) {
    if (n > size_) internal_error("ArrayVec: truncate past the end");
    for (std::size_t i = n; i < size_; ++i) items_[i] = T{};
    size_ = n;
  }

  // Drops the first `n` elements (n <= size), moving the rest to the front.
  void remove_front(std::size_t n) {
    if (n > size_) internal_error("ArrayVec: remove past the end");
    if (n == 0) return;
    for (std::size_t i = n; i < size_; ++i) items_[i - n] = std::move(items_[i]);
    truncate(size_ - n);
  }

  void clear() { truncate(0); }

  friend bool operator==(const ArrayVec& a, const ArrayVec& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a.items_[i] == b.items_[i])) return false;
    }
    return true;
  }

 private:
  std::array<T, N> items_{};  // slots past size_ hold default values
  std::size_t size_ = 0;
};

}  // namespace yerl
