/*
 * Cuts nodes, publishes their lazily computed version and joins adjoining runs, keeping the stored
 * version true to where each node starts.
 */
#include "engine/dag/dag_node.h"

#include "engine/base/error.h"

namespace yerl {

std::shared_ptr<AppDagNode> AppDagNode::slice(uint32_t from, uint32_t to) const {
  YERL_ASSERT(from < to && to <= len);
  auto out = std::make_shared<AppDagNode>(
      peer, cnt + static_cast<Counter>(from), lamport + from, to - from,
      from == 0 ? deps : Frontiers(ID(peer, cnt + static_cast<Counter>(from) - 1)));
  // A cut before the node's end is followed by the node's own next op.
  out->has_successor = to == len ? has_successor : true;
  if (auto mine = vv()) {
    auto copy = std::make_shared<ImVersionVector>(*mine);
    // Cutting a node at 10 from offset 3 starts at 13, so its own peer is known up to 13.
    copy->insert(peer, out->cnt);
    out->vv_.store(std::move(copy));
  }
  return out;
}

std::shared_ptr<const ImVersionVector> AppDagNode::set_vv_once(
    std::shared_ptr<const ImVersionVector> vv) const {
  std::shared_ptr<const ImVersionVector> expected;
  if (vv_.compare_exchange_strong(expected, vv)) return vv;
  // A failed exchange loads the value already stored into `expected`, so callers end up sharing
  // the first one.
  return expected;
}

void push_merging(std::vector<std::shared_ptr<AppDagNode>>& nodes, std::shared_ptr<AppDagNode> node) {
  if (!nodes.empty()) {
    AppDagNode& last = *nodes.back();
    const auto single = node->deps.as_single();
    if (!last.has_successor && last.peer == node->peer && last.ctr_end() == node->cnt &&
        node->lamport == last.lamport + last.len && single && single->peer == node->peer) {
      YERL_ASSERT(single->counter == last.ctr_last());
      // The start does not move, so the deps and any stored version stay valid.
      last.len += node->len;
      last.has_successor = node->has_successor;
      return;
    }
  }
  nodes.push_back(std::move(node));
}

}  // namespace yerl
