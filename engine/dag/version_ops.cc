/*
 * Compares version vectors and works out what one holds beyond another, reading each counter as
 * the exclusive end of a peer's ops. Counters at or below zero count as nothing held. The
 * comparisons and differences go peer by peer, and vv_sub_spans gathers what VvSubIter yields.
 */
#include "engine/dag/version_ops.h"

#include <algorithm>

namespace yerl {

namespace {
Counter pos(Counter c) { return std::max<Counter>(c, 0); }
}  // namespace

VvOrder vv_partial_cmp(const VersionVector& a, const VersionVector& b) {
  bool less = false;
  bool greater = false;
  for (const auto& [peer, c] : a) {
    const Counter x = pos(c), y = pos(b.get(peer));
    less |= x < y;
    greater |= x > y;
  }
  for (const auto& [peer, c] : b) {
    // Shared peers were compared above; one found just in `b` can only make `a` less.
    if (a.contains_peer(peer)) continue;
    less |= pos(c) > 0;
  }
  // With P at 3 and Q at 5 in `a`, but P at 4 and Q at 2 in `b`, both flags are set.
  if (less && greater) return VvOrder::Incomparable;
  if (less) return VvOrder::Less;
  if (greater) return VvOrder::Greater;
  return VvOrder::Equal;
}

bool vv_le(const VersionVector& a, const VersionVector& b) {
  for (const auto& [peer, c] : a) {
    if (c > 0 && c > b.get(peer)) return false;
  }
  return true;
}

VersionVector vv_intersection(const VersionVector& a, const VersionVector& b) {
  VersionVector out;
  for (const auto& [peer, c] : a) {
    if (!b.contains_peer(peer)) continue;
    const Counter m = std::min(pos(c), pos(b.get(peer)));
    // Peers with nothing in common are left out rather than stored as 0.
    if (m > 0) out.insert(peer, m);
  }
  return out;
}

void vv_raise(VersionVector& vv, PeerID peer, Counter counter) { vv.raise(peer, counter); }

VersionVectorDiff vv_diff(const VersionVector& a, const VersionVector& b) {
  VersionVectorDiff out;
  for (const auto& [peer, c] : a) {
    const Counter s = pos(c);
    if (b.contains_peer(peer)) {
      const Counter o = pos(b.get(peer));
      // For a peer at 3 in `a` and 7 in `b`, right gets 3 to 7 and left nothing; equal counters
      // add no span.
      if (s > o) out.left[peer] = CounterSpan(o, s);
      if (s < o) out.right[peer] = CounterSpan(s, o);
    } else if (s > 0) {
      out.left[peer] = CounterSpan(0, s);
    }
  }
  for (const auto& [peer, o] : b) {
    if (o > 0 && !a.contains_peer(peer)) out.right[peer] = CounterSpan(0, o);
  }
  return out;
}

std::optional<IdSpan> VvSubIter::next() {
  while (it_ != end_) {
    const auto [peer, c] = *it_++;
    const Counter o = pos(other_->get(peer));
    // `o` is at least 0, so a counter of 0 or below yields no span and the loop moves on.
    if (o < c) return IdSpan(peer, o, c);
  }
  return std::nullopt;
}

std::vector<IdSpan> vv_sub_spans(const VersionVector& self, const VersionVector& other) {
  std::vector<IdSpan> out;
  VvSubIter it(self, other);
  while (auto span = it.next()) out.push_back(*span);
  return out;
}

std::optional<std::pair<Counter, Counter>> VersionRange::get(PeerID peer) const {
  auto it = map_.find(peer);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

}  // namespace yerl
