/*
 * Carries a saved cursor across later changes by replaying a list or text diff against its index.
 * The walk stops as soon as the rest of the diff can no longer move the index, and
 * transform_saved_cursor then asks the history for a new anchor at the result.
 */
#include "engine/undo/cursor_transform.h"

#include <algorithm>

namespace yerl {

namespace {

// Walks sequence items (insert length, delete length, retain length) as the cursor sees them.
class IndexShift {
 public:
  explicit IndexShift(uint64_t index) : index_(index) {}
  uint64_t index() const { return index_; }
  bool done() const { return done_; }

  void retain(uint64_t n) {
    reached_ += n;
    if (reached_ >= index_) done_ = true;
  }
  // Until the walk is done, reached_ is at most index_, so content inserted here lies before the
  // index and pushes both on: index 5, retain 2, insert 3 gives reached_ 5 and index 8.
  void insert(uint64_t n) {
    if (n == 0) return;
    if (reached_ == index_) {
      done_ = true;
      return;
    }
    reached_ += n;
    index_ += n;
  }
  // Index 5 after retain 3 and remove 4 would fall to 1, behind the walk, so it stops at 3, where
  // the deleted range began.
  void remove(uint64_t n) {
    if (n == 0) return;
    index_ = index_ > n ? index_ - n : 0;
    if (index_ < reached_) {
      index_ = reached_;
      done_ = true;
    }
  }

 private:
  uint64_t index_;
  uint64_t reached_ = 0;  // position after the diff up to which the walk has come
  bool done_ = false;
};

template <class Rope>
uint64_t walk(const Rope& rope, uint64_t index) {
  IndexShift shift(index);
  for (const auto& item : rope) {
    if (item.is_retain()) {
      shift.retain(item.len);
    } else {
      shift.insert(item.value_len());
      if (shift.done()) break;
      shift.remove(item.del);
    }
    if (shift.done()) break;
  }
  return shift.index();
}

}  // namespace

uint64_t shift_index_through(const Diff& pending, uint64_t index) {
  if (const ListDiff* list = pending.as_list()) return walk(*list, index);
  if (const EventTextDelta* text = pending.as_text()) return walk(*text, index);
  return index;
}

void transform_saved_cursor(CursorWithPos& saved, const DiffBatch& pending, UndoHistory& history,
                            const ContainerRemap& remap) {
  bool followed = false;
  ContainerID container = follow_remap(remap, saved.cursor.container, &followed);
  if (!saved.cursor.id) {
    if (followed) saved.cursor.container = container;
    return;
  }
  // The lookup uses the remapped id, since later changes are filed under the container that now
  // stands in.
  if (auto it = pending.diffs.find(container); it != pending.diffs.end()) {
    saved.index = shift_index_through(it->second, saved.index);
  }
  const ContainerType::Kind kind = container.container_type().kind();
  if (kind != ContainerType::Kind::Text && kind != ContainerType::Kind::List &&
      kind != ContainerType::Kind::MovableList) {
    return;
  }
  if (auto fresh = history.cursor_at(container, saved.index, saved.side)) saved.cursor = std::move(*fresh);
}

}  // namespace yerl
