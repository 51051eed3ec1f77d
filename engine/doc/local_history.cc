/*
 * Answers lookups over committed changes plus the one run of ops still pending, and moves the
 * version on as ops are recorded. record_local_op starts or grows the pending run and advances the
 * frontiers and version at once; insert_local_change later closes that run by storing the change
 * that covers it. Lamports are therefore found for IDs in either place, while timestamps come from
 * stored changes alone.
 */
#include "engine/doc/local_history.h"

#include <algorithm>

#include "engine/base/error.h"

namespace yerl {

const Change* LocalHistory::change_holding(ID id) const {
  auto peer = changes_.find(id.peer);
  if (peer == changes_.end()) return nullptr;
  // upper_bound gives the first change starting past the counter, so the one before it is the only
  // candidate. With changes starting at 0 and 5, counter 7 steps back to 5, and ctr_end rejects it
  // if that change covers only 5 and 6.
  auto it = peer->second.upper_bound(id.counter);
  if (it == peer->second.begin()) return nullptr;
  --it;
  const Change& change = it->second;
  return id.counter < change.ctr_end() ? &change : nullptr;
}

std::optional<Lamport> LocalHistory::lamport_of(ID id) const {
  if (pending_ && pending_->first.peer == id.peer && pending_->first.counter <= id.counter &&
      int64_t{id.counter} < int64_t{pending_->first.counter} + pending_->len) {
    return pending_->lamport + static_cast<Lamport>(id.counter - pending_->first.counter);
  }
  const Change* change = change_holding(id);
  if (!change) return std::nullopt;
  return change->lamport + static_cast<Lamport>(id.counter - change->id.counter);
}

Lamport LocalHistory::next_lamport(const Frontiers& deps) const {
  Lamport next = 0;
  for (const ID& id : deps.ids()) {
    std::optional<Lamport> lamport = lamport_of(id);
    if (!lamport) YERL_INTERNAL_ERROR("a dependency of a local change is not in the op log");
    next = std::max(next, *lamport + 1);
  }
  return next;
}

int64_t LocalHistory::greatest_timestamp(const Frontiers& f) const {
  int64_t greatest = 0;
  for (const ID& id : f.ids()) {
    if (const Change* change = change_holding(id)) greatest = std::max(greatest, change->timestamp);
  }
  return greatest;
}

void LocalHistory::record_local_op(ID first, Lamport lamport, uint32_t len, const Frontiers& deps) {
  if (pending_) {
    // The run becomes a single change, so a new op must be the same peer's, take the next counter
    // and depend on the previous op alone.
    const bool continues = pending_->first.peer == first.peer &&
                           int64_t{pending_->first.counter} + pending_->len == first.counter &&
                           deps.as_single() == std::optional<ID>(first.inc(-1));
    if (!continues) YERL_INTERNAL_ERROR("assertion failed: the pending run continues with this op");
    pending_->len += len;
  } else {
    pending_ = Pending{first, lamport, len};
  }
  const ID last(first.peer, saturating_add(first.counter, int64_t{len} - 1));
  frontiers_.update_frontiers_on_new_change(last, deps);
  vv_.insert(first.peer, saturating_add(last.counter, 1));
  op_count_->fetch_add(len);
}

void LocalHistory::insert_local_change(Change change) {
  if (!pending_ || pending_->first != change.id) {
    YERL_INTERNAL_ERROR("assertion failed: self.pending_txn_node.take().is_some()");
  }
  // record_local_op has already moved the version past the run, so a change ending earlier or
  // later does not match what was recorded.
  if (vv_.get(change.id.peer) != change.ctr_end()) {
    YERL_INTERNAL_ERROR("assertion failed: the version ends where the change ends");
  }
  pending_.reset();
  const Counter start = change.id.counter;
  changes_[change.id.peer].emplace(start, std::move(change));
  ++change_count_;
}

std::vector<const Change*> LocalHistory::changes_of(PeerID peer) const {
  std::vector<const Change*> out;
  auto it = changes_.find(peer);
  if (it == changes_.end()) return out;
  for (const auto& [counter, change] : it->second) out.push_back(&change);
  return out;
}

}  // namespace yerl
