/*
 * Sorts an incoming change against a version vector and holds the ones that cannot apply yet, so a
 * range lookup on one peer releases them in counter order.
 */
#include "engine/oplog/pending_changes.h"

#include "engine/base/error.h"

namespace yerl {

ChangeClass classify(const VersionVector& vv, const Change& change) {
  const int64_t v = vv.get(change.id.peer);
  const int64_t c = change.id.counter;
  // The vector stores an exclusive end. For a change at counter 5 of length 3, 8 is Known, 4 is
  // Missing counter 4, and 6 goes on to the dependency check.
  if (v >= c + change.atom_len()) return {ChangeClass::Kind::Known, ID()};
  if (v < c) return {ChangeClass::Kind::Missing, ID(change.id.peer, change.id.counter - 1)};
  std::optional<ID> missing;
  change.deps.for_each([&](ID d) {
    if (!missing && int64_t{vv.get(d.peer)} - 1 < d.counter) missing = d;
  });
  if (missing) return {ChangeClass::Kind::Missing, *missing};
  return {ChangeClass::Kind::Ready, ID()};
}

void PendingChanges::park(ID missing, Change change) {
  map_[missing.peer][missing.counter].push_back(std::move(change));
}

std::vector<std::vector<Change>> PendingChanges::take_up_to(PeerID peer, Counter counter) {
  YERL_ASSERT(counter >= 0);
  std::vector<std::vector<Change>> out;
  auto it = map_.find(peer);
  if (it == map_.end()) return out;
  auto& lists = it->second;
  auto end = lists.upper_bound(counter);
  for (auto l = lists.begin(); l != end; ++l) out.push_back(std::move(l->second));
  lists.erase(lists.begin(), end);
  // Dropping the emptied peer keeps has_peer() and empty() truthful.
  if (lists.empty()) map_.erase(it);
  return out;
}

size_t PendingChanges::size() const {
  size_t n = 0;
  for_each([&](const Change&) { ++n; });
  return n;
}

}  // namespace yerl
