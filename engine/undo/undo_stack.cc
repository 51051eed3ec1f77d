/*
 * Steps are pushed to and popped from the newest row, whose batch gathers the changes arriving
 * from elsewhere. A step those changes may touch opens a new row, because it already builds on
 * them and must not be rebased over them. Popping folds an emptied row's batch into the row before
 * it, so older steps still see the later changes.
 */
#include "engine/undo/undo_stack.h"

#include "engine/base/error.h"

namespace yerl {

namespace {

// Whether a step touching only `group`'s containers may join a row with these remote diffs.
bool disjoint(const DiffBatch& remote, const ContainerIdSet* group) {
  // Without a group it is unknown what the step touches, so any stored diff counts as a conflict.
  if (!group) return false;
  for (const ContainerID& id : *group) {
    auto it = remote.diffs.find(id);
    if (it != remote.diffs.end() && !it->second.is_empty()) return false;
  }
  return true;
}

}  // namespace

UndoStack::Row UndoStack::fresh_row() { return Row{{}, std::make_shared<YerlMutex<DiffBatch>>(DiffBatch())}; }

UndoStack::UndoStack() { rows_.push_back(fresh_row()); }

bool UndoStack::push_step(Counter start, Counter end, StackItemMeta meta, bool mergeable,
                          const ContainerIdSet* group) {
  Row& last = rows_.back();
  bool new_row = false;
  {
    auto remote = last.remote->lock();
    new_row = !remote->diffs.empty() && !disjoint(*remote, group);
  }
  if (new_row) {
    Row row = fresh_row();
    row.items.push_back(StackItem{std::move(meta), start, end});
    rows_.push_back(std::move(row));
    ++size_;
    return true;
  }
  // Steps 5..8 and 8..10 become one step 5..10 and size_ stays the same; a step starting at 9 is
  // stored separately.
  if (mergeable && !last.items.empty() && last.items.back().end == start) {
    last.items.back().end = end;
    return false;
  }
  last.items.push_back(StackItem{std::move(meta), start, end});
  ++size_;
  return true;
}

std::optional<std::pair<StackItem, SharedDiffBatch>> UndoStack::pop() {
  while (rows_.size() > 1 && rows_.back().items.empty()) {
    Row removed = std::move(rows_.back());
    rows_.pop_back();
    auto later = removed.remote->lock();
    // The removed row's changes are the later ones, so they are composed on top of the older
    // batch, in that order.
    if (!later->diffs.empty()) rows_.back().remote->lock()->compose(*later);
  }
  Row& last = rows_.back();
  if (last.items.empty()) {
    last.remote->lock()->clear();
    return std::nullopt;
  }
  --size_;
  StackItem item = std::move(last.items.back());
  last.items.pop_back();
  return std::make_pair(std::move(item), last.remote);
}

bool UndoStack::drop_oldest() {
  while (rows_.size() > 1 && rows_.front().items.empty()) rows_.pop_front();
  if (rows_.front().items.empty()) return false;
  rows_.front().items.pop_front();
  // The batch can go with its row, since the steps in later rows were recorded after it.
  if (rows_.front().items.empty()) {
    rows_.pop_front();
    if (rows_.empty()) rows_.push_back(fresh_row());
  }
  --size_;
  return true;
}

void UndoStack::compose_remote(const std::vector<ContainerDiff>& diffs) {
  if (size_ == 0) return;
  auto remote = rows_.back().remote->lock();
  for (const ContainerDiff& cd : diffs) {
    if (auto it = remote->diffs.find(cd.id); it != remote->diffs.end()) {
      it->second.compose_ref(cd.diff);
    } else {
      remote->diffs.emplace(cd.id, cd.diff);
      remote->containers.push_back(cd.id);
    }
  }
}

void UndoStack::transform_remote(const DiffBatch& applied) {
  if (size_ == 0) return;
  auto remote = rows_.back().remote->lock();
  if (applied.diffs.empty() || remote->diffs.empty()) return;
  remote->transform(applied, false);
}

void UndoStack::clear() {
  // Replacing the rows, not emptying their batches, leaves a batch that pop handed out intact.
  rows_.clear();
  rows_.push_back(fresh_row());
  size_ = 0;
}

DiffBatch UndoStack::last_remote() const { return *rows_.back().remote->lock(); }

}  // namespace yerl
