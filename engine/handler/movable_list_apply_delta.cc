// MovableListHandler::apply_delta: replaying an event-form list delta as edits of a live movable
// list. Deletions wait for a final pass so that positions recorded during the main pass stay valid.
#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_map>
#include <vector>

#include "engine/handler/movable_list_handler.h"

namespace yerl {

namespace {

// The working state of one apply_delta call. Elements to be deleted stay in the list during the
// main pass, so `index` counts them too.
struct Replay {
  const MovableListHandler& list;
  ContainerRemap& remap;
  // Filled before the first edit; an entry leaves when its container is moved to a new place.
  std::unordered_map<ContainerID, size_t> deleted_containers;  // to its current position
  std::priority_queue<size_t, std::vector<size_t>, std::greater<>> moved_after;
  std::vector<size_t> moved_from;
  std::vector<int64_t> steps;  // > 0 steps over, <= 0 deletes its magnitude
  size_t index = 0;
  size_t index_shift = 0;

  // Keeps the recorded positions in step with an edit at `at`: shift_from(2, 1) leaves position 1
  // alone and turns 4 into 5.
  void shift_from(size_t at, int delta) {
    for (auto& [id, pos] : deleted_containers) {
      if (pos >= at) pos = static_cast<size_t>(static_cast<int64_t>(pos) + delta);
    }
  }

  // Tries three ways in turn: move a container that awaits deletion, accept a moved one that
  // already stands in the list, or create an empty child. Moving keeps the container's id and
  // content, which a new child would not have.
  vova::Result<void, YerlError> place_container(ContainerID id, bool from_move) {
    auto found = deleted_containers.find(id);
    // Follow the remap chain; a looping table is cut after one step per entry.
    for (size_t steps_taken = 0; found == deleted_containers.end() && steps_taken <= remap.size();
         ++steps_taken) {
      auto next = remap.find(id);
      if (next == remap.end()) break;
      id = next->second;
      found = deleted_containers.find(id);
    }
    if (found != deleted_containers.end()) {
      const size_t old_index = found->second;
      // Erased before the shifts below, so they touch just the other containers.
      deleted_containers.erase(found);
      if (old_index <= index) {
        // Taking it out of a slot at or before the cursor pulls the cursor's slot back. Only
        // items pushed unjoined (an insert, then a delete of the same slot) put that slot at -1.
        if (index == 0) {
          VOVA_TRY(n, list.len());
          return vova::err(YerlError::OutOfBound{0, n, "apply_delta: a move target below 0"});
        }
        // With the cursor at 3 and the container at 1, this moves 1 to 2. The cursor stays at 3
        // and still names the element that follows.
        VOVA_TRY_VOID(list.move_element(old_index, index - 1));
      } else {
        VOVA_TRY_VOID(list.move_element(old_index, index));
        moved_after.push(old_index);
        ++index;
        ++index_shift;
      }
      moved_from.push_back(old_index);
      shift_from(old_index, -1);
      shift_from(index, 1);
      return {};
    }
    // A match leaves the list, the cursor and remap unchanged. `id` may by now be the end of the
    // remap chain.
    if (from_move) {
      VOVA_TRY(n, list.len());
      for (size_t i = 0; i < n; ++i) {
        VOVA_TRY(v, list.get(i));
        if (v && v->as_container() && *v->as_container() == id) return {};
      }
    }
    std::optional<Handler> fresh = Handler::new_detached(id.container_type());
    if (!fresh) return vova::err(YerlError::ArgErr{"a container of an unknown kind cannot be created"});
    VOVA_TRY(child, list.insert_container(index, *fresh));
    // The entry extends the chain: if remap led from A to B and B was not found, B now leads to
    // the new child, and A reaches it in two hops.
    remap.insert_or_assign(id, child.id());
    shift_from(index, 1);
    ++index;
    ++index_shift;
    return {};
  }

  // `pos` does not advance after a delete, because the elements behind slide into its place.
  // Without moved slots, steps 2, -3, 1 give del(2, 3) and end at 3.
  vova::Result<void, YerlError> apply_remaining_deletions() {
    std::sort(moved_from.begin(), moved_from.end(), std::greater<>());
    size_t pos = 0;
    for (int64_t step : steps) {
      if (step > 0) {
        pos += static_cast<size_t>(step);
        continue;
      }
      size_t count = static_cast<size_t>(-step);
      while (!moved_from.empty()) {
        const size_t m = moved_from.back();
        if (m < pos) {
          moved_from.pop_back();
        } else if (m >= pos + count) {
          break;
        } else {
          moved_from.pop_back();
          --count;
        }
      }
      VOVA_TRY_VOID(list.del(pos, count));
    }
    return {};
  }
};

}  // namespace

// Checks the whole delta, collects the doomed containers, replays the items and deletes last. On
// a, b, c, d, retain 2 and then an item deleting 1 and inserting X puts X at 3, giving a, b, c, X,
// d; the steps 2, -1, 1 then delete c.
vova::Result<void, YerlError> MovableListHandler::apply_delta(const ListDiff& delta,
                                                              ContainerRemap& remap) const {
  const std::vector<ListDiff::Item> items = delta.items();
  VOVA_TRY(len, this->len());
  uint64_t sum = 0;
  for (const ListDiff::Item& item : items) {
    // Insertions use up no old elements. For length 5, retain 3 and delete 2 reach 5 and pass;
    // delete 3 would reach 6 and fail before any edit.
    sum += item.is_retain() ? item.len : item.del;
    if (sum > len) return vova::err(YerlError::OutOfBound{sum, len, "apply_delta"});
  }
  // Comes after the bounds check, so a detached list given too long a delta reports OutOfBound
  // instead.
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"with_state"});

  Replay replay{*this, remap, {}, {}, {}, {}};
  size_t p = 0;
  // A separate pass, since an insertion may name a container that is deleted further on. `p`
  // counts in the unedited list.
  for (const ListDiff::Item& item : items) {
    if (item.is_retain()) {
      p += item.len;
      continue;
    }
    for (size_t i = p; i < p + item.del; ++i) {
      VOVA_TRY(v, get(i));
      if (v && v->as_container()) replay.deleted_containers.insert_or_assign(*v->as_container(), i);
    }
    p += item.del;
  }

  for (const ListDiff::Item& item : items) {
    if (item.is_retain()) {
      replay.index += item.len;
      replay.steps.push_back(static_cast<int64_t>(item.len));
      continue;
    }
    size_t remaining = item.del;
    if (item.del > 0) {
      // A slot already emptied by a move needs no delete.
      while (!replay.moved_after.empty() &&
             replay.moved_after.top() + replay.index_shift < replay.index + remaining) {
        if (replay.index > replay.moved_after.top() + replay.index_shift || remaining == 0)
          internal_error("assertion failed: a moved slot lies inside the deleted range");
        replay.moved_after.pop();
        --remaining;
      }
    }
    replay.index += remaining;
    replay.steps.push_back(-static_cast<int64_t>(remaining));
    for (const ValueOrHandler& v : item.value) {
      const ContainerID* child = v.handler_id();
      // A child may arrive as a handler id or as a Container value; both take the same path.
      if (!child && v.value()) child = v.value()->as_container();
      if (child) {
        VOVA_TRY_VOID(replay.place_container(*child, item.attr.from_move));
        continue;
      }
      VOVA_TRY_VOID(insert(replay.index, *v.value()));
      // Runs before the cursor advances, so a container standing in the insertion slot is shifted
      // as well.
      replay.shift_from(replay.index, 1);
      ++replay.index;
      ++replay.index_shift;
    }
    replay.steps.push_back(static_cast<int64_t>(item.value.size()));
  }
  return replay.apply_remaining_deletions();
}

}  // namespace yerl
