// DagCausalIter: walks the graph nodes inside a set of per-peer target spans so that every node
// comes after all of its predecessors in the target, preferring to stay on one peer.
#pragma once

#include <optional>
#include <utility>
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
  // A merge walks a few dozen nodes, once: flat lists indexed by the order nodes were found in
  // cost less than maps keyed by id.
  struct Item {
    DagNodePtr node;
    Counter start = 0;  // the part of the node in the target
    Counter end = 0;
    uint32_t waiting = 0;        // predecessors in the target not yet emitted
    std::vector<uint32_t> succ;  // items waiting on this one
  };
  struct Peer {
    PeerID peer = 0;
    uint32_t first = 0;  // its items, in counter order
    uint32_t last = 0;
  };

  std::vector<Item> items_;
  std::vector<Peer> peers_;      // by ascending peer
  std::vector<uint32_t> stack_;  // ready to emit
};

}  // namespace yerl
