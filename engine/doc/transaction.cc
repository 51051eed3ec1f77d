/*
 * Records local edits as ops, applying each to the document state at once, and turns them into one
 * change at commit. open_held reads the starting version, counter and lamport; the apply, typing
 * and delete paths then change the state, call record_applied for the op log and counters, and
 * last keep the op and its hint, merged into the previous ones where they run on. commit builds
 * the change, lets pre-commit subscribers adjust it with no lock held, stores it under the op-log
 * and state locks, and calls the hook after releasing them.
 */
#include "engine/doc/transaction.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "engine/change/change.h"
#include "engine/doc/yerl_doc.h"
#include "engine/oplog/oplog.h"
#include "engine/state/doc_state.h"
#include "engine/text/richtext_container.h"

namespace yerl {

namespace {

// Gives the number of counters the op takes, which is also how far the lamport moves. apply_held
// asks for it before anything else, so an empty insert fails before the arena or the state is
// touched.
uint32_t raw_atom_len(const RawOpContent& content) {
  struct {
    uint64_t operator()(const MapSet&) const { return 1; }
    uint64_t operator()(const RawListInsert& i) const { return i.values.size(); }
    uint64_t operator()(const RawTextInsert& i) const { return i.unicode_len; }
    uint64_t operator()(const InnerListOp& op) const { return op.atom_len(); }
    uint64_t operator()(const TreeOp&) const { return 1; }
    uint64_t operator()(const CounterIncrement&) const { return 1; }
    uint64_t operator()(const UnknownOp&) const { return 1; }
  } len;
  const uint64_t n = std::visit(len, content);
  if (n == 0 || n > uint64_t{INT32_MAX}) YERL_INTERNAL_ERROR("a local op must cover 1 to 2^31-1 atoms");
  return static_cast<uint32_t>(n);
}

// Moves inserted values and text into the arena; every other content is stored as it is.
InnerContent to_inner(RawOpContent& content, const SharedArena& arena) {
  struct Convert {
    const SharedArena& arena;
    InnerContent operator()(MapSet& m) const { return InnerContent(std::move(m)); }
    InnerContent operator()(RawListInsert& i) const {
      auto [start, end] = arena.alloc_values(i.values);
      return InnerContent(ListInsert{SliceRange{start, end}, i.pos});
    }
    InnerContent operator()(RawTextInsert& i) const {
      ArenaText text = arena.alloc_str_with_slice(i.text);
      return InnerContent(TextInsert{std::move(text.slice), text.unicode_start, i.unicode_len, i.pos});
    }
    InnerContent operator()(InnerListOp& op) const { return InnerContent(std::move(op)); }
    InnerContent operator()(TreeOp& op) const { return InnerContent(std::move(op)); }
    InnerContent operator()(CounterIncrement& c) const { return InnerContent(c); }
    InnerContent operator()(UnknownOp& u) const { return InnerContent(std::move(u)); }
  };
  return std::visit(Convert{arena}, content);
}

// Wall-clock seconds, rounded half up.
int64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  if (ms < 0) YERL_INTERNAL_ERROR("the clock is before the Unix epoch");
  // Integer division after adding half a second: 1499 ms gives 1999 / 1000 = 1, and 1500 ms gives
  // 2000 / 1000 = 2.
  return (ms + 500) / 1000;
}

// The text a local edit types into or deletes from, marked as changed since it was last written.
RichtextContainerState& typed_text_of(DocState& state, ContainerIdx container, ContainerWrapper* w) {
  if (!w) w = state.store().decoded_in_memory(container);
  RichtextContainerState* text = w ? w->decoded_state()->as_text() : nullptr;
  if (!text) YERL_INTERNAL_ERROR("assertion failed: the typed text is decoded");
  w->flushed = false;
  return *text;
}

}  // namespace

vova::Result<std::unique_ptr<Transaction>, YerlError> Transaction::new_with_origin(
    const std::shared_ptr<YerlDocInner>& doc, InternalString origin) {
  // The op log is locked before the state, the same order in which commit takes them; keep it so
  // that two threads cannot each wait for the other's lock.
  auto oplog = doc->oplog.lock();
  auto state = doc->state.lock();
  return open_held(doc, *oplog, *state, std::move(origin));
}

vova::Result<std::unique_ptr<Transaction>, YerlError> Transaction::open_held(
    const std::shared_ptr<YerlDocInner>& doc, OpLog& oplog, DocState& state, InternalString origin,
    std::unique_ptr<Transaction> reuse) {
  if (state.in_txn()) return vova::err(YerlError::DuplicatedTransactionError{});
  std::unique_ptr<Transaction> txn;
  if (reuse) {
    if (!reuse->finished_) YERL_INTERNAL_ERROR("assertion failed: a reused transaction is finished");
    txn = std::move(reuse);
    txn->clear_for_reuse();
  } else {
    txn.reset(new Transaction());
  }
  txn->peer_ = doc->peer.load();
  txn->start_counter_ = txn->next_counter_ = oplog.next_id(txn->peer_).counter;
  txn->frontiers_ = state.frontiers();
  if (txn->next_counter_ > 0 && doc->config.detached_editing->load()) {
    // Editing from a version without this peer's latest op would make its new ops concurrent with
    // its own earlier ones.
    Counter last = -1;
    for (const ID& id : txn->frontiers_.ids()) {
      std::optional<ImVersionVector> vv = oplog.dag().get_vv(id);
      if (!vv) return vova::err(YerlError::FrontiersNotFound{id});
      // The version vector holds the end of the peer's ops, so one less is the last op this head
      // has seen, or -1 when it has seen none. With next_counter_ 10 and two heads holding 8 and
      // 5, last becomes 7; op 9 would be needed, so opening is refused.
      last = std::max(last, static_cast<Counter>(vv->get(txn->peer_) - 1));
    }
    if (last != txn->next_counter_ - 1) {
      return vova::err(YerlError::ConcurrentOpsWithSamePeerID{txn->peer_, last, txn->next_counter_});
    }
  }
  txn->start_lamport_ = txn->next_lamport_ = oplog.next_lamport(txn->frontiers_);
  txn->latest_timestamp_ = oplog.get_greatest_timestamp(txn->frontiers_);
  VOVA_TRY_VOID(state.start_txn(std::move(origin)));
  // A reused transaction mostly refers to this document already: no count to touch then.
  if (txn->doc_raw_ != doc.get() || txn->doc_.owner_before(doc) || doc.owner_before(txn->doc_)) {
    txn->doc_ = doc;
    txn->doc_raw_ = doc.get();
  }
  return txn;
}

void Transaction::clear_for_reuse() {
  origin_ = InternalString();
  local_ops_.clear();
  timestamp_.reset();
  frontiers_ = Frontiers();
  // doc_ and doc_raw_ stay: open_held points them at the document, mostly the same one.
  if (first_hints_) {
    first_hints_->hints.clear();
    // Keeps the roomier of the two buffers for the first container of the next transaction. There
    // is something to keep only when the hints were not turned into diffs, because take_hints
    // moves the list away and empties first_hints_.
    if (first_hints_->hints.capacity() > spare_hints_.capacity()) spare_hints_.swap(first_hints_->hints);
    first_hints_.reset();
  }
  if (!more_hints_.empty()) {
    more_hints_.clear();
    more_hints_index_.clear();
  }
  hints_view_.reset();
  hints_view_stale_ = true;
  last_hints_ = nullptr;
  last_hints_container_ = ContainerIdx();
  peer_ = 0;
  on_commit_ = nullptr;
  msg_.reset();
  latest_timestamp_ = 0;
  start_counter_ = next_counter_ = 0;
  start_lamport_ = next_lamport_ = 0;
  finished_ = false;
  is_peer_first_appearance_ = false;
  recorded_at_commit_ = true;
  hints_dropped_ = false;
}

// Dropping an unfinished transaction does a full commit on the current thread: it takes the
// document's locks, and when ops were recorded it also runs the pre-commit subscribers and the
// commit hook.
Transaction::~Transaction() {
  if (finished_) return;
  auto committed = commit();
  if (!committed) YERL_INTERNAL_ERROR("a dropped transaction failed to commit");
}

const SharedArena& Transaction::arena() const { return doc_raw_->arena; }

bool Transaction::is_own(const YerlDoc& doc) const {
  // The handler's document keeps its record alive: when it is this transaction's record (same
  // address, and that record not gone) no reference to the weak one needs taking.
  return doc.inner().get() == doc_raw_ && !doc_.expired();
}

vova::Result<void, YerlError> Transaction::unmatched(const YerlDoc& doc) const {
  std::shared_ptr<YerlDocInner> mine = doc_.lock();
  const PeerID handler_peer = doc.peer_id();
  // Once this transaction's document is gone its peer cannot be read, so the error carries the
  // handler's peer in both places.
  const PeerID own_peer = mine ? mine->peer.load() : handler_peer;
  return vova::err(YerlError::UnmatchedContext{handler_peer, own_peer});
}

vova::Result<void, YerlError> Transaction::apply_local_op(ContainerIdx container, RawOpContent content,
                                                          EventHint hint, const YerlDoc& doc) {
  if (!is_own(doc)) return unmatched(doc);
  YerlDocInner* own = doc.inner().get();
  auto held = lock_together(own->oplog, own->state);
  return apply_held(held.get<0>(), held.get<1>(), container, std::move(content), std::move(hint));
}

vova::Result<void, YerlError> Transaction::edit(const YerlDoc& doc,
                                                FnRef<vova::Result<void, YerlError>(LocalEdit&)> f) {
  if (!is_own(doc)) return unmatched(doc);
  YerlDocInner* own = doc.inner().get();
  auto held = lock_together(own->oplog, own->state);
  return edit_held(held.get<0>(), held.get<1>(), f);
}

vova::Result<void, YerlError> Transaction::edit_held(OpLog& oplog, DocState& state,
                                                     FnRef<vova::Result<void, YerlError>(LocalEdit&)> f) {
  // The LocalEdit holds plain references to the op log and state and lives only for this call, so
  // `f` must not keep it or its address.
  LocalEdit held(*this, oplog, state);
  return f(held);
}

vova::Result<void, YerlError> LocalEdit::apply(ContainerIdx container, RawOpContent&& content,
                                               EventHint&& hint) {
  return txn_.apply_held(oplog_, state_, container, std::move(content), std::move(hint));
}

RichtextState* LocalEdit::plain_text(ContainerIdx container) const {
  // Forgotten first, so that when this call answers null no wrapper from an earlier answer is left
  // for the typing and delete calls to pick up.
  plain_ = nullptr;
  ContainerWrapper* w = state_.store().decoded_in_memory(container);
  RichtextContainerState* text = w ? w->decoded_state()->as_text() : nullptr;
  if (!text) return nullptr;
  RichtextState& s = text->state();
  if (s.has_styles()) return nullptr;
  plain_ = w;
  plain_idx_ = container;
  return &s;
}

vova::Result<void, YerlError> LocalEdit::type_text(ContainerIdx container, std::string_view text,
                                                   uint32_t unicode_len, uint32_t pos) {
  // The remembered wrapper is used only for the container it was found for. Any other container
  // passes null, and type_text_held looks the wrapper up itself.
  ContainerWrapper* w = plain_ && plain_idx_ == container ? plain_ : nullptr;
  return txn_.type_text_held(oplog_, state_, container, w, text, unicode_len, pos);
}

vova::Result<void, YerlError> LocalEdit::delete_run(ContainerIdx container, const DeleteSpanWithId& span,
                                                    const hint::DeleteText& hint) {
  ContainerWrapper* w = plain_ && plain_idx_ == container ? plain_ : nullptr;
  return txn_.delete_run_held(oplog_, state_, container, w, span, hint);
}

bool LocalEdit::delete_in_run(ContainerIdx container, uint64_t pos, uint64_t n) {
  // Null here is not looked up again as it is for type_text: delete_in_run_held answers false, and
  // the caller goes on to delete_run.
  ContainerWrapper* w = plain_ && plain_idx_ == container ? plain_ : nullptr;
  return txn_.delete_in_run_held(oplog_, state_, container, w, pos, n);
}

std::optional<YerlError> Transaction::deleted_error(DocState& state, ContainerIdx container) {
  auto checked = state.is_deleted(container);
  if (!checked.ok()) return std::move(checked).error();
  if (!*checked) return std::nullopt;
  std::optional<ContainerID> id = arena().get_container_id(container);
  if (!id) YERL_INTERNAL_ERROR("assertion failed: container index is registered");
  return YerlError::container_deleted(std::move(*id));
}

void Transaction::record_applied(OpLog& oplog, DocState& state, Counter counter, uint32_t len) {
  // Callers add the op to local_ops_ only after this call, so an empty list marks the first op of
  // the transaction. That one carries the starting version as its dependencies; each later op
  // simply follows the one before it. Adding the op earlier would send the first op down the wrong
  // branch.
  if (local_ops_.empty()) {
    // After the first op the op log holds this peer.
    if (!is_peer_first_appearance_ && oplog.vv().get(peer_) <= 0) is_peer_first_appearance_ = true;
    // The first-appearance test has to come before this call, which makes the op log's version
    // cover the peer.
    oplog.record_local_op(ID(peer_, counter), next_lamport_, len, frontiers_);
  } else {
    oplog.record_next_local_op(ID(peer_, counter), len);
  }
  next_counter_ = saturating_add(counter, len);
  next_lamport_ += len;
  // next_counter_ is one past the last op, and the state's version names the last op itself:
  // counter 10 with len 3 gives next_counter_ 13 and a frontier at 12.
  state.set_frontier_to(ID(peer_, next_counter_ - 1));
}

vova::Result<void, YerlError> Transaction::apply_held(OpLog& oplog, DocState& state, ContainerIdx container,
                                                      RawOpContent&& content, EventHint&& hint) {
  const uint32_t len = raw_atom_len(content);
  // Kept aside because record_applied moves next_counter_ on, while the op must carry the counter
  // it started with.
  const Counter counter = next_counter_;
  if (!is_plain_root(container)) {
    if (std::optional<YerlError> error = deleted_error(state, container)) return vova::err(std::move(*error));
  }
  Op op(to_inner(content, arena()), counter, container);
  // The state's own success is handed back at the end: a fresh `{}` zero-fills its error slot.
  vova::Result<void, YerlError> applied = state.apply_local_op(op, peer_, next_lamport_);
  // Leaving before record_applied keeps the counter and lamport where they were, so the next op
  // takes the same ones and the change has no gap.
  if (!applied.ok()) return applied;
  record_applied(oplog, state, counter, len);
  // Joining ops that run on keeps the change short. The op log and the counters were already told
  // the new op's own length, so merging here alters only how the change lists its ops.
  if (!local_ops_.empty() && local_ops_.back().is_mergable(op)) {
    local_ops_.back().merge(op);
  } else {
    local_ops_.push_back(std::move(op));
  }
  if (!notes_hints(state)) return applied;
  std::vector<EventHint>& hints = last_hints_of(container);
  if (!hints.empty() && hint_can_merge(hints.back(), hint)) {
    hint_merge(hints.back(), hint);
  } else {
    hints.push_back(std::move(hint));
  }
  return applied;
}

vova::Result<void, YerlError> Transaction::type_text_held(OpLog& oplog, DocState& state,
                                                          ContainerIdx container, ContainerWrapper* w,
                                                          std::string_view text, uint32_t unicode_len,
                                                          uint32_t pos) {
  if (unicode_len == 0 || unicode_len > uint32_t{INT32_MAX}) {
    YERL_INTERNAL_ERROR("a local op must cover 1 to 2^31-1 atoms");
  }
  const Counter counter = next_counter_;
  if (!is_plain_root(container)) {
    if (std::optional<YerlError> error = deleted_error(state, container)) return vova::err(std::move(*error));
    w = nullptr;  // the walk up the parents may have loaded wrappers
  }
  // The text goes into the arena before the state sees it, because both the state's chunk and the
  // recorded op refer to the stored bytes and not to the caller's string.
  const ArenaSpot stored = arena().append_text(text);
  RichtextContainerState& target = typed_text_of(state, container, w);
  const IdFull id(peer_, counter, next_lamport_);
  // A slice of the stored text is taken only for a new chunk or a new op to keep.
  std::optional<BytesSlice> kept;
  // Extending is tried first, for text that carries on a chunk the state already has. When it
  // answers false nothing was inserted yet, and the text goes in as a chunk of its own with a
  // slice to hold.
  if (!target.extend_local_text(pos, stored.bytes, id, unicode_len)) {
    kept = arena().slice_of(stored);
    target.insert_local_text(pos, *kept, id, unicode_len);
  }
  record_applied(oplog, state, counter, unicode_len);
  // Joins the op before it exactly when Op::is_mergable would.
  TextInsert* last = nullptr;
  if (!local_ops_.empty()) {
    Op& back = local_ops_.back();
    TextInsert* ins = back.container == container && back.content.is_list()
                          ? std::get_if<TextInsert>(&back.content.list().variant_mut())
                          : nullptr;
    if (ins && int64_t{back.counter} + ins->unicode_len == int64_t{counter}) last = ins;
  }
  // Counters, positions and arena places must all run on. An op at counter 20, position 3, with 5
  // characters stored from 100, is joined only by one at counter 25, position 8, stored from 105.
  // The sums are made in 64 bits so that they cannot overflow the 32-bit fields.
  if (last && int64_t{last->pos} + last->unicode_len == int64_t{pos} && last->slice.can_merge(stored.bytes) &&
      int64_t{last->unicode_start} + last->unicode_len == int64_t{stored.unicode_start}) {
    last->slice.merge(stored.bytes);
    last->unicode_len += unicode_len;
  } else {
    // A slice already taken for the state is used again here; one is made now only when the state
    // extended a chunk and the op still could not join the last one.
    local_ops_.emplace_back(TextInsert{kept ? std::move(*kept) : arena().slice_of(stored),
                                       stored.unicode_start, unicode_len, pos},
                            counter, container);
  }
  if (!notes_hints(state)) return {};
  std::vector<EventHint>& hints = last_hints_of(container);
  hint::InsertText* h = hints.empty() ? nullptr : std::get_if<hint::InsertText>(&hints.back());
  // Hints join on position alone: after one at position 3 with length 5, typing at 8 extends it to
  // cover both. A hint with styles stays by itself, because the typed text has none and would
  // otherwise be reported with them.
  if (h && pos == h->pos + h->event_len && h->styles.styles.empty()) {
    h->event_len += unicode_len;
    h->unicode_len += unicode_len;
  } else {
    hints.emplace_back(hint::InsertText{pos, unicode_len, unicode_len, TextMeta()});
  }
  return {};
}

vova::Result<void, YerlError> Transaction::delete_run_held(OpLog& oplog, DocState& state,
                                                           ContainerIdx container, ContainerWrapper* w,
                                                           const DeleteSpanWithId& span,
                                                           const hint::DeleteText& hint) {
  const uint64_t n = span.span.atom_len();
  if (n == 0 || n > uint64_t{INT32_MAX}) YERL_INTERNAL_ERROR("a local op must cover 1 to 2^31-1 atoms");
  if (!is_plain_root(container)) {
    if (std::optional<YerlError> error = deleted_error(state, container)) return vova::err(std::move(*error));
    w = nullptr;  // the walk up the parents may have loaded wrappers
  }
  // The state needs only the positions to delete; the ids of the deleted characters travel in
  // `span` to the recorded op.
  typed_text_of(state, container, w).delete_local(span.span);
  note_delete(oplog, state, container, span, hint);
  return {};
}

bool Transaction::delete_in_run_held(OpLog& oplog, DocState& state, ContainerIdx container,
                                     ContainerWrapper* w, uint64_t pos, uint64_t n) {
  // A container that is not a plain root is turned away because this path has no check for deleted
  // containers. Answering false sends the caller to delete_run, which makes that check.
  if (!w || n == 0 || n > uint64_t{INT32_MAX} || !is_plain_root(container)) return false;
  std::optional<TextEntityRange> run = typed_text_of(state, container, w).delete_local_run(pos, n);
  if (!run) return false;
  const auto start = static_cast<int64_t>(pos), len = static_cast<int64_t>(n);
  // The run gives the id of the removed characters, which completes the op that delete_run would
  // have been handed: removing 2 characters at position 5 records the span {5, 2} with that id.
  note_delete(oplog, state, container, DeleteSpanWithId{ID(run->peer, run->counter), DeleteSpan{start, len}},
              hint::DeleteText{DeleteSpan{start, len}, n});
  return true;
}

void Transaction::note_delete(OpLog& oplog, DocState& state, ContainerIdx container,
                              const DeleteSpanWithId& span, const hint::DeleteText& hint) {
  const auto len = static_cast<uint32_t>(span.span.atom_len());
  const Counter counter = next_counter_;
  record_applied(oplog, state, counter, len);
  // Joins the op before it exactly when Op::is_mergable would.
  ListDelete* last = nullptr;
  if (!local_ops_.empty()) {
    Op& back = local_ops_.back();
    ListDelete* del = back.container == container && back.content.is_list()
                          ? std::get_if<ListDelete>(&back.content.list().variant_mut())
                          : nullptr;
    // The previous op must end exactly where this one starts: a delete at counter 30 covering 4
    // characters can be joined only by an op at counter 34.
    if (del && int64_t{back.counter} + int64_t(del->span.span.atom_len()) == int64_t{counter}) last = del;
  }
  if (last && last->span.can_merge(span)) {
    last->span.merge(span);
  } else {
    local_ops_.emplace_back(InnerListOp(ListDelete{span}), counter, container);
  }
  if (!notes_hints(state)) return;
  std::vector<EventHint>& hints = last_hints_of(container);
  hint::DeleteText* h = hints.empty() ? nullptr : std::get_if<hint::DeleteText>(&hints.back());
  // Tested on positions only, apart from the op's test above, which includes the deleted ids.
  // Hints and ops may therefore end up with different numbers of entries.
  if (h && h->span.can_merge(hint.span)) {
    h->span.merge(hint.span);
    h->unicode_len += hint.unicode_len;
  } else {
    hints.emplace_back(hint);
  }
}

vova::Result<std::optional<CommitOptions>, YerlError> Transaction::commit(
    std::unique_ptr<Transaction>* next, std::unique_ptr<Transaction> reuse) {
  using Out = std::optional<CommitOptions>;
  if (finished_) return Out();
  std::shared_ptr<YerlDocInner> doc = doc_.lock();
  if (!doc) return Out();
  // Set before any step that can fail or run foreign code, so that a second call, or the
  // destructor after an error, returns at the top and does not commit again.
  finished_ = true;

  if (local_ops_.empty()) {
    auto state = doc->state.lock();
    recorded_at_commit_ = state->recording();
    Frontiers unchanged = state->frontiers();
    VOVA_TRY_VOID(state->commit_txn(InternalDocDiff{origin_, kTriggerLocal, {}, std::move(unchanged)}));
    // An empty transaction ends here: its settings go back to the caller, no hook runs and `next`
    // is left alone, even when one was asked for.
    return Out(take_options());
  }

  int64_t timestamp = 0;
  if (timestamp_) {
    timestamp = *timestamp_;
  } else if (doc->config.record_timestamp->load()) {
    timestamp = now_seconds();
  }
  // Keeps the change from being older than what it depends on: a clock at 90 after a dependency at
  // 100 gives 100. With no timestamp set and recording off, the 0 is lifted to the dependencies'
  // greatest in the same way.
  timestamp = std::max(timestamp, latest_timestamp_);

  // The change stays with this call until the op log holds it: a shared parking slot could be
  // overwritten by another commit while the pre-commit subscribers run unlocked.
  Change change;
  change.id = ID(peer_, start_counter_);
  change.lamport = start_lamport_;
  change.deps = std::exchange(frontiers_, Frontiers());
  change.timestamp = timestamp;
  change.commit_msg = std::exchange(msg_, nullptr);
  // From here on is_empty() answers true, while span() and len() still describe the commit because
  // they go by the counters.
  change.ops.swap(local_ops_);  // no temporaries: the change starts with none

  // Made only for pre-commit subscribers: most commits have none.
  std::shared_ptr<ChangeModifier> modifier;
  if (!doc->pre_commit_subs.is_empty()) {
    modifier = std::make_shared<ChangeModifier>();
    doc->pre_commit_subs.emit(
        0, PreCommitPayload{ChangeMeta::from_change(change), std::string(origin_.as_str()), modifier});
  }

  IdSpan span;
  {
    auto oplog = doc->oplog.lock();
    auto state = doc->state.lock();
    if (modifier) {
      // Subscribers share the modifier and may keep it or set it from another thread, hence the
      // lock. What they set after this block no longer reaches the change. A timestamp set here is
      // taken as given, without the raise to latest_timestamp_ made above.
      std::lock_guard<std::mutex> lock(modifier->mu);
      if (modifier->new_msg) change.commit_msg = modifier->new_msg;
      if (modifier->new_timestamp) change.timestamp = *modifier->new_timestamp;
    }
    std::vector<InternalContainerDiff> diffs;
    last_hints_ = nullptr;
    recorded_at_commit_ = state->recording();
    // Diffs need every op's hint: with some left out, the change has none.
    if (recorded_at_commit_ && !hints_dropped_) diffs = change_to_diff(change, arena(), take_hints());
    const int64_t n = change.atom_len();
    // The last op is inclusive and the span's end is not: start 10 with 3 atoms gives last 12 and
    // the span 10 to 13.
    const ID last(peer_, saturating_add(start_counter_, n - 1));
    span = IdSpan(peer_, start_counter_, saturating_add(start_counter_, n));
    // Must follow change_to_diff, which reads the change's ops: the op log takes the change over
    // here and may leave `change.ops` emptied.
    oplog->take_local_change(change);
    // The event reaches the op log's version, which an edit made while detached leaves beside
    // other heads; the state shows the change alone.
    VOVA_TRY_VOID(
        state->commit_txn(InternalDocDiff{origin_, kTriggerLocal, std::move(diffs), oplog->frontiers()}));
    state->set_frontier_to(last);
    // A pre-commit subscriber may have detached the document: then no transaction opens.
    if (next && (!doc->detached.load() || doc->config.detached_editing->load())) {
      // Both locks are still held, so no other thread can edit or open a transaction between this
      // commit and the version the next one starts from.
      auto opened = open_held(doc, *oplog, *state, InternalString(), std::move(reuse));
      if (opened) {
        Transaction& fresh = **opened;
        // The ops the store merged into its last change leave their vector's room behind.
        if (fresh.local_ops_.capacity() == 0) {
          fresh.local_ops_ = std::move(change.ops);
          fresh.local_ops_.clear();
        }
        // The next transaction serves the same document, so the last root answer still holds, and
        // further edits to that container skip the arena lookup.
        fresh.root_check_ = root_check_;
        *next = std::move(*opened);
      }
    }
  }

  // Both locks were released at the end of the block above, so the hook can lock the state and op
  // log it is handed. Taking the hook out of the field first means it runs once and is freed after
  // the call.
  if (CommitHook hook = take_on_commit()) hook(doc->state, doc->oplog, span, recorded_at_commit_);
  return Out();
}

bool Transaction::notes_hints(const DocState& state) {
  if (state.recording() || !state.hints_only_heard()) return true;
  // Stays set until the transaction is reused. If recording starts after three ops went by without
  // hints, a fourth op notes its own, but commit still builds no diffs from that partial set.
  hints_dropped_ = true;
  return false;
}

std::vector<EventHint>& Transaction::last_hints_of(ContainerIdx container) {
  if (!last_hints_ || last_hints_container_ != container) {
    // The pointer may be kept between ops because the lists do not move: the first sits inside the
    // transaction and the others behind their own pointers.
    last_hints_ = &hints_of(container);
    last_hints_container_ = container;
    // A fresh child map takes a handful of keys at once: one allocation instead of four.
    if (last_hints_->capacity() == 0) last_hints_->reserve(8);
  }
  // Set even when the list was already at hand, since the caller is about to add to it or change
  // its last hint.
  hints_view_stale_ = true;
  return *last_hints_;
}

std::vector<EventHint>& Transaction::hints_of(ContainerIdx container) {
  if (!first_hints_) return first_hints_.emplace(ContainerHints{container, std::move(spare_hints_)}).hints;
  if (first_hints_->container == container) return first_hints_->hints;
  // A few containers are searched in turn; past that the index answers.
  constexpr size_t kScanned = 8;
  if (more_hints_.size() <= kScanned) {
    for (const auto& c : more_hints_) {
      if (c->container == container) return c->hints;
    }
  } else if (auto it = more_hints_index_.find(container); it != more_hints_index_.end()) {
    return *it->second;
  }
  std::vector<EventHint>& fresh =
      more_hints_.emplace_back(std::make_unique<ContainerHints>(ContainerHints{container, {}}))->hints;
  // The index is built once, when the ninth entry arrives, and covers all nine; the tenth and
  // later ones are added one at a time. Up to eight entries it stays empty and the scan above
  // answers. It can hold addresses of the lists because growing more_hints_ moves only the
  // pointers to them.
  if (more_hints_.size() == kScanned + 1) {
    for (const auto& c : more_hints_) more_hints_index_.emplace(c->container, &c->hints);
  } else if (more_hints_.size() > kScanned + 1) {
    more_hints_index_.emplace(container, &fresh);
  }
  return fresh;
}

std::unordered_map<ContainerIdx, std::vector<EventHint>> Transaction::take_hints() {
  // Keys go in in the order the containers were first edited, as they went into the map this
  // replaces: the map's order, which orders the diffs, stays the same.
  std::unordered_map<ContainerIdx, std::vector<EventHint>> out;
  if (first_hints_) out.emplace(first_hints_->container, std::move(first_hints_->hints));
  for (const auto& c : more_hints_) out.emplace(c->container, std::move(c->hints));
  first_hints_.reset();
  more_hints_.clear();
  more_hints_index_.clear();
  // It pointed into one of the lists just destroyed, so the next last_hints_of must look its
  // container up again.
  last_hints_ = nullptr;
  hints_view_stale_ = true;
  return out;
}

const std::unordered_map<ContainerIdx, std::vector<EventHint>>& Transaction::event_hints() const {
  if (hints_view_ && !hints_view_stale_) return *hints_view_;
  hints_view_stale_ = false;
  // Replaces the previous map, so a reference returned by an earlier call ends here. Once
  // take_hints has run, the rebuilt map is empty.
  hints_view_ = std::make_unique<std::unordered_map<ContainerIdx, std::vector<EventHint>>>();
  if (first_hints_) hints_view_->emplace(first_hints_->container, first_hints_->hints);
  for (const auto& c : more_hints_) hints_view_->emplace(c->container, c->hints);
  return *hints_view_;
}

bool Transaction::is_plain_root(ContainerIdx container) {
  if (!root_check_ || root_check_->first != container) {
    std::optional<ContainerID> id = arena().get_container_id(container);
    // An index the arena has no id for counts as not plain, so its ops go through deleted_error
    // instead of skipping the check.
    root_check_.emplace(container, id && id->is_root() && !id->is_mergeable());
  }
  return root_check_->second;
}

CommitOptions Transaction::take_options() const {
  CommitOptions options;
  if (!origin_.empty()) options.origin = origin_;
  if (msg_) options.commit_msg = std::make_shared<const std::string>(*msg_);
  options.timestamp = timestamp_;
  return options;
}

void Transaction::set_options(const CommitOptions& options) {
  origin_ = options.origin.value_or(InternalString());
  msg_ = options.commit_msg;
  timestamp_ = options.timestamp;
}

void Transaction::set_default_options(const CommitOptions& options) {
  if (origin_.empty()) origin_ = options.origin.value_or(InternalString());
  if (!msg_) msg_ = options.commit_msg;
  // Only an absent timestamp is filled in: one set to 0 is present and is kept. By contrast,
  // set_options overwrites with whatever the options hold, clearing what they leave out.
  if (!timestamp_) timestamp_ = options.timestamp;
}

}  // namespace yerl
