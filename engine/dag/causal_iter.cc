/*
 * Finds the graph nodes lying between two versions and hands them out in causal order, as a
 * topological sort with waiting counts. The constructor does the searching: it cuts the missing
 * spans into items, links them to their successors and stacks those that wait for nothing. Each
 * call to next() then pops one item, releases its successors and moves its node out, so a walk
 * runs once.
 */
#include "engine/dag/causal_iter.h"

#include <algorithm>
#include <tuple>

#include "engine/base/error.h"
#include "engine/dag/app_dag.h"

namespace yerl {

DagCausalIter::DagCausalIter(const AppDag& dag, const VersionVector& ancestor, const VersionVector& merged) {
  std::vector<IdSpan> spans = vv_sub_spans(merged, ancestor);
  // item_of looks peers up by binary search, which needs peers_ ascending.
  std::sort(spans.begin(), spans.end(), [](const IdSpan& a, const IdSpan& b) { return a.peer < b.peer; });
  for (const IdSpan& span : spans) {
    const Counter lo = span.counter.min(), hi = span.counter.norm_end();
    if (lo >= hi) continue;
    Peer p{span.peer, static_cast<uint32_t>(items_.size()), 0};
    for (Counter at = lo; at < hi;) {
      auto node = dag.get(ID(span.peer, at));
      if (!node) YERL_INTERNAL_ERROR("every counter of a causal walk should have a graph node");
      // Nodes are clipped to the span: counters 5 to 12 (exclusive) over nodes 0 to 8 and 8 to 20
      // give items 5 to 8 and 8 to 12.
      const Counter end = std::min(hi, node->ctr_end());
      items_.push_back(Item{std::move(node), at, end, 0, {}});
      at = end;
    }
    p.last = static_cast<uint32_t>(items_.size());
    peers_.push_back(p);
  }
  // The item holding `d`, or none outside the target.
  auto item_of = [&](ID d) -> std::optional<uint32_t> {
    auto peer = std::lower_bound(peers_.begin(), peers_.end(), d.peer,
                                 [](const Peer& p, PeerID x) { return p.peer < x; });
    if (peer == peers_.end() || peer->peer != d.peer) return std::nullopt;
    auto first = items_.begin() + peer->first, last = items_.begin() + peer->last;
    // Finds the first item ending after the counter; a dependency below the span also lands on the
    // first item, hence the start test.
    auto it = std::upper_bound(first, last, d.counter, [](Counter c, const Item& i) { return c < i.end; });
    if (it == last || d.counter < it->start) return std::nullopt;
    return static_cast<uint32_t>(it - items_.begin());
  };
  for (const Peer& p : peers_) {
    for (uint32_t i = p.first; i < p.last; ++i) {
      // A peer's node comes after its previous node even where the graph lists no such dependency.
      bool chained = i == p.first;
      items_[i].node->deps.for_each([&](ID d) {
        auto from = item_of(d);
        if (!from) return;
        // Each increment is paired with one succ entry, because next() decrements once per entry.
        ++items_[i].waiting;
        items_[*from].succ.push_back(i);
        chained |= *from == i - 1;
      });
      if (!chained) {
        ++items_[i].waiting;
        items_[i - 1].succ.push_back(i);
      }
    }
  }
  // The ready ones come off the stack in ascending (peer, counter) order.
  for (uint32_t i = static_cast<uint32_t>(items_.size()); i-- > 0;) {
    if (items_[i].waiting == 0) stack_.push_back(i);
  }
}

std::optional<CausalNode> DagCausalIter::next() {
  if (stack_.empty()) return std::nullopt;
  const uint32_t at = stack_.back();
  stack_.pop_back();
  Item& item = items_[at];
  const PeerID peer = item.node->peer;
  // Freed successors: own peer first, then by ascending (peer, counter).
  thread_local std::vector<std::tuple<bool, PeerID, Counter, uint32_t>> freed;
  freed.clear();
  for (uint32_t s : item.succ) {
    if (--items_[s].waiting == 0) {
      const Item& w = items_[s];
      freed.emplace_back(w.node->peer != peer, w.node->peer, w.start, s);
    }
  }
  // Descending order leaves the smallest tuple on top of the stack: after peer 5, freed items of
  // peers 3 and 5 are pushed in that order and 5 comes off first.
  std::sort(freed.begin(), freed.end(), [](const auto& a, const auto& b) { return a > b; });
  for (const auto& f : freed) stack_.push_back(std::get<3>(f));
  // Read before the move empties item.node. A node at 10 with an item from 12 to 15 yields offsets
  // 2 and 5.
  const Counter cnt = item.node->cnt;
  return CausalNode{std::move(item.node), static_cast<uint32_t>(item.start - cnt),
                    static_cast<uint32_t>(item.end - cnt)};
}

}  // namespace yerl
