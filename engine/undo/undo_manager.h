// UndoManager: undo and redo of one document's own local edits in a collaborative setting. It
// hears every document event: local commits become steps (counter ranges of the local peer),
// imports and commits with an excluded origin become remote diffs kept beside the steps, and a
// checkout or a peer change forgets the history. Undoing a step never rewinds history; its
// inverse, rebased over what happened since, is applied as new local ops with origin "undo".
//
// All state sits behind one re-entrant lock held only for short sections: the document's events
// of the manager's own commits, and callbacks, arrive on the same thread and take it anew.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/doc/yerl_doc.h"
#include "engine/event/subscriber.h"
#include "engine/kv/yerl_mutex.h"
#include "engine/undo/undo_apply.h"
#include "engine/undo/undo_history.h"
#include "engine/undo/undo_stack.h"

namespace yerl {

enum class UndoOrRedo : uint8_t { Undo, Redo };

// Gives the meta of a step about to be pushed onto the undo (Undo) or redo (Redo) stack; `event`
// is the commit that made it, null for a checkpoint or the reverse of an undo or redo.
using UndoPushCallback = std::function<StackItemMeta(UndoOrRedo, CounterSpan, const DocDiff* event)>;
// Told of a step that was just undone (Undo) or redone (Redo), its saved cursors moved to now.
using UndoPopCallback = std::function<void(UndoOrRedo, CounterSpan, const StackItemMeta&)>;

struct UndoManagerShared;

class UndoManager {
 public:
  // Subscribes to the document's events and peer changes; no step limit, merge interval 0.
  explicit UndoManager(YerlDoc doc);
  // As above with a limit of 100 steps.
  static UndoManager new_with_default_limit(YerlDoc doc);
  // Undo reaches the document's history through `history` instead of the document itself.
  UndoManager(YerlDoc doc, std::shared_ptr<UndoHistory> history);
  UndoManager(UndoManager&&) noexcept;
  UndoManager& operator=(UndoManager&&) noexcept;
  // Unsubscribes.
  ~UndoManager();

  // An over-full stack is trimmed at the next recorded step.
  void set_max_undo_steps(uint64_t n);
  // Steps recorded less than `ms` after the last unmerged one join it when contiguous; with 0 only
  // when the clock went back between them.
  void set_merge_interval(int64_t ms);
  // The wall clock in milliseconds since 1970 that steps are timed by (the system's by default).
  void set_clock(std::function<int64_t()> now_ms);
  // Local commits whose origin starts with `prefix` are treated like remote changes.
  void add_exclude_origin_prefix(std::string_view prefix);
  void set_on_push(UndoPushCallback callback);
  void set_on_pop(UndoPopCallback callback);
  // While suspended no step is recorded (local commits count as remote changes), checkouts keep
  // the history and undo and redo do nothing.
  void set_suspended(bool suspended);

  // Steps on the undo stack.
  uint64_t undo_count() const;
  // Steps that recording local commits ever added to the undo stack (merged steps add none); it
  // never goes down, so its growth across a commit tells how many steps the commit added even
  // when the step limit keeps undo_count from growing.
  uint64_t recorded_steps() const;

  // Commits the open transaction and records what it held as a step.
  vova::Result<void, YerlError> record_new_checkpoint();
  // True when a step was undone (redone); false when there was none or none changed anything.
  vova::Result<bool, YerlError> undo();
  vova::Result<bool, YerlError> redo();

  // Steps recorded until group_end merge into one. Fails when a group is open.
  vova::Result<void, YerlError> group_start();
  // Fails when no group is open.
  vova::Result<void, YerlError> group_end();

  // Containers that undo re-created, for the document's undo path and for tests.
  const std::shared_ptr<YerlMutex<ContainerRemap>>& container_remap() const;

 private:
  vova::Result<bool, YerlError> perform(UndoOrRedo kind);

  std::shared_ptr<UndoManagerShared> shared_;
  Subscription event_sub_;
  Subscription peer_sub_;
};

}  // namespace yerl
