// Removal from a linear-probing table: a power of two of slots, 0 marking a free one.
#pragma once

#include <cstddef>
#include <vector>

namespace yerl {

// Empties slot `i` and moves later entries of its run back into the hole, so every probe still
// reaches them; `home(slot)` is the slot index an entry's hash asks for first.
template <class Slot, class Home>
void erase_probed(std::vector<Slot>& slots, size_t i, Home&& home) {
  const size_t mask = slots.size() - 1;
  size_t hole = i;
  for (size_t j = (i + 1) & mask; slots[j] != 0; j = (j + 1) & mask) {
    const size_t h = home(slots[j]);
    // The entry at j stays unless its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
    if (!stays) {
      slots[hole] = slots[j];
      hole = j;
    }
  }
  slots[hole] = 0;
}

}  // namespace yerl
