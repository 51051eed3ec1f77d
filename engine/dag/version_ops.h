// Comparisons and differences of version vectors, and per-peer counter ranges. Counters of 0 or
// less count as absent everywhere here.
#pragma once

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"

namespace yerl {

enum class VvOrder { Less, Equal, Greater, Incomparable };

// The partial order over the union of peers.
VvOrder vv_partial_cmp(const VersionVector& a, const VersionVector& b);
inline bool vv_strictly_greater(const VersionVector& a, const VersionVector& b) {
  return vv_partial_cmp(a, b) == VvOrder::Greater;
}
// Whether every positive counter of `a` is at most b's.
bool vv_le(const VersionVector& a, const VersionVector& b);
// Whether `a` holds at least every op of `b` (equal or greater).
inline bool vv_ge(const VersionVector& a, const VersionVector& b) { return vv_le(b, a); }

// Per peer in both, the smaller counter, kept only when above 0.
VersionVector vv_intersection(const VersionVector& a, const VersionVector& b);

// Raises the peer's entry to `counter` (inserting it when absent).
void vv_raise(VersionVector& vv, PeerID peer, Counter counter);

using SpanMap = std::unordered_map<PeerID, CounterSpan, PeerHash>;

// What each side holds that the other lacks: at most one span per peer and side.
struct VersionVectorDiff {
  SpanMap left;   // in the first version only
  SpanMap right;  // in the second version only
};
VersionVectorDiff vv_diff(const VersionVector& a, const VersionVector& b);

// Walks the spans `self` has and `other` lacks, one per peer at most, in self's map order.
class VvSubIter {
 public:
  VvSubIter(const VersionVector& self, const VersionVector& other)
      : it_(self.begin()), end_(self.end()), other_(&other) {}
  std::optional<IdSpan> next();

 private:
  VersionVector::Map::const_iterator it_;
  VersionVector::Map::const_iterator end_;
  const VersionVector* other_;
};
// Every span of VvSubIter, collected.
std::vector<IdSpan> vv_sub_spans(const VersionVector& self, const VersionVector& other);

// One counter range per peer; an insertion replaces what the peer had.
class VersionRange {
 public:
  void insert(PeerID peer, Counter start, Counter end) { map_[peer] = {start, end}; }
  std::optional<std::pair<Counter, Counter>> get(PeerID peer) const;
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }
  const std::unordered_map<PeerID, std::pair<Counter, Counter>, PeerHash>& entries() const { return map_; }

 private:
  std::unordered_map<PeerID, std::pair<Counter, Counter>, PeerHash> map_;
};

}  // namespace yerl
