// LocalHistory: the part of the op log that local transactions and commits use, behind one small
// class so that the document does not depend on how the op log stores its changes. It keeps the
// latest version, the lamports and timestamps of committed changes, the run of ops the open
// transaction has recorded but not yet committed, and the committed changes themselves.
//
// Used under the document's op-log lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/change/change.h"

namespace yerl {

class LocalHistory {
 public:
  LocalHistory() = default;
  LocalHistory(LocalHistory&&) = default;
  LocalHistory& operator=(LocalHistory&&) = default;

  const VersionVector& vv() const { return vv_; }
  const Frontiers& frontiers() const { return frontiers_; }
  // Ops held, the open transaction's included; readable without the op-log lock.
  std::shared_ptr<const std::atomic<int64_t>> op_count_cell() const { return op_count_; }
  int64_t op_count() const { return op_count_->load(); }

  // The ID the peer's next op takes.
  ID next_id(PeerID peer) const { return ID(peer, vv_.get(peer)); }
  // Lamport of an op that depends exactly on `deps`: one past the greatest of theirs, 0 for none.
  // An unknown dependency is a broken invariant.
  Lamport next_lamport(const Frontiers& deps) const;
  // Largest timestamp of the changes holding the IDs; 0 for none.
  int64_t greatest_timestamp(const Frontiers& f) const;

  // Records one op of the open transaction: the peer's version and the frontiers move past it and
  // the transaction's pending run grows. `deps` are the op's dependencies.
  void record_local_op(ID first, Lamport lamport, uint32_t len, const Frontiers& deps);
  // Takes a committed change of the open transaction; the pending run must end where it ends.
  void insert_local_change(Change change);

  // Committed changes of one peer, in counter order.
  std::vector<const Change*> changes_of(PeerID peer) const;
  size_t change_count() const { return change_count_; }

 private:
  struct Pending {
    ID first;
    Lamport lamport = 0;
    uint32_t len = 0;
  };
  // The change holding `id`, or the pending run's lamport; none when unknown.
  std::optional<Lamport> lamport_of(ID id) const;
  const Change* change_holding(ID id) const;

  VersionVector vv_;
  Frontiers frontiers_;
  std::unordered_map<PeerID, std::map<Counter, Change>, PeerHash> changes_;  // keyed by first counter
  std::optional<Pending> pending_;
  size_t change_count_ = 0;
  std::shared_ptr<std::atomic<int64_t>> op_count_ = std::make_shared<std::atomic<int64_t>>(0);
};

}  // namespace yerl
