/*
 * Manages the life of a shared document handle, the slot holding its open transaction, and the
 * announcements that follow a commit. Edits gather in the slot's transaction; commit_internal
 * takes it out, commits it, refills the slot if asked, and then runs the hook made by commit_hook,
 * which delivers the events and the encoded update. Handles share one record whose slot, op log
 * and state each have their own lock, and the slot's lock is let go before the hook runs. Changing
 * the peer and dropping the last handle both go through the same commit path.
 */
#include "engine/doc/yerl_doc.h"

#include <sys/random.h>

#include <cerrno>

#include "engine/encoding/export_blob.h"
#include "engine/encoding/updates.h"
#include "engine/state/mergeable.h"

namespace yerl {

PeerID random_peer_id() {
  for (;;) {
    PeerID peer = 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(&peer);
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop continues where the last call
    // ended: after 5 of 8 bytes it asks for the other 3. An interrupted call leaves the count as
    // it was and is repeated.
    while (got < sizeof(peer)) {
      const ssize_t n = getrandom(out + got, sizeof(peer) - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        YERL_INTERNAL_ERROR("the random source failed");
      }
      got += static_cast<size_t>(n);
    }
    if (peer != kPeerIdMax) return peer;
  }
}

YerlDocInner::YerlDocInner()
    : oplog(SharedLockBit{arena.lock_word(), kOplogLock}, std::in_place, arena, config.merge_interval),
      state(SharedLockBit{arena.lock_word(), kStateLock}, DocState(arena)),
      observer(arena),
      peer(random_peer_id()) {
  op_count = oplog.lock()->op_count_cell();
}

YerlDoc::YerlDoc() : YerlDoc(std::make_shared<YerlDocInner>()) {}

YerlDoc::YerlDoc(std::shared_ptr<YerlDocInner> inner) : inner_(std::move(inner)) {
  // This counts YerlDoc objects, apart from the shared_ptr's own count, so other holders of the
  // record do not delay the final commit.
  inner_->handles.fetch_add(1);
}

YerlDoc::YerlDoc(const YerlDoc& other) : inner_(other.inner_) { inner_->handles.fetch_add(1); }

// The count stays as it is: the handle moved from is left null, and its destructor returns before
// counting down.
YerlDoc::YerlDoc(YerlDoc&& other) noexcept : inner_(std::move(other.inner_)) {}

// The argument is already a counted copy. After the swap it holds the former document, and its
// destructor gives up that handle, committing if it was the last.
YerlDoc& YerlDoc::operator=(YerlDoc other) noexcept {
  std::swap(inner_, other.inner_);
  return *this;
}

YerlDoc::~YerlDoc() {
  if (!inner_) return;
  if (inner_->handles.fetch_sub(1) != 1) return;
  // The last handle: what is open is committed before the record goes. Nobody is left to read
  // that commit's events, so they are dropped; its update still goes to the update subscribers,
  // which may make and drop handles meanwhile (the count then returns to 0 without harm).
  YerlDoc last(inner_);
  // Takes back the count that constructing `last` added, so the record stands at 0 handles during
  // the commit.
  inner_->handles.fetch_sub(1);
  inner_->releasing.store(true);
  { auto stopped = last.commit_then_stop(); }
  inner_->releasing.store(false);
  // Emptying `last` makes its destructor return at the null check. Otherwise it would count down
  // from 0, wrapping the unsigned counter.
  last.inner_.reset();
}

bool YerlDoc::can_edit() const { return !inner_->detached.load() || inner_->config.detached_editing->load(); }

uint32_t YerlDoc::get_pending_txn_len() const {
  auto slot = inner_->txn.lock();
  return *slot ? (*slot)->len() : 0;
}

void YerlDoc::set_next_commit_origin(std::string_view origin) {
  auto slot = inner_->txn.lock();
  if (*slot) (*slot)->set_origin(InternalString(origin));
}

void YerlDoc::set_next_commit_message(std::string_view message) {
  auto slot = inner_->txn.lock();
  if (*slot) (*slot)->set_msg(std::make_shared<const std::string>(message));
}

bool YerlDoc::has_container(const ContainerID& id) const {
  // Answered without the state, so a root may be reported before the state holds it;
  // ensure_root_in_state is what puts it there.
  if (id.is_root() && !mergeable::is_mergeable(id)) return true;
  auto state = inner_->state.lock();
  return state->does_container_exist(id);
}

void YerlDoc::ensure_root_in_state(const ContainerID& id) const {
  if (!id.is_root() || mergeable::is_mergeable(id)) return;
  auto state = inner_->state.lock();
  // A stored container that no longer loads stays as it is; its readers report that.
  (void)state->store().ensure_container(id);
}

Frontiers YerlDoc::state_frontiers() const { return inner_->state.lock()->frontiers(); }
Frontiers YerlDoc::oplog_frontiers() const { return inner_->oplog.lock()->frontiers(); }
VersionVector YerlDoc::oplog_vv() const { return inner_->oplog.lock()->vv(); }
int64_t YerlDoc::op_count() const { return inner_->op_count->load(); }
void YerlDoc::release_parsed_changes() const { inner_->oplog.lock()->release_parsed_changes(); }

vova::Result<YerlValue, YerlError> YerlDoc::get_container_value(const ContainerID& id) const {
  const ContainerIdx idx = inner_->arena.register_container(id);
  auto state = inner_->state.lock();
  return state->get_value(idx);
}

std::vector<DocDiff> YerlDoc::take_events(YerlMutex<DocState>& state) {
  auto guard = state.lock();
  auto events = guard->take_events();
  // A state that cannot turn its batch into events (a stored container it cannot read) delivers
  // nothing rather than stopping the commit.
  return events ? std::move(*events) : std::vector<DocDiff>{};
}

std::vector<DocDiff> YerlDoc::drop_pending_events() { return take_events(inner_->state); }

void YerlDoc::emit_events() {
  // The batch is taken out and the state lock released before the first callback, so a subscriber
  // may read the document.
  for (DocDiff& event : take_events(inner_->state)) inner_->observer.emit_and_drain(std::move(event));
}

CommitHook YerlDoc::commit_hook() const {
  // Both callers run the hook while they hold the document, so a plain pointer to its record
  // serves; it keeps the hook within the function's own storage, with no allocation per commit.
  YerlDocInner* inner = inner_.get();
  return [inner](YerlMutex<DocState>& state, YerlMutex<OpLog>& oplog, IdSpan span, bool recording) {
    // A state that was not recording holds no events of this commit; any it gets meanwhile go out
    // with the next delivery.
    if (recording) {
      // The events are taken out even when the last handle is going, so that they are dropped and
      // not left pending in the state.
      std::vector<DocDiff> events = take_events(state);
      if (!inner->releasing.load()) {
        for (DocDiff& event : events) inner->observer.emit_and_drain(std::move(event));
      }
    }
    if (span.content_len() == 0) return;
    const std::shared_ptr<LocalUpdateSubs>& subs = inner->local_update_subs;
    // Encoding is the costly part, so it is skipped when nobody listens.
    if (!subs || subs->is_empty()) return;
    auto blob = encode_header_and_body(
        EncodeMode::FastUpdates, kBlobHeaderLen, [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
          // The op log is locked just for the encoding; the lock is gone again before subscribers
          // get the blob.
          auto log = oplog.lock();
          encode_updates_in_range(*log, std::span<const IdSpan>(&span, 1), out);
          return {};
        });
    if (!blob) YERL_INTERNAL_ERROR("the updates of a commit encode");
    subs->emit(0, std::move(*blob));
  };
}

vova::Result<std::unique_ptr<Transaction>, YerlError> YerlDoc::txn_with_origin(
    std::string_view origin) const {
  if (!can_edit()) {
    return vova::err(YerlError::TransactionError{
        "YerlDoc is in readonly detached mode. To make it writable in detached mode, call "
        "`set_detached_editing(true)`."});
  }
  VOVA_TRY(txn, Transaction::new_with_origin(inner_, InternalString(origin)));
  txn->set_on_commit(commit_hook());
  return txn;
}

vova::Result<void, YerlError> YerlDoc::fill_slot(std::optional<CommitOptions> options) const {
  auto slot = inner_->txn.lock();
  // Success does not promise a filled slot: a document that cannot be edited also ends here.
  // with_txn therefore looks at the slot again after calling this.
  if (*slot || !can_edit()) return {};
  VOVA_TRY(txn, txn_with_origin(""));
  if (options) txn->set_options(*options);
  *slot = std::move(txn);
  return {};
}

void YerlDoc::start_auto_commit() const {
  inner_->auto_commit.store(true);
  (void)fill_slot(std::nullopt);
}

void YerlDoc::renew_txn_if_auto_commit(std::optional<CommitOptions> options) {
  if (!inner_->auto_commit.load() || !can_edit()) return;
  (void)fill_slot(std::move(options));
}

std::pair<std::optional<CommitOptions>, std::optional<TxnGuard>> YerlDoc::commit_internal(
    CommitOptions options, bool immediate_renew, bool carry_options) {
  using Out = std::pair<std::optional<CommitOptions>, std::optional<TxnGuard>>;
  if (!inner_->auto_commit.load()) return Out(std::nullopt, inner_->txn.lock());
  // Another round is needed only when the caller wants the empty slot and a transaction was opened
  // while the hook ran.
  for (;;) {
    std::optional<TxnGuard> slot(inner_->txn.lock());
    if (!**slot) return Out(std::nullopt, std::move(slot));
    // The mark is cleared before the slot is unlocked, so another commit of this transaction does
    // not announce the peer again. The subscribers then run without the slot's lock.
    if ((**slot)->is_peer_first_appearance()) {
      (**slot)->clear_peer_first_appearance();
      slot.reset();
      inner_->first_commit_from_peer_subs.emit(0, peer_id());
      slot.emplace(inner_->txn.lock());
    }
    std::unique_ptr<Transaction> txn = std::move(**slot);
    // Another thread may have committed the transaction while the slot was unlocked for the
    // subscribers, so it can be gone by now.
    if (!txn) return Out(std::nullopt, std::move(slot));
    // The hook is taken off the transaction and kept here, to be run once the slot has been
    // unlocked.
    CommitHook hook = txn->take_on_commit();
    if (options.origin) txn->set_origin(*options.origin);
    if (options.timestamp) txn->set_timestamp(options.timestamp);
    if (options.commit_msg) txn->set_msg(options.commit_msg);
    // Copied now because the hook needs it after the transaction has been put aside or destroyed.
    const IdSpan span = txn->span();
    // The next transaction opens within the commit's hold of the document.
    const bool renew = immediate_renew && can_edit();
    std::unique_ptr<Transaction> renewed;
    // The spare is handed over for reuse, which is sound because the slot's lock is still held; a
    // finished transaction takes its place below.
    auto committed = renew ? txn->commit(&renewed, std::move(inner_->spare_txn)) : txn->commit();
    if (!committed) YERL_INTERNAL_ERROR("a commit failed");
    const bool recording = txn->recorded_at_commit();
    if (txn->is_finished()) {
      inner_->spare_txn = std::move(txn);
    } else {
      txn.reset();
    }
    std::optional<CommitOptions> carried = std::move(*committed);
    // An origin given for this commit alone must not pass to the next transaction, while the other
    // settings of an empty one are carried on.
    if (carried && options.origin) carried->origin.reset();
    if (!carry_options) carried.reset();

    // Whether the document still takes edits once the pre-commit subscribers have run.
    if (renew && can_edit()) {
      if (renewed) {
        renewed->set_on_commit(commit_hook());
      } else if (auto next = txn_with_origin("")) {
        // A transaction another thread opened meanwhile outside the slot leaves it empty.
        renewed = std::move(*next);
      }
      if (renewed) {
        if (carried) renewed->set_options(*carried);
        **slot = std::move(renewed);
      }
    }
    if (hook) {
      // Unlocked first, since subscribers may edit or commit. With immediate renewal their edits
      // find the new transaction already in the slot.
      slot.reset();
      hook(inner_->state, inner_->oplog, span, recording);
      if (immediate_renew) return Out(std::move(carried), std::nullopt);
      slot.emplace(inner_->txn.lock());
      if (**slot) continue;  // opened meanwhile: commit that one too
    }
    if (immediate_renew) return Out(std::move(carried), std::nullopt);
    return Out(std::move(carried), std::move(slot));
  }
}

std::pair<std::optional<CommitOptions>, TxnGuard> YerlDoc::commit_then_stop() {
  auto [options, guard] = commit_internal(CommitOptions{}, false, true);
  // Without immediate renewal every return of commit_internal carries a guard, including those for
  // auto-commit off and for an empty slot.
  if (!guard) YERL_INTERNAL_ERROR("commit_then_stop should hold the transaction slot");
  return {std::move(options), std::move(*guard)};
}

CommitWhenDrop::~CommitWhenDrop() {
  {
    // The inner block ends this hold before commit(), which locks the slot itself. The defaults
    // must be in place before that commit.
    auto slot = doc_.inner()->txn.lock();
    if (*slot) (*slot)->set_default_options(default_options_);
  }
  doc_.commit();
}

vova::Result<void, YerlError> YerlDoc::set_peer_id(PeerID peer) {
  // Read for the announcement: if the op log holds counters 0 to 4 of this peer, subscribers are
  // told 5.
  const Counter next = inner_->oplog.lock()->vv().get(peer);
  if (inner_->auto_commit.load()) {
    bool in_txn = false;
    {
      // The new peer is stored and the open transaction looked for under one hold of the state
      // lock.
      auto state = inner_->state.lock();
      inner_->peer.store(peer);
      in_txn = state->in_txn();
    }
    if (in_txn) {
      std::optional<CommitOptions> options;
      {
        // The guard must go at the end of this block, because the renewal below locks the slot
        // again. The options outlive it, so a message set on a still empty transaction is kept.
        auto stopped = commit_then_stop();
        options = std::move(stopped.first);
      }
      renew_txn_if_auto_commit(std::move(options));
    }
  } else {
    auto state = inner_->state.lock();
    // Checked before the store, so a refusal leaves the old peer in place and announces nothing.
    if (state->in_txn())
      return vova::err(YerlError::TransactionError{"Cannot change peer id during transaction"});
    inner_->peer.store(peer);
  }
  inner_->peer_id_change_subs.emit(0, PeerIdChange{peer, next});
  return {};
}

void YerlDoc::renew_peer_id() {
  auto set = set_peer_id(random_peer_id());
  // set_peer_id refuses only when auto-commit is off and a transaction is open on the state, so
  // callers must not renew the peer then.
  if (!set) YERL_INTERNAL_ERROR("renewing the peer id failed");
}

void YerlDoc::set_hints_only_heard(bool on) { inner_->state.lock()->set_hints_only_heard(on); }

Subscription YerlDoc::subscribe_root(DiffEventCallback callback) {
  // Recording is turned on before the callback is added, so commits made after subscribing have
  // events to deliver.
  inner_->state.lock()->set_recording(true);
  return inner_->observer.subscribe_root(std::move(callback));
}

Subscription YerlDoc::subscribe(const ContainerID& id, DiffEventCallback callback) {
  // Registering the id gives the observer an index to file the callback under, without asking
  // whether the state holds the container.
  const ContainerIdx idx = inner_->arena.register_container(id);
  inner_->state.lock()->set_recording(true);
  return inner_->observer.subscribe(idx, std::move(callback));
}

Subscription YerlDoc::subscribe_local_update(std::function<bool(const std::vector<uint8_t>&)> callback) {
  return inner_->local_update_subs->insert(0, std::move(callback));
}

Subscription YerlDoc::subscribe_peer_id_change(std::function<bool(const PeerIdChange&)> callback) {
  return inner_->peer_id_change_subs.insert(0, std::move(callback));
}

Subscription YerlDoc::subscribe_first_commit_from_peer(std::function<bool(const PeerID&)> callback) {
  // These callbacks run from commit_internal before the transaction is committed, with the slot
  // unlocked.
  return inner_->first_commit_from_peer_subs.insert(0, std::move(callback));
}

Subscription YerlDoc::subscribe_pre_commit(std::function<bool(const PreCommitPayload&)> callback) {
  return inner_->pre_commit_subs.insert(0, std::move(callback));
}

}  // namespace yerl
