#include "engine/dag/causal_iter.h"

#include <algorithm>
#include <queue>
#include <tuple>

#include "engine/base/error.h"
#include "engine/dag/app_dag.h"

namespace yerl {

DagCausalIter::DagCausalIter(const AppDag& dag, const VersionVector& ancestor, const VersionVector& merged)
    : dag_(&dag) {
  for (const IdSpan& span : vv_sub_spans(merged, ancestor)) target_[span.peer] = span.counter;

  std::vector<ID> to_visit;
  for (const auto& [peer, span] : target_) {
    if (span.content_len() > 0) to_visit.push_back(ID(peer, span.min()));
  }
  auto in_target = [&](ID d) {
    auto it = target_.find(d.peer);
    return it != target_.end() && it->second.min() <= d.counter && d.counter < it->second.norm_end();
  };
  while (!to_visit.empty()) {
    const ID id = to_visit.back();
    auto node = dag.get(id);
    if (!node) YERL_INTERNAL_ERROR("every counter of a causal walk should have a graph node");
    uint32_t count = 0;
    node->deps.for_each([&](ID d) {
      if (!in_target(d)) return;
      ++count;
      succ_[d].push_back(id);
    });
    out_degrees_[id] = count;
    if (node->ctr_end() < target_.at(id.peer).norm_end()) {
      to_visit.back() = ID(id.peer, node->ctr_end());
    } else {
      to_visit.pop_back();
    }
  }

  // A peer's node comes after its previous node even where the graph lists no such dependency.
  std::unordered_map<PeerID, std::vector<Counter>, PeerHash> by_peer;
  for (const auto& [id, count] : out_degrees_) by_peer[id.peer].push_back(id.counter);
  for (auto& [peer, counters] : by_peer) {
    std::sort(counters.begin(), counters.end());
    for (size_t i = 1; i < counters.size(); ++i) {
      ++out_degrees_[ID(peer, counters[i])];
      succ_[ID(peer, counters[i - 1])].push_back(ID(peer, counters[i]));
    }
  }
  for (const auto& [id, count] : out_degrees_) {
    if (count == 0) stack_.push_back(id);
  }
  for (ID id : stack_) out_degrees_.erase(id);
}

std::optional<CausalNode> DagCausalIter::next() {
  while (!stack_.empty()) {
    const ID id = stack_.back();
    stack_.pop_back();
    auto it = target_.find(id.peer);
    if (it == target_.end()) YERL_INTERNAL_ERROR("a causal walk candidate should have a target span");
    CounterSpan& span = it->second;
    const Counter lowest = span.start < span.end ? span.start : span.end + 1;
    if (id.counter != lowest) continue;
    auto node = dag_->get(id);
    if (!node) YERL_INTERNAL_ERROR("a causal walk candidate should have a graph node");
    const int64_t from = std::max<int64_t>(int64_t{span.start} - node->cnt, 0);
    const int64_t to = std::min<int64_t>(span.end, node->ctr_end()) - node->cnt;
    if (from >= to) continue;
    span.set_start(static_cast<Counter>(node->cnt + to));
    if (span.start < span.end) {
      const ID cont(id.peer, span.start);
      if (!out_degrees_.count(cont) && std::find(stack_.begin(), stack_.end(), cont) == stack_.end()) {
        stack_.push_back(cont);
      }
    }

    // Freed successors: own peer first, then by ascending (peer, counter).
    using Key = std::tuple<bool, PeerID, Counter>;
    std::priority_queue<Key> freed;
    auto first = succ_.lower_bound(node->id_start());
    auto last = succ_.lower_bound(ID(node->peer, node->ctr_end()));
    for (auto s = first; s != last; ++s) {
      for (ID waiting : s->second) {
        auto deg = out_degrees_.find(waiting);
        if (deg == out_degrees_.end()) continue;
        if (--deg->second == 0) {
          out_degrees_.erase(deg);
          freed.emplace(waiting.peer != node->peer, waiting.peer, waiting.counter);
        }
      }
    }
    succ_.erase(first, last);
    while (!freed.empty()) {
      const auto [other, peer, counter] = freed.top();
      freed.pop();
      stack_.push_back(ID(peer, counter));
    }
    return CausalNode{node, static_cast<uint32_t>(from), static_cast<uint32_t>(to)};
  }
  return std::nullopt;
}

}  // namespace yerl
