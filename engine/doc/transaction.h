// Transaction: the open batch of local edits of one document. Handlers record each edit as one op
// with an EventHint; the op is applied to the document state at once. Committing turns everything
// recorded into exactly one change of the op log and hands the event diffs to the state; an empty
// transaction commits to no change and gives its settings back instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/version.h"
#include "engine/change/commit_options.h"
#include "engine/doc/event_hint.h"
#include "engine/kv/yerl_mutex.h"
#include "engine/op/op.h"
#include "engine/op/shared_arena.h"

namespace yerl {

class DocState;
class OpLog;
class RichtextState;
struct YerlDocInner;
class YerlDoc;

// Values inserted into a list, before the arena holds them.
struct RawListInsert {
  std::vector<YerlValue> values;
  uint32_t pos = 0;
};
// Text inserted into a text, before the arena holds it; the caller keeps the text alive for the call.
struct RawTextInsert {
  std::string_view text;
  uint32_t unicode_len = 0;
  uint32_t pos = 0;
};

// What a handler records: inserts carry their values; every other kind is already in stored form.
using RawOpContent =
    std::variant<MapSet, RawListInsert, RawTextInsert, InnerListOp, TreeOp, CounterIncrement, UnknownOp>;

// Pre-commit subscribers may change the message and timestamp of the change about to be stored.
struct ChangeModifier {
  std::mutex mu;
  std::optional<int64_t> new_timestamp;
  std::shared_ptr<const std::string> new_msg;

  void set_timestamp(int64_t t) {
    std::lock_guard<std::mutex> lock(mu);
    new_timestamp = t;
  }
  void set_message(std::string text) {
    std::lock_guard<std::mutex> lock(mu);
    new_msg = std::make_shared<const std::string>(std::move(text));
  }
};

struct PreCommitPayload {
  ChangeMeta change_meta;
  std::string origin;
  std::shared_ptr<ChangeModifier> modifier;
};

// Runs once after a commit, with no document lock held: delivers the events and local updates.
// `recording` tells whether the state recorded events when the commit closed; when it did not,
// there is nothing of the commit's to deliver.
using CommitHook =
    std::function<void(YerlMutex<DocState>& state, YerlMutex<OpLog>& oplog, IdSpan span, bool recording)>;

// A callable borrowed for the length of one call: neither copied nor allocated.
template <class Sig>
class FnRef;
template <class R, class... Args>
class FnRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef>)
      FnRef(F& f)  // NOLINT(google-explicit-constructor): built at the call from the lambda handed in
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* obj, Args... args) -> R {
          return (*static_cast<F*>(obj))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

 private:
  void* obj_;
  R (*call_)(void*, Args...);
};

class Transaction;
class ContainerWrapper;

// The document held once for one handler call: its state to read, and the recording of ops.
class LocalEdit {
 public:
  DocState& state() const { return state_; }
  // As Transaction::apply_local_op, with the document already held. Taken by reference: each
  // move of these variants costs a visit.
  vova::Result<void, YerlError> apply(ContainerIdx container, RawOpContent&& content, EventHint&& hint);

  // Typing: the text's state when it is decoded in memory and has no styles, for the two calls
  // below; null otherwise (apply then). Creates nothing and marks nothing changed.
  RichtextState* plain_text(ContainerIdx container) const;
  // As apply with RawTextInsert{text, unicode_len, pos} and an InsertText hint without styles, to a
  // text plain_text answered; the caller has checked `pos` and that the text is not empty.
  vova::Result<void, YerlError> type_text(ContainerIdx container, std::string_view text, uint32_t unicode_len,
                                          uint32_t pos);
  // As apply with a ListDelete of `span` and its DeleteText hint, to a text plain_text answered.
  vova::Result<void, YerlError> delete_run(ContainerIdx container, const DeleteSpanWithId& span,
                                           const hint::DeleteText& hint);
  // Backspacing in a named root text plain_text answered: removes [pos, pos + n) and records it
  // when it lies in one run of characters, finding the place once for both; false, nothing done,
  // otherwise (delete_run then). The caller has checked the bounds.
  bool delete_in_run(ContainerIdx container, uint64_t pos, uint64_t n);

 private:
  friend class Transaction;
  LocalEdit(Transaction& txn, OpLog& oplog, DocState& state) : txn_(txn), oplog_(oplog), state_(state) {}
  Transaction& txn_;
  OpLog& oplog_;
  DocState& state_;
  // The wrapper plain_text last answered, for the call after it: one lookup per keystroke.
  mutable ContainerWrapper* plain_ = nullptr;
  mutable ContainerIdx plain_idx_{};
};

class Transaction {
 public:
  // Opens a transaction on the document: its version, its peer's next counter and the lamport
  // after its version. Fails with DuplicatedTransactionError when the state is in one already.
  static vova::Result<std::unique_ptr<Transaction>, YerlError> new_with_origin(
      const std::shared_ptr<YerlDocInner>& doc, InternalString origin);

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Commits what was never committed; the settings of an empty one are dropped.
  ~Transaction();

  // Gives the op the next id and lamport, applies it to the state and keeps it with its hint.
  // `doc` is the handler's document; another document's handler gets UnmatchedContext. On error
  // nothing is recorded (values and text already put in the arena stay there).
  vova::Result<void, YerlError> apply_local_op(ContainerIdx container, RawOpContent content, EventHint hint,
                                               const YerlDoc& doc);
  // Whether `doc` is this transaction's document, still alive.
  bool is_own(const YerlDoc& doc) const;
  // Runs `f` with the document's op log and state locked once, so that a handler reads the state
  // and records its ops under one lock. Another document's handler gets UnmatchedContext and `f`
  // is not run.
  vova::Result<void, YerlError> edit(const YerlDoc& doc, FnRef<vova::Result<void, YerlError>(LocalEdit&)> f);
  // As edit, for the caller that holds this transaction's document's op log and state already.
  vova::Result<void, YerlError> edit_held(OpLog& oplog, DocState& state,
                                          FnRef<vova::Result<void, YerlError>(LocalEdit&)> f);

  // Commits: nothing when finished already, the document is gone, or a change was stored; the
  // settings of an empty transaction; never an error in this build (the change is held by the
  // commit itself until it is stored, so nothing can take it away meanwhile). With `next`, a
  // commit that stores a change opens the document's next transaction into it while it still
  // holds the document (left empty when that fails: opening it again gives the reason). That one
  // is built in `reuse`, a finished transaction of the same document, when one is given: its
  // buffers keep their room.
  vova::Result<std::optional<CommitOptions>, YerlError> commit(std::unique_ptr<Transaction>* next = nullptr,
                                                               std::unique_ptr<Transaction> reuse = nullptr);
  bool is_finished() const { return finished_; }

  // The settings as options (origin only when not empty); the transaction keeps its own.
  CommitOptions take_options() const;
  // Replaces origin, message and timestamp with the options' (empty or none when absent).
  void set_options(const CommitOptions& options);
  // Fills only the origin, message and timestamp that are unset.
  void set_default_options(const CommitOptions& options);

  PeerID peer() const { return peer_; }
  Counter start_counter() const { return start_counter_; }
  Counter next_counter() const { return next_counter_; }
  Lamport next_lamport() const { return next_lamport_; }
  // The span the commit stores: start_counter..next_counter of the peer.
  IdSpan span() const { return IdSpan(peer_, start_counter_, next_counter_); }
  // Atoms recorded.
  uint32_t len() const { return static_cast<uint32_t>(next_counter_ - start_counter_); }
  bool is_empty() const { return local_ops_.empty(); }
  const InternalString& origin() const { return origin_; }
  void set_origin(InternalString origin) { origin_ = std::move(origin); }
  const std::shared_ptr<const std::string>& msg() const { return msg_; }
  void set_msg(std::shared_ptr<const std::string> msg) { msg_ = std::move(msg); }
  std::optional<int64_t> timestamp() const { return timestamp_; }
  void set_timestamp(std::optional<int64_t> t) { timestamp_ = t; }
  void set_on_commit(CommitHook hook) { on_commit_ = std::move(hook); }
  CommitHook take_on_commit() { return std::exchange(on_commit_, nullptr); }
  // Whether the state recorded events when this transaction committed; true before it has.
  bool recorded_at_commit() const { return recorded_at_commit_; }
  // Whether an op was recorded while the op log held none of this peer; cleared once announced.
  bool is_peer_first_appearance() const { return is_peer_first_appearance_; }
  void clear_peer_first_appearance() { is_peer_first_appearance_ = false; }
  const std::vector<Op>& local_ops() const { return local_ops_; }
  // The hints recorded so far by container, copied out for inspection; the copy stays as it is
  // until the next op is recorded.
  const std::unordered_map<ContainerIdx, std::vector<EventHint>>& event_hints() const;

 private:
  friend class LocalEdit;
  Transaction() = default;
  // new_with_origin's work once the op log and state are held; built in `reuse` when given.
  static vova::Result<std::unique_ptr<Transaction>, YerlError> open_held(
      const std::shared_ptr<YerlDocInner>& doc, OpLog& oplog, DocState& state, InternalString origin,
      std::unique_ptr<Transaction> reuse = nullptr);
  // Puts a finished transaction back to a fresh one's fields, keeping its buffers' room and its
  // last root answer (a container's kind never changes). Every field is reset here.
  void clear_for_reuse();
  vova::Result<void, YerlError> unmatched(const YerlDoc& doc) const;
  // The document's arena; only while the document is alive, as it is wherever ops are applied or
  // committed.
  const SharedArena& arena() const;
  // apply_local_op's work once the op log and state are held.
  vova::Result<void, YerlError> apply_held(OpLog& oplog, DocState& state, ContainerIdx container,
                                           RawOpContent&& content, EventHint&& hint);
  // The error of a local op on a container that is not a plain root: the container is deleted,
  // or the walk up its parents failed. None when it lives.
  std::optional<YerlError> deleted_error(DocState& state, ContainerIdx container);
  // What every local op records once the state took it: the log's history, the counters and the
  // state's version.
  void record_applied(OpLog& oplog, DocState& state, Counter counter, uint32_t len);
  // LocalEdit::type_text and delete_run once the op log and state are held.
  // `w` is the text's wrapper when the caller has it, else null.
  vova::Result<void, YerlError> type_text_held(OpLog& oplog, DocState& state, ContainerIdx container,
                                               ContainerWrapper* w, std::string_view text,
                                               uint32_t unicode_len, uint32_t pos);
  vova::Result<void, YerlError> delete_run_held(OpLog& oplog, DocState& state, ContainerIdx container,
                                                ContainerWrapper* w, const DeleteSpanWithId& span,
                                                const hint::DeleteText& hint);
  bool delete_in_run_held(OpLog& oplog, DocState& state, ContainerIdx container, ContainerWrapper* w,
                          uint64_t pos, uint64_t n);
  // What a delete records once the state took it: delete_run_held's op and hint.
  void note_delete(OpLog& oplog, DocState& state, ContainerIdx container, const DeleteSpanWithId& span,
                   const hint::DeleteText& hint);
  // The hints of `container`, a fresh list when it has none yet.
  std::vector<EventHint>& hints_of(ContainerIdx container);
  // hints_of, for the container of the last hint mostly.
  std::vector<EventHint>& last_hints_of(ContainerIdx container);
  // Whether an op applied now notes its hint.
  bool notes_hints(const DocState& state);
  // The hints as change_to_diff takes them, leaving none here.
  std::unordered_map<ContainerIdx, std::vector<EventHint>> take_hints();
  // Whether the container is a named root that is not a mergeable child: such a one is never
  // deleted, so its ops skip the state's walk up the parents. The last answer is kept.
  bool is_plain_root(ContainerIdx container);

  InternalString origin_;
  std::vector<Op> local_ops_;
  std::optional<int64_t> timestamp_;
  Frontiers frontiers_;  // the version it started from: the change's dependencies
  std::weak_ptr<YerlDocInner> doc_;
  const YerlDocInner* doc_raw_ = nullptr;  // doc_'s record, compared only while doc_ lives
  // Hints by container, in the order the containers were first edited. A map is built from them
  // only for a commit whose state records events: most commits touch one container and build
  // none. The first container's list sits in place; the others' are held by pointer, so that
  // they stay put while the list grows.
  struct ContainerHints {
    ContainerIdx container;
    std::vector<EventHint> hints;
  };
  std::optional<ContainerHints> first_hints_;
  std::vector<EventHint> spare_hints_;  // empty; the room first_hints_ takes next
  std::vector<std::unique_ptr<ContainerHints>> more_hints_;
  std::unordered_map<ContainerIdx, std::vector<EventHint>*> more_hints_index_;
  mutable std::unique_ptr<std::unordered_map<ContainerIdx, std::vector<EventHint>>> hints_view_;
  mutable bool hints_view_stale_ = true;
  // The hints of the container edited last.
  std::vector<EventHint>* last_hints_ = nullptr;
  ContainerIdx last_hints_container_;
  std::optional<std::pair<ContainerIdx, bool>> root_check_;
  PeerID peer_ = 0;
  CommitHook on_commit_;
  std::shared_ptr<const std::string> msg_;
  int64_t latest_timestamp_ = 0;
  Counter start_counter_ = 0;
  Counter next_counter_ = 0;
  Lamport start_lamport_ = 0;
  Lamport next_lamport_ = 0;
  bool finished_ = false;
  bool is_peer_first_appearance_ = false;
  bool recorded_at_commit_ = true;
  bool hints_dropped_ = false;  // some op of this transaction noted none
};

struct Change;
struct InternalContainerDiff;

// The event diffs of a committed change, built from its ops and the hints recorded with them.
// Requires the arena that holds the change's values and text.
std::vector<InternalContainerDiff> change_to_diff(
    const Change& change, const SharedArena& arena,
    std::unordered_map<ContainerIdx, std::vector<EventHint>> hints);

}  // namespace yerl
