// DagCausalIter: walks the graph nodes inside a set of per-peer target spans so that every node
// comes after all of its predecessors in the target, preferring to stay on one peer.
#pragma once

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/base/ids.h"
#include "engine/dag/dag_node.h"
#include "engine/dag/version_ops.h"

namespace yerl {

class AppDag;

// A node and the op range [from, to) of it that lies in the target.
struct CausalNode {
  DagNodePtr node;
  uint32_t from = 0;
  uint32_t to = 0;
};

class DagCausalIter {
 public:
  // The walk over what `merged` holds and `ancestor` lacks. Every counter of the target must have
  // a graph node.
  DagCausalIter(const AppDag& dag, const VersionVector& ancestor, const VersionVector& merged);

  std::optional<CausalNode> next();

 private:
  struct IdHash {
    size_t operator()(const ID& id) const noexcept { return std::hash<ID>{}(id); }
  };

  const AppDag* dag_;
  SpanMap target_;                                        // per peer, what is still to emit
  std::unordered_map<ID, uint32_t, IdHash> out_degrees_;  // predecessors in the target not yet emitted
  std::map<ID, std::vector<ID>> succ_;                    // predecessor to the nodes waiting on it
  std::vector<ID> stack_;                                 // ready to emit
};

}  // namespace yerl
