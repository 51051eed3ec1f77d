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
struct YerlDocInner;
class YerlDoc;

// Values inserted into a list, before the arena holds them.
struct RawListInsert {
  std::vector<YerlValue> values;
  uint32_t pos = 0;
};
// Text inserted into a text, before the arena holds it.
struct RawTextInsert {
  std::string text;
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
using CommitHook = std::function<void(YerlMutex<DocState>& state, YerlMutex<OpLog>& oplog, IdSpan span)>;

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

  // Commits: nothing when finished already, the document is gone, or a change was stored; the
  // settings of an empty transaction; never an error in this build (the change is held by the
  // commit itself until it is stored, so nothing can take it away meanwhile).
  vova::Result<std::optional<CommitOptions>, YerlError> commit();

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
  // Whether an op was recorded while the op log held none of this peer; cleared once announced.
  bool is_peer_first_appearance() const { return is_peer_first_appearance_; }
  void clear_peer_first_appearance() { is_peer_first_appearance_ = false; }
  const std::vector<Op>& local_ops() const { return local_ops_; }
  const std::unordered_map<ContainerIdx, std::vector<EventHint>>& event_hints() const { return event_hints_; }

 private:
  Transaction() = default;
  // Whether the container is a named root that is not a mergeable child: such a one is never
  // deleted, so its ops skip the state's walk up the parents. The last answer is kept.
  bool is_plain_root(ContainerIdx container);

  InternalString origin_;
  std::vector<Op> local_ops_;
  std::optional<int64_t> timestamp_;
  Frontiers frontiers_;  // the version it started from: the change's dependencies
  std::weak_ptr<YerlDocInner> doc_;
  const YerlDocInner* doc_raw_ = nullptr;  // doc_'s record, compared only while doc_ lives
  std::unordered_map<ContainerIdx, std::vector<EventHint>> event_hints_;
  // The hints of the container edited last; map nodes stay put while the map grows.
  std::vector<EventHint>* last_hints_ = nullptr;
  ContainerIdx last_hints_container_;
  std::optional<std::pair<ContainerIdx, bool>> root_check_;
  SharedArena arena_;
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
};

struct Change;
struct InternalContainerDiff;

// The event diffs of a committed change, built from its ops and the hints recorded with them.
// Requires the arena that holds the change's values and text.
std::vector<InternalContainerDiff> change_to_diff(
    const Change& change, const SharedArena& arena,
    std::unordered_map<ContainerIdx, std::vector<EventHint>> hints);

}  // namespace yerl
