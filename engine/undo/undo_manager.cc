/*
 * Records local commits as counter ranges on an undo stack and takes them back by applying inverse
 * ops, which themselves become a step on the opposite stack. Document events drive the recording:
 * local ones add steps, imported or excluded ones are composed into both stacks for later
 * rebasing, and other triggers clear them. The public methods and both subscriptions work on one
 * shared state object. Undo and redo share one path, which first records pending ops, then pops
 * steps until one changes the document.
 */
#include "engine/undo/undo_manager.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/undo/cursor_transform.h"
#include "engine/undo/doc_history.h"

namespace yerl {

// Named rather than anonymous: the class below keeps these as fields, which GCC warns about
// when this file is compiled inside a unity batch.
namespace undo_parts {

struct UndoGroup {
  ContainerIdSet containers;  // touched by the group's steps
  bool recorded = false;      // a step was recorded since the group opened
};

// Wall clock in whole milliseconds since 1970, saturated to the i64 range.
int64_t now_ms() {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Converting a double outside the i64 range is undefined, so both bounds sit slightly inside it
  // and the cast below cannot overflow.
  if (ms >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (ms <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(ms));
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The counter just past `peer`'s newest op in `version`; none when the version holds no op of it.
std::optional<Counter> end_in(const Frontiers& version, PeerID peer) {
  for (const ID& id : version.ids()) {
    if (id.peer == peer) return id.counter + 1;
  }
  return std::nullopt;
}

}  // namespace undo_parts
using namespace undo_parts;

struct UndoManagerShared {
  UndoManagerShared(YerlDoc d, std::shared_ptr<UndoHistory> h) : doc(std::move(d)), history(std::move(h)) {}

  YerlDoc doc;
  std::shared_ptr<UndoHistory> history;
  // Atomic because it is also read without `mu`, for instance when computing the peer's end
  // counter.
  std::atomic<PeerID> peer{0};
  std::shared_ptr<YerlMutex<ContainerRemap>> remap =
      std::make_shared<YerlMutex<ContainerRemap>>(ContainerRemap());

  // Everything below is guarded by `mu`; callbacks run with it held but never in mid-change.
  std::recursive_mutex mu;
  UndoStack undo_stack;
  UndoStack redo_stack;
  std::vector<std::string> excluded_origin_prefixes;
  std::optional<Counter> next_counter;  // where the next step starts; none after a checkout
  int64_t last_step_time = 0;           // of the last step that did not merge
  int64_t merge_interval_ms = 0;
  uint64_t max_undo_steps = std::numeric_limits<uint64_t>::max();
  UndoPushCallback on_push;
  UndoPopCallback on_pop;
  std::optional<UndoGroup> group;
  bool processing = false;  // an undo or redo runs: its own commits are not steps
  bool suspended = false;
  std::function<int64_t()> clock = now_ms;  // wall-clock milliseconds that steps are timed by
  uint64_t recorded_steps = 0;              // items recording added to the undo stack; never decreases

  UndoStack& stack(UndoOrRedo kind) { return kind == UndoOrRedo::Undo ? undo_stack : redo_stack; }
  UndoStack& other(UndoOrRedo kind) { return kind == UndoOrRedo::Undo ? redo_stack : undo_stack; }

  Counter peer_counter_end() { return doc.oplog_vv().get(peer.load()); }

  StackItemMeta meta_for(UndoOrRedo kind, CounterSpan span, const DocDiff* event) {
    // Called through a copy: `mu` is recursive, so the callback may replace `on_push` while it is
    // still running.
    UndoPushCallback callback = on_push;
    return callback ? callback(kind, span, event) : StackItemMeta{};
  }

  // Records the local ops from next_counter up to `latest` as a step. Requires `mu`.
  void record_step(Counter latest, const DocDiff* event) {
    // With no known start, the ops up to `latest` cannot be given a range, so this call only sets
    // where the next step begins.
    if (!next_counter) {
      next_counter = latest;
      return;
    }
    // Leaving early matters beyond saving work: redo takes a checkpoint first, and with nothing
    // new to record that checkpoint must not reach the clearing of the redo stack below.
    if (*next_counter == latest) return;
    const Counter start = *next_counter;
    if (group && event) {
      for (const ContainerDiff& cd : event->diff) group->containers.insert(cd.id);
    }
    const int64_t now = clock();
    StackItemMeta meta = meta_for(UndoOrRedo::Undo, CounterSpan(start, latest), event);
    // A clock that went back since the last step merges even with an interval of 0.
    const int64_t since =
        static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(last_step_time));
    // Time is measured from the step that opened the item, not from the last merged one. With an
    // interval of 1000 and an item opened at 5000, a step at 5600 merges, but one at 6100 starts a
    // new item.
    const bool by_time = undo_stack.size() > 0 && since < merge_interval_ms;
    // Within a group, the first step may open an item of its own; later ones merge into it however
    // much time has passed.
    const bool mergeable = by_time || (group && group->recorded);
    if (!mergeable) last_step_time = now;
    if (undo_stack.push_step(start, latest, std::move(meta), mergeable,
                             group ? &group->containers : nullptr)) {
      ++recorded_steps;
    }
    if (group) group->recorded = true;
    next_counter = latest;
    // A fresh local edit ends the redo chain. Ops made by undo and redo do not come through here,
    // since `processing` filters their events and perform() moves `next_counter` past them.
    redo_stack.clear();
    while (undo_stack.size() > max_undo_steps) {
      if (!undo_stack.drop_oldest()) YERL_INTERNAL_ERROR("trimming found no step to drop");
    }
  }

  void compose_remote(const std::vector<ContainerDiff>& diffs) {
    undo_stack.compose_remote(diffs);
    redo_stack.compose_remote(diffs);
  }

  void on_doc_event(const DocDiff& event) {
    std::lock_guard<std::recursive_mutex> lock(mu);
    if (event.by == kTriggerLocal) {
      // perform() pushes the resulting range itself once the commit is done.
      if (processing) return;
      const std::optional<Counter> latest = end_in(event.to, peer.load());
      if (!latest) return;
      bool excluded = suspended;
      for (const std::string& prefix : excluded_origin_prefixes) {
        if (excluded) break;
        excluded = starts_with(event.origin.as_str(), prefix);
      }
      if (excluded) {
        // Excluded local changes are treated like remote ones: recorded steps get rebased over
        // them, and `next_counter` skips them so that no step takes them back.
        compose_remote(event.diff);
        next_counter = *latest;
        return;
      }
      record_step(*latest, &event);
    } else if (event.by == kTriggerImport) {
      for (const ContainerDiff& cd : event.diff) {
        const TreeDiff* tree = cd.diff.as_tree();
        if (!tree) continue;
        for (const TreeDiffItem& item : tree->diff) {
          if (!std::holds_alternative<TreeCreate>(item.action)) continue;
          // An imported create brings the node back under its original id, so a redirect of its
          // map container to a replacement must go, or later steps would be sent to the
          // replacement.
          remap->lock()->erase(ContainerID::new_normal(item.target.id(), ContainerType::Map));
        }
      }
      // An import that touches a container edited by the group closes the group, so later local
      // steps no longer merge through it.
      if (group && !group->containers.empty()) {
        for (const ContainerDiff& cd : event.diff) {
          if (group->containers.count(cd.id) == 0) continue;
          group.reset();
          break;
        }
      }
      compose_remote(event.diff);
    } else {
      // While suspended, the stacks survive such events; otherwise they are emptied and the next
      // recording only sets a new start.
      if (suspended) return;
      undo_stack.clear();
      redo_stack.clear();
      next_counter.reset();
    }
  }

  void on_peer_change(const PeerIdChange& change) {
    std::lock_guard<std::recursive_mutex> lock(mu);
    // The recorded ranges count ops of the old peer and would name different ops under the new
    // one.
    undo_stack.clear();
    redo_stack.clear();
    next_counter = change.next_counter;
    peer.store(change.peer);
  }
};

UndoManager::UndoManager(YerlDoc doc, std::shared_ptr<UndoHistory> history)
    : shared_(std::make_shared<UndoManagerShared>(doc, std::move(history))) {
  // Must come before the next line, which looks up the end counter of the stored peer.
  shared_->peer.store(doc.peer_id());
  shared_->next_counter = shared_->peer_counter_end();
  // The subscriptions hold a weak pointer, so they do not keep the state alive and do nothing once
  // it is gone.
  std::weak_ptr<UndoManagerShared> weak = shared_;
  event_sub_ = doc.subscribe_root([weak](const DiffEvent& e) {
    if (auto shared = weak.lock(); shared && e.batch) shared->on_doc_event(*e.batch);
  });
  peer_sub_ = doc.subscribe_peer_id_change([weak](const PeerIdChange& change) {
    if (auto shared = weak.lock()) shared->on_peer_change(change);
    return true;
  });
}

UndoManager::UndoManager(YerlDoc doc) : UndoManager(doc, std::make_shared<DocUndoHistory>(doc)) {}

UndoManager UndoManager::new_with_default_limit(YerlDoc doc) {
  UndoManager manager(std::move(doc));
  manager.set_max_undo_steps(100);
  return manager;
}

UndoManager::UndoManager(UndoManager&&) noexcept = default;
UndoManager& UndoManager::operator=(UndoManager&&) noexcept = default;
UndoManager::~UndoManager() = default;

void UndoManager::set_max_undo_steps(uint64_t n) {
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  // Stacks are not trimmed here; a lower limit takes effect when the next step is recorded.
  shared_->max_undo_steps = n;
}

void UndoManager::set_merge_interval(int64_t ms) {
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  shared_->merge_interval_ms = ms;
}

void UndoManager::set_clock(std::function<int64_t()> now_ms) {
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  shared_->clock = std::move(now_ms);
}

void UndoManager::add_exclude_origin_prefix(std::string_view prefix) {
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  shared_->excluded_origin_prefixes.emplace_back(prefix);
}

void UndoManager::set_on_push(UndoPushCallback callback) {
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  shared_->on_push = std::move(callback);
}

void UndoManager::set_on_pop(UndoPopCallback callback) {
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  shared_->on_pop = std::move(callback);
}

void UndoManager::set_suspended(bool suspended) {
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  shared_->suspended = suspended;
}

uint64_t UndoManager::undo_count() const {
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  return shared_->undo_stack.size();
}

uint64_t UndoManager::recorded_steps() const {
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  return shared_->recorded_steps;
}

const std::shared_ptr<YerlMutex<ContainerRemap>>& UndoManager::container_remap() const {
  return shared_->remap;
}

// Commits the open transaction and renews it with the same options, so that pending ops are
// counted in `latest`. If the commit's event already recorded them, record_step() finds an empty
// range and does nothing.
vova::Result<void, YerlError> UndoManager::record_new_checkpoint() {
  YerlDoc& doc = shared_->doc;
  std::optional<CommitOptions> options;
  {
    auto stopped = doc.commit_then_stop();
    options = std::move(stopped.first);
  }
  doc.renew_txn_if_auto_commit(std::move(options));
  const Counter latest = shared_->peer_counter_end();
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  shared_->record_step(latest, nullptr);
  return {};
}

vova::Result<void, YerlError> UndoManager::group_start() {
  // Taken before the group exists, so earlier edits stay out of it.
  VOVA_TRY_VOID(record_new_checkpoint());
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  if (shared_->group) return vova::err(YerlError::UndoGroupAlreadyStarted{});
  shared_->group.emplace();
  return {};
}

vova::Result<void, YerlError> UndoManager::group_end() {
  // Taken while the group is still open, so its trailing edits merge into it.
  VOVA_TRY_VOID(record_new_checkpoint());
  std::lock_guard<std::recursive_mutex> lock(shared_->mu);
  if (!shared_->group) return vova::err(YerlError::InvalidJsonSchema{});
  shared_->group.reset();
  return {};
}

vova::Result<bool, YerlError> UndoManager::undo() { return perform(UndoOrRedo::Undo); }
vova::Result<bool, YerlError> UndoManager::redo() { return perform(UndoOrRedo::Redo); }

vova::Result<bool, YerlError> UndoManager::perform(UndoOrRedo kind) {
  UndoManagerShared& s = *shared_;
  {
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (s.suspended) return false;
  }
  VOVA_TRY_VOID(record_new_checkpoint());
  // Read after the checkpoint, so any growth beyond it comes from the undo itself.
  const Counter end = s.peer_counter_end();

  std::optional<std::pair<StackItem, SharedDiffBatch>> top;
  {
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    s.processing = true;
    top = s.stack(kind).pop();
  }
  // Clears the flag on every way out, including errors; left set, it would make local events go
  // unrecorded.
  struct ProcessingGuard {
    UndoManagerShared& s;
    ~ProcessingGuard() {
      std::lock_guard<std::recursive_mutex> lock(s.mu);
      s.processing = false;
    }
  } processing{s};

  while (top) {
    StackItem item = std::move(top->first);
    const SharedDiffBatch remote_batch = std::move(top->second);
    const DiffBatch remote = *remote_batch->lock();
    std::unique_ptr<CommitWhenDrop> commit;
    {
      auto remap = s.remap->lock();
      // The callback rebases the steps still on this stack over the inverse just computed, because
      // they will be applied after it.
      auto undone = undo_internal(s.doc, *s.history, IdSpan(s.peer.load(), item.start, item.end), *remap,
                                  remote, [&](const DiffBatch& applied) {
                                    std::lock_guard<std::recursive_mutex> lock(s.mu);
                                    s.stack(kind).transform_remote(applied);
                                  });
      if (!undone) {
        std::lock_guard<std::recursive_mutex> lock(s.mu);
        s.stack(kind).push_step(item.start, item.end, std::move(item.meta), false, nullptr);
        return vova::err(std::move(undone).error());
      }
      commit = std::move(*undone);
    }
    // Commits now, while `processing` is still set and the remap lock is released, so the end
    // counter read next includes the new ops.
    commit.reset();

    const Counter now_end = s.peer_counter_end();
    // The step had no effect left to take back, so the next one is tried rather than reporting an
    // undo that changed nothing.
    if (now_end == end) {
      std::lock_guard<std::recursive_mutex> lock(s.mu);
      top = s.stack(kind).pop();
      continue;
    }
    const UndoOrRedo reverse = kind == UndoOrRedo::Undo ? UndoOrRedo::Redo : UndoOrRedo::Undo;
    UndoPopCallback on_pop;
    {
      std::lock_guard<std::recursive_mutex> lock(s.mu);
      StackItemMeta meta = s.meta_for(reverse, CounterSpan(end, now_end), nullptr);
      // If step 0..5 is undone by ops 5..10, the redo stack gets 5..10 and `next_counter` becomes
      // 10. Redoing inverts 5..10 with, say, ops 10..15, which go onto the undo stack.
      s.other(kind).push_step(end, now_end, std::move(meta), false, nullptr);
      s.next_counter = now_end;
      on_pop = s.on_pop;
    }
    if (on_pop) {
      {
        auto pending = remote_batch->lock();
        auto remap = s.remap->lock();
        // Cursors were saved when the step was pushed, so they are moved over the changes gathered
        // since and into replaced containers before the callback sees them.
        for (CursorWithPos& cursor : item.meta.saved_cursors) {
          transform_saved_cursor(cursor, *pending, *s.history, *remap);
        }
      }
      on_pop(kind, CounterSpan(item.start, item.end), item.meta);
    }
    return true;
  }
  // Reached when the stack was empty or none of its steps produced new ops.
  return false;
}

}  // namespace yerl
