// Arena: a generational slab. Values live inline in one growable vector and are named by small
// copyable handles (slot and generation), so a handle kept after its value was removed never
// reaches the value that later reuses the slot.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/error.h"

namespace yerl {

// A generation is never zero; after u32::MAX it starts again at 1.
using Generation = std::uint32_t;

inline Generation next_generation(Generation g) {
  return g == std::numeric_limits<std::uint32_t>::max() ? 1 : g + 1;
}

// The handle of one value of an Arena.
struct Index {
  std::uint32_t slot = 0;
  Generation generation = 0;

  friend bool operator==(const Index&, const Index&) = default;
};

template <class T>
class Arena {
 public:
  Arena() = default;

  // Stores `value` and returns its handle. Reuses the most recently freed slot first.
  Index insert(T value);

  // Takes the value out when `index` is live; otherwise returns none and changes nothing.
  std::optional<T> remove(Index index);

  // The value when `index` is live, else null.
  const T* get(Index index) const;
  T* get_mut(Index index);

  // Two values at once; the handles must differ (a fatal stop otherwise). A side whose handle
  // is not live is null.
  std::pair<T*, T*> get2_mut(Index a, Index b);

  std::uint32_t len() const { return len_; }
  bool empty() const { return len_ == 0; }
  // Number of slots ever used, occupied or free.
  std::size_t capacity_used() const { return storage_.size(); }

 private:
  struct Entry {
    Generation generation = 1;
    std::uint32_t next_free = 0;  // free pointer (slot + 1) of the next empty entry; 0 = none
    std::optional<T> value;       // empty when the slot is free
  };

  static std::uint32_t free_pointer(std::uint32_t slot) {
    if (slot == std::numeric_limits<std::uint32_t>::max()) {
      internal_error("u32 overflowed calculating free pointer from u32");
    }
    return slot + 1;
  }

  std::vector<Entry> storage_;    // never shrinks
  std::uint32_t len_ = 0;         // occupied entries
  std::uint32_t first_free_ = 0;  // free pointer of the free list's head; 0 = none
};

template <class T>
Index Arena<T>::insert(T value) {
  if (len_ == std::numeric_limits<std::uint32_t>::max()) {
    internal_error("Cannot insert more than u32::MAX elements into Arena");
  }
  ++len_;
  if (first_free_ != 0) {
    std::uint32_t slot = first_free_ - 1;
    if (slot >= storage_.size()) internal_error("first_free pointed past the end of the arena's storage");
    Entry& entry = storage_[slot];
    if (entry.value.has_value()) internal_error("first_free pointed to an occupied entry");
    first_free_ = entry.next_free;
    entry.generation = next_generation(entry.generation);
    entry.next_free = 0;
    entry.value.emplace(std::move(value));
    return Index{slot, entry.generation};
  }
  if (storage_.size() > std::numeric_limits<std::uint32_t>::max()) {
    internal_error("Arena storage exceeded what can be represented by a u32");
  }
  auto slot = static_cast<std::uint32_t>(storage_.size());
  storage_.push_back(Entry{1, 0, std::optional<T>(std::move(value))});
  return Index{slot, 1};
}

template <class T>
std::optional<T> Arena<T>::remove(Index index) {
  if (index.slot >= storage_.size()) return std::nullopt;
  Entry& entry = storage_[index.slot];
  if (!entry.value.has_value() || entry.generation != index.generation) return std::nullopt;
  std::uint32_t pointer = free_pointer(index.slot);
  std::optional<T> out = std::move(entry.value);
  entry.value.reset();
  entry.next_free = first_free_;
  first_free_ = pointer;
  --len_;
  return out;
}

template <class T>
const T* Arena<T>::get(Index index) const {
  if (index.slot >= storage_.size()) return nullptr;
  const Entry& entry = storage_[index.slot];
  if (!entry.value.has_value() || entry.generation != index.generation) return nullptr;
  return &*entry.value;
}

template <class T>
T* Arena<T>::get_mut(Index index) {
  return const_cast<T*>(std::as_const(*this).get(index));
}

template <class T>
std::pair<T*, T*> Arena<T>::get2_mut(Index a, Index b) {
  if (a == b) internal_error("Arena::get2_mut is called with two identical indices");
  if (a.slot == b.slot) {
    if (a.slot >= storage_.size()) return {nullptr, nullptr};
    Entry& entry = storage_[a.slot];
    if (!entry.value.has_value()) return {nullptr, nullptr};
    if (entry.generation == a.generation) return {&*entry.value, nullptr};
    if (entry.generation == b.generation) return {nullptr, &*entry.value};
    return {nullptr, nullptr};
  }
  return {get_mut(a), get_mut(b)};
}

}  // namespace yerl

template <>
struct std::hash<yerl::Index> {
  std::size_t operator()(const yerl::Index& i) const noexcept {
    return std::hash<std::uint64_t>()((std::uint64_t{i.slot} << 32) | i.generation);
  }
};
