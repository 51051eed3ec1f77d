// YerlDoc: one collaborative document: its history (the op log), its current value (the document
// state), the transaction that collects local edits and the subscriber sets through which commits
// and peer changes are announced. A YerlDoc is a handle; copies share one document, and when the
// last handle goes the open transaction is committed first.
//
// Locks, always taken in this order: the transaction slot, the op log, the document state, the diff
// calculator.
// Subscribers are called with none of them held, except pre-commit subscribers, which run while
// the committing thread holds the transaction slot and so must not use the document's transaction.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/version.h"
#include "engine/change/commit_options.h"
#include "engine/diffcalc/diff_calculator.h"
#include "engine/doc/configure.h"
#include "engine/doc/transaction.h"
#include "engine/encoding/export_mode.h"
#include "engine/event/observer.h"
#include "engine/event/subscriber.h"
#include "engine/kv/yerl_mutex.h"
#include "engine/op/shared_arena.h"
#include "engine/oplog/oplog.h"
#include "engine/state/doc_state.h"

namespace yerl {

using TxnSlot = YerlMutex<std::unique_ptr<Transaction>>;
using TxnGuard = TxnSlot::Guard;

// Payloads of the document's subscriber sets; every set has the one key 0.
using LocalUpdateSubs = QueuedSubscriberSet<uint8_t, std::vector<uint8_t>>;
struct PeerIdChange {
  PeerID peer = 0;
  Counter next_counter = 0;  // the new peer's next counter in the op log
};

// The shared record behind every handle of one document. Members are made once and never replaced,
// spare_txn aside.
struct YerlDocInner {
  YerlDocInner();

  SharedArena arena;
  Configure config;
  // The slot's, the op log's and the state's locks share the arena's word with its text store's: a
  // local edit takes the four in one go.
  static constexpr std::uint32_t kTxnLock = 1, kOplogLock = 2, kStateLock = 4;
  static_assert(SharedArena::kTextLock == 8);
  TxnSlot txn{SharedLockBit{arena.lock_word(), kTxnLock}, nullptr};
  // The last committed transaction, finished, kept under the slot's lock: the next commit builds
  // the transaction it opens in it.
  std::unique_ptr<Transaction> spare_txn;
  YerlMutex<OpLog> oplog;
  YerlMutex<DocState> state;
  // Kept across checkouts and imports so that each one replays only the ops it moves over.
  YerlMutex<DiffCalculator> diff_calculator{std::in_place, DiffCalculator::Retain::Keep};
  Observer observer;
  std::atomic<PeerID> peer{0};
  std::shared_ptr<const std::atomic<int64_t>> op_count;  // the op log's, read without its lock
  std::shared_ptr<LocalUpdateSubs> local_update_subs = std::make_shared<LocalUpdateSubs>();
  QueuedSubscriberSet<uint8_t, PeerIdChange> peer_id_change_subs;
  QueuedSubscriberSet<uint8_t, PeerID> first_commit_from_peer_subs;
  QueuedSubscriberSet<uint8_t, PreCommitPayload> pre_commit_subs;
  std::atomic<bool> auto_commit{false};
  std::atomic<bool> detached{false};
  std::atomic<uint64_t> handles{0};  // YerlDoc handles alive; the last one commits on release
  // Set while the last handle commits on its way out: that commit's events are dropped unsent.
  std::atomic<bool> releasing{false};
};

// What a blob holds, read without importing it; a batch import orders its blobs by it.
struct ImportBlobMetadata {
  enum class Kind : uint8_t { FullSnapshot = 0, ShallowSnapshot = 2, Updates = 4 };
  // Snapshot: where its trimmed history starts (empty when complete). Updates: the dependencies
  // the blob does not hold itself, the greatest counter per peer.
  Frontiers start_frontiers;
  VersionVector start_version;  // snapshot: its trimmed history's start; updates: each peer's first counter
  VersionVector end_version;    // the end counter of each peer's changes
  int64_t start_timestamp = 0;
  int64_t end_timestamp = 0;
  uint32_t change_count = 0;
  Kind kind = Kind::Updates;
};

class YerlDoc {
 public:
  // An empty document with a random peer, auto-commit off and no open transaction.
  YerlDoc();
  YerlDoc(const YerlDoc& other);
  YerlDoc(YerlDoc&& other) noexcept;
  YerlDoc& operator=(YerlDoc other) noexcept;
  // The last handle commits the open transaction (its events delivered) before it goes.
  ~YerlDoc();

  const std::shared_ptr<YerlDocInner>& inner() const { return inner_; }
  const SharedArena& arena() const { return inner_->arena; }
  const Configure& config() const { return inner_->config; }
  PeerID peer_id() const { return inner_->peer.load(); }

  // True when not detached; when detached, whether detached editing is on.
  bool can_edit() const;
  bool is_detached() const { return inner_->detached.load(); }
  void set_detached_editing(bool on) { inner_->config.detached_editing->store(on); }
  void set_record_timestamp(bool on) { inner_->config.record_timestamp->store(on); }
  // See DocState::set_hints_only_heard.
  void set_hints_only_heard(bool on);

  // Ops recorded in the open transaction; 0 when none is open.
  uint32_t get_pending_txn_len() const;
  // The origin of the next commit; does nothing when no transaction is open.
  void set_next_commit_origin(std::string_view origin);
  // Sets the message of the next commit; does nothing when no transaction is open.
  void set_next_commit_message(std::string_view message);
  // Roots that do not name mergeable children always exist; others when the state knows them.
  bool has_container(const ContainerID& id) const;
  // Makes the state hold a root container that does not name a mergeable child (empty when new);
  // other ids are ignored.
  void ensure_root_in_state(const ContainerID& id) const;

  Frontiers state_frontiers() const;
  Frontiers oplog_frontiers() const;
  VersionVector oplog_vv() const;
  // Ops the op log holds, read without its lock.
  int64_t op_count() const;
  // Lets go of the decoded form of the history, which is read again from its encoded blocks when
  // needed: a document at rest holds its changes encoded.
  void release_parsed_changes() const;
  // The value of a container; its kind's default when it has none.
  vova::Result<YerlValue, YerlError> get_container_value(const ContainerID& id) const;

  // The pending event batches, taken out; empty when the state does not record events.
  std::vector<DocDiff> drop_pending_events();
  // Takes the pending event batches and delivers them after the state lock is released.
  void emit_events();

  // Opens a transaction that the caller owns (it never enters the slot). Fails while the
  // document is detached and read-only.
  vova::Result<std::unique_ptr<Transaction>, YerlError> txn_with_origin(std::string_view origin) const;
  // Turns auto-commit on and opens the slot's transaction when none is open and editing is allowed.
  // A transaction that cannot be opened (another one is open on the state, or the peer's own ops
  // would be concurrent) leaves the slot empty; the next edit reports why.
  void start_auto_commit() const;
  // Refills the empty slot after a commit when auto-commit is on and editing is allowed; the
  // options apply only to a transaction opened here. Leaves the slot empty as start_auto_commit.
  void renew_txn_if_auto_commit(std::optional<CommitOptions> options);

  // Commits the slot's transaction as one change. Options given here override the transaction's
  // own. With `immediate_renew` a new transaction is open before the events are delivered and no
  // guard is returned; without it the caller gets the locked, empty slot. The settings of an empty
  // transaction come back when `carry_options` is set. Auto-commit off: commits nothing and
  // returns the locked slot.
  std::pair<std::optional<CommitOptions>, std::optional<TxnGuard>> commit_internal(CommitOptions options,
                                                                                   bool immediate_renew,
                                                                                   bool carry_options);
  // Commits with default options and opens the next transaction.
  void commit() { commit_internal(CommitOptions{}, true, false); }
  // Commits and keeps the slot locked and empty until the caller releases the guard.
  std::pair<std::optional<CommitOptions>, TxnGuard> commit_then_stop();

  // The document, or the part of it `mode` names, as an export blob. Commits first and renews the
  // transaction after, whatever the outcome.
  vova::Result<std::vector<uint8_t>, YerlEncodeError> export_with_mode(const ExportMode& mode);
  // Takes in a blob exported by any document; commits first. A failed import leaves the document
  // as it was. The events are delivered before it returns.
  vova::Result<ImportStatus, YerlError> import(std::span<const uint8_t> bytes);
  // Imports every blob with the state held still, then brings it forward once. Every blob is read
  // first and one that does not read refuses the whole batch; the rest go in as full snapshots,
  // trimmed snapshots, then updates, those with more changes first. An error of one blob does not
  // stop the batch; the last one is returned. When the state cannot be brought forward the whole
  // batch is rolled back and that error returned.
  vova::Result<ImportStatus, YerlError> import_batch(std::span<const std::vector<uint8_t>> blobs);
  static vova::Result<ImportBlobMetadata, YerlError> decode_import_blob_meta(std::span<const uint8_t> bytes,
                                                                             bool check_checksum);
  // The same without the commit; the caller holds the empty transaction slot.
  vova::Result<ImportStatus, YerlError> import_with(std::span<const uint8_t> bytes, std::string_view origin);

  // Moves the state to `frontiers` (reduced to their shrunk form) and delivers the events. The
  // document is detached afterwards unless the state already showed them and they are the op
  // log's latest: only checkout_to_latest attaches after a move. Commits first.
  vova::Result<void, YerlError> checkout(const Frontiers& frontiers);
  // Moves the state to the op log's latest version, delivers the events and attaches.
  vova::Result<void, YerlError> checkout_to_latest();
  // Detaches at the current version; edits are refused unless detached editing is on.
  vova::Result<void, YerlError> detach();
  vova::Result<void, YerlError> attach();
  // Checkout that leaves its events pending; the caller holds the transaction slot.
  vova::Result<void, YerlError> _checkout_without_emitting(const Frontiers& frontiers,
                                                           bool to_shrink_frontiers);
  // Returning to the latest version with the given origin and trigger; the caller holds the slot.
  vova::Result<void, YerlError> checkout_to_latest_with(const InternalString& origin, EventTriggerKind by);

  // Auto-commit on: commits what is open under the old peer and renews under the new one.
  // Auto-commit off: fails while a transaction is open on the state.
  vova::Result<void, YerlError> set_peer_id(PeerID peer);
  // A fresh random peer.
  void renew_peer_id();

  // Subscriptions; dropping the returned handle unsubscribes. A callback answering false is dropped.
  Subscription subscribe_root(DiffEventCallback callback);
  Subscription subscribe(const ContainerID& id, DiffEventCallback callback);
  // The updates blob of each local commit.
  Subscription subscribe_local_update(std::function<bool(const std::vector<uint8_t>&)> callback);
  Subscription subscribe_peer_id_change(std::function<bool(const PeerIdChange&)> callback);
  Subscription subscribe_first_commit_from_peer(std::function<bool(const PeerID&)> callback);
  Subscription subscribe_pre_commit(std::function<bool(const PreCommitPayload&)> callback);

  // Runs `f` with the open transaction, under the slot's lock, opening the auto-commit transaction
  // when none is open; AutoCommitNotStarted when the document is detached and read-only.
  template <class F>
  auto with_txn(F&& f) const -> std::invoke_result_t<F, Transaction&>;

  // As with_txn with `f` handed on to Transaction::edit: a local edit of the open transaction with
  // the op log and state held. When a transaction is open, its slot, the op log, the state and the
  // text store are taken in one go.
  vova::Result<void, YerlError> edit_local(FnRef<vova::Result<void, YerlError>(LocalEdit&)> f) const {
    {
      auto held = lock_together_with(SharedArena::kTextLock, inner_->txn, inner_->oplog, inner_->state);
      const SharedArena::TextHeld text(inner_->arena);
      if (Transaction* txn = held.get<0>().get()) [[likely]]
        return txn->edit_held(held.get<1>(), held.get<2>(), f);
    }
    return with_txn([&](Transaction& txn) { return txn.edit(*this, f); });
  }

  // Runs `f` on the document state under its lock.
  template <class F>
  auto with_state(F&& f) const -> std::invoke_result_t<F, DocState&> {
    auto state = inner_->state.lock();
    return f(*state);
  }

  friend bool operator==(const YerlDoc& a, const YerlDoc& b) { return a.inner_ == b.inner_; }

 private:
  explicit YerlDoc(std::shared_ptr<YerlDocInner> inner);
  // The events recorded since the last delivery, taken out under the state lock.
  static std::vector<DocDiff> take_events(YerlMutex<DocState>& state);
  // The hook every transaction opened by the document carries.
  CommitHook commit_hook() const;
  // Opens the slot's transaction when the slot is empty and editing is allowed; the error of
  // opening it otherwise, with the slot left empty.
  vova::Result<void, YerlError> fill_slot(std::optional<CommitOptions> options) const;
  vova::Result<void, YerlError> checkout_with(const Frontiers& frontiers, bool to_shrink_frontiers,
                                              const InternalString& origin, EventTriggerKind by);
  // Exports that move the state to other versions and back; the caller holds the slot.
  vova::Result<void, YerlEncodeError> checkout_for_export(const Frontiers& target);
  vova::Result<void, YerlEncodeError> restore_after_export(const Frontiers& version, bool detached);
  vova::Result<std::vector<uint8_t>, YerlEncodeError> export_snapshot_at(const Frontiers& version);
  vova::Result<std::vector<uint8_t>, YerlEncodeError> export_state_only(const Frontiers& version);
  vova::Result<std::vector<uint8_t>, YerlEncodeError> export_shallow(const Frontiers& requested);
  friend class Transaction;

  std::shared_ptr<YerlDocInner> inner_;
};

template <class F>
auto YerlDoc::with_txn(F&& f) const -> std::invoke_result_t<F, Transaction&> {
  {
    // Mostly a transaction is open: no optional guard around the lock then.
    TxnGuard open = inner_->txn.lock();
    if (*open) [[likely]]
      return f(**open);
    if (!can_edit()) return vova::err(YerlError::AutoCommitNotStarted{});
  }
  std::optional<TxnGuard> slot;
  while (true) {
    inner_->auto_commit.store(true);
    if (auto opened = fill_slot(std::nullopt); !opened) return vova::err(std::move(opened).error());
    slot.emplace(inner_->txn.lock());
    if (**slot) return f(***slot);
    if (!can_edit()) return vova::err(YerlError::AutoCommitNotStarted{});
    slot.reset();
  }
}

// Commits the document's open transaction when released, after filling in the origin, message and
// timestamp it lacks from `default_options`; the next transaction is opened at once. Undo hands one
// out so that its edits are committed when the caller is done with them.
class CommitWhenDrop {
 public:
  CommitWhenDrop(YerlDoc doc, CommitOptions default_options)
      : doc_(std::move(doc)), default_options_(std::move(default_options)) {}
  CommitWhenDrop(const CommitWhenDrop&) = delete;
  CommitWhenDrop& operator=(const CommitWhenDrop&) = delete;
  ~CommitWhenDrop();

 private:
  YerlDoc doc_;
  CommitOptions default_options_;
};

// 8 bytes from the operating system's random source, never PeerID max; a failing source stops.
PeerID random_peer_id();

}  // namespace yerl
