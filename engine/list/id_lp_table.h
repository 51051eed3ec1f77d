// IdLpTable: a map keyed by IdLp, its entries held in one array and found by linear probing.
// The movable-list state looks up an element or a position for every element a diff touches, in
// no order of memory; a node-based map paid a cache miss for the bucket, another for the node and
// often a third for the next node, read only to see where the bucket ends. Here a lookup mostly
// reads one slot. Removal shifts the entries after it back, so no tombstones pile up. Values move
// when the table grows or an entry is removed: pointers into it last until the next change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/base/ids.h"

namespace yerl {

template <class V>
class IdLpTable {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  V* find(IdLp key) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.peer == key.peer && s.lamport == key.lamport) return &s.value;
    }
  }
  const V* find(IdLp key) const { return const_cast<IdLpTable*>(this)->find(key); }
  // Starts loading the slot a lookup of `key` reads first. A caller walking keys in an order
  // unrelated to the table's calls it some keys ahead, so that the misses overlap instead of
  // each lookup waiting for its own.
  // Both ends of the slot: a slot with a large value straddles two cache lines.
  void prefetch(IdLp key) const {
    if (slots_.empty()) return;
    const Slot* s = &slots_[home(key)];
    __builtin_prefetch(s, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(s + 1) - 1, 1);
    // Kept where a caller wraps it in a function of its own that does nothing else: GCC takes
    // prefetches for no effect and drops the call to such a function.
    asm volatile("");
  }

  // Room for `n` entries without growing: a table filled from empty doubled and moved every
  // entry again at each step.
  void reserve(size_t n) {
    size_t want = 16;
    while (n * 4 > want * 3) want *= 2;
    if (want <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    rehash_into(want, old);
  }

  // The entry of `key`, made from `value` when there was none; true when made.
  std::pair<V*, bool> try_emplace(IdLp key, V value) {
    if (V* found = find(key)) return {found, false};
    return {&place(key, std::move(value)), true};
  }
  V& insert_or_assign(IdLp key, V value) {
    if (V* found = find(key)) {
      *found = std::move(value);
      return *found;
    }
    return place(key, std::move(value));
  }

  bool erase(IdLp key) {
    if (slots_.empty()) return false;
    size_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return false;
      if (s.peer == key.peer && s.lamport == key.lamport) break;
    }
    // Each later entry of the run moves into the hole when its home does not lie between the
    // hole and itself: it stays reachable from its home without crossing an empty slot.
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      Slot& s = slots_[j];
      if (!s.used) break;
      const size_t h = home(IdLp(s.peer, s.lamport));
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = std::move(s);
        i = j;
      }
    }
    slots_[i] = Slot{};
    --size_;
    return true;
  }

 private:
  struct Slot {
    PeerID peer = 0;
    Lamport lamport = 0;
    uint32_t used = 0;  // in the key's padding
    V value{};
  };

  size_t home(IdLp key) const {
    uint64_t h = (key.peer ^ (uint64_t{key.lamport} * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
    return static_cast<size_t>(h ^ (h >> 32)) & mask_;
  }

  V& place(IdLp key, V value) {
    // At most three quarters full, so runs stay short.
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    size_t i = home(key);
    while (slots_[i].used) i = (i + 1) & mask_;
    Slot& s = slots_[i];
    s.peer = key.peer;
    s.lamport = key.lamport;
    s.used = 1;
    s.value = std::move(value);
    ++size_;
    return s.value;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    rehash_into(old.empty() ? 16 : old.size() * 2, old);
  }

  void rehash_into(size_t n, std::vector<Slot>& old) {
    slots_ = std::vector<Slot>(n);
    mask_ = n - 1;
    for (Slot& s : old) {
      if (!s.used) continue;
      size_t i = home(IdLp(s.peer, s.lamport));
      while (slots_[i].used) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
};

}  // namespace yerl
