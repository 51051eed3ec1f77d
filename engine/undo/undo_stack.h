// UndoStack: the steps of one direction (undo or redo) of an undo manager. Steps sit in rows;
// each row carries the composed diffs of the changes that arrived from elsewhere after its steps
// were recorded, shared with every step popped from it, so that a step can be rebased over them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/event/diff_batch.h"
#include "engine/handler/text_handler.h"
#include "engine/kv/yerl_mutex.h"

namespace yerl {

// A place the caller wants back when a step is undone or redone, with the index it stood at.
struct CursorWithPos {
  TextCursor cursor;
  uint64_t index = 0;  // elements for lists, code points for text
  TextCursor::Side side = TextCursor::Side::Middle;
  friend bool operator==(const CursorWithPos&, const CursorWithPos&) = default;
};

// What the caller attaches to a step.
struct StackItemMeta {
  YerlValue payload;  // Null unless the push callback gives one
  std::vector<CursorWithPos> saved_cursors;
  friend bool operator==(const StackItemMeta&, const StackItemMeta&) = default;
};

// One step: the local peer's counters start..end (end exclusive).
struct StackItem {
  StackItemMeta meta;
  Counter start = 0;
  Counter end = 0;
};

using SharedDiffBatch = std::shared_ptr<YerlMutex<DiffBatch>>;
using ContainerIdSet = std::unordered_set<ContainerID>;

class UndoStack {
 public:
  // One empty row, size 0.
  UndoStack();

  // Steps in all rows.
  uint64_t size() const { return size_; }
  // Rows, for tests and diagnostics; never 0.
  size_t row_count() const { return rows_.size(); }

  // Records a step. It starts a new row when the last row holds remote diffs that touch it: any
  // diff when `group` is null, else a non-empty diff of one of the group's containers. A
  // `mergeable` step that starts where the newest step of the row ends extends it (its meta is
  // dropped). Answers whether the stack gained an item.
  bool push_step(Counter start, Counter end, StackItemMeta meta, bool mergeable, const ContainerIdSet* group);
  // The newest step with its row's remote diffs; empty rows on the way hand their diffs down.
  std::optional<std::pair<StackItem, SharedDiffBatch>> pop();
  // Drops the oldest step (and its row when that empties); false when there is none.
  bool drop_oldest();
  // Composes diffs from elsewhere into the last row; stores nothing while the stack is empty.
  void compose_remote(const std::vector<ContainerDiff>& diffs);
  // Rewrites the last row's remote diffs to apply after `applied`, a change just made.
  void transform_remote(const DiffBatch& applied);
  // One empty row, size 0.
  void clear();

  // The last row's remote diffs (a copy), for tests and diagnostics.
  DiffBatch last_remote() const;

 private:
  struct Row {
    std::deque<StackItem> items;  // oldest first
    SharedDiffBatch remote;
  };
  static Row fresh_row();

  std::deque<Row> rows_;  // never empty; newest last
  uint64_t size_ = 0;
};

}  // namespace yerl
