// Arena: a generational slab. Values live inline in one growable vector and are named by small
// copyable handles (slot and generation), so a handle kept after its value was removed never
// reaches the value that later reuses the slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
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

  // Asks the cache for the value's lines ahead of a read; does nothing for a handle past the end.
  // Reads nothing itself, so a stale handle costs only the wasted request.
  void prefetch(Index index) const {
    if (index.slot >= storage_.size()) return;
    const char* at = reinterpret_cast<const char*>(&storage_[index.slot]);
    __builtin_prefetch(at);
    if constexpr (sizeof(Entry) > 64) __builtin_prefetch(at + sizeof(Entry) - 1);
  }
  // The same for the entry's first line (its live check) and the line `offset` bytes into the value.
  void prefetch_at(Index index, std::size_t offset) const {
    if (index.slot >= storage_.size()) return;
    const Entry& e = storage_[index.slot];
    __builtin_prefetch(&e);
    __builtin_prefetch(reinterpret_cast<const char*>(&e.value) + offset);
  }

  std::uint32_t len() const { return len_; }
  bool empty() const { return len_ == 0; }
  // Number of slots ever used, occupied or free.
  std::size_t capacity_used() const { return storage_.size(); }

 private:
  // The value lives in place only while the slot is taken, told by `next_free`: a flag of its own
  // padded every entry of the tree's arenas by eight bytes.
  static constexpr std::uint32_t kTaken = std::numeric_limits<std::uint32_t>::max();
  struct Entry {
    Generation generation = 1;
    std::uint32_t next_free = 0;  // free pointer (slot + 1) of the next empty entry, 0 = none; or kTaken
    union {
      T value;
    };

    Entry() {}
    Entry(Generation g, T&& v) : generation(g), next_free(kTaken) { ::new (&value) T(std::move(v)); }
    Entry(const Entry& o) : generation(o.generation), next_free(o.next_free) {
      if (o.taken()) ::new (&value) T(o.value);
    }
    Entry(Entry&& o) noexcept(std::is_nothrow_move_constructible_v<T>)
        : generation(o.generation), next_free(o.next_free) {
      if (o.taken()) ::new (&value) T(std::move(o.value));
    }
    Entry& operator=(const Entry& o) {
      if (this != &o) {
        Entry copy(o);
        *this = std::move(copy);
      }
      return *this;
    }
    Entry& operator=(Entry&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
      if (this != &o) {
        clear();
        generation = o.generation;
        if (o.taken()) ::new (&value) T(std::move(o.value));
        next_free = o.next_free;
      }
      return *this;
    }
    ~Entry() { clear(); }

    bool taken() const { return next_free == kTaken; }
    void clear() {
      if (taken()) value.~T();
      next_free = 0;
    }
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
    if (entry.taken()) internal_error("first_free pointed to an occupied entry");
    first_free_ = entry.next_free;
    entry.generation = next_generation(entry.generation);
    ::new (&entry.value) T(std::move(value));
    entry.next_free = kTaken;
    return Index{slot, entry.generation};
  }
  // The last slot's free pointer would read as kTaken.
  if (storage_.size() >= kTaken - 1) {
    internal_error("Arena storage exceeded what can be represented by a u32");
  }
  auto slot = static_cast<std::uint32_t>(storage_.size());
  storage_.emplace_back(Generation{1}, std::move(value));
  return Index{slot, 1};
}

template <class T>
std::optional<T> Arena<T>::remove(Index index) {
  if (index.slot >= storage_.size()) return std::nullopt;
  Entry& entry = storage_[index.slot];
  if (!entry.taken() || entry.generation != index.generation) return std::nullopt;
  std::uint32_t pointer = free_pointer(index.slot);
  std::optional<T> out(std::move(entry.value));
  entry.clear();
  entry.next_free = first_free_;
  first_free_ = pointer;
  --len_;
  return out;
}

template <class T>
const T* Arena<T>::get(Index index) const {
  if (index.slot >= storage_.size()) return nullptr;
  const Entry& entry = storage_[index.slot];
  if (!entry.taken() || entry.generation != index.generation) return nullptr;
  return &entry.value;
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
    if (!entry.taken()) return {nullptr, nullptr};
    if (entry.generation == a.generation) return {&entry.value, nullptr};
    if (entry.generation == b.generation) return {nullptr, &entry.value};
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
