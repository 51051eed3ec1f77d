// SmallSet: a set that holds its first N elements inline and searches them in order, moving to a
// hash set only past them. Most sets built per replay hold one or two containers; these never
// allocate.
#pragma once

#include <array>
#include <cstddef>
#include <unordered_set>

namespace yerl {

template <class T, std::size_t N = 8>
class SmallSet {
 public:
  // True when `value` was not in the set yet.
  bool insert(const T& value) {
    if (!big_.empty()) return big_.insert(value).second;
    for (std::size_t i = 0; i < n_; ++i) {
      if (small_[i] == value) return false;
    }
    if (n_ < N) {
      small_[n_++] = value;
      return true;
    }
    big_.reserve(2 * N);
    big_.insert(small_.begin(), small_.end());
    n_ = 0;
    return big_.insert(value).second;
  }

  std::size_t count(const T& value) const {
    if (!big_.empty()) return big_.count(value);
    for (std::size_t i = 0; i < n_; ++i) {
      if (small_[i] == value) return 1;
    }
    return 0;
  }

  std::size_t size() const { return big_.empty() ? n_ : big_.size(); }
  bool empty() const { return size() == 0; }

 private:
  std::array<T, N> small_{};
  std::size_t n_ = 0;  // live inline elements; 0 once the hash set holds them
  std::unordered_set<T> big_;
};

}  // namespace yerl
