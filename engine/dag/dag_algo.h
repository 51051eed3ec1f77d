// Searches over the change graph used to move a state between two versions: the common ancestor
// with the way to get there, the single latest common point, and reachability. They move over node
// slices (a node cut to end at a given op), never op by op, and change nothing.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/state/diff_mode.h"

namespace yerl {

class AppDag;

// A node cut to end at a given op; always starting at the node's first op.
struct NodeSlice {
  Frontiers deps;
  PeerID peer = 0;
  Counter cnt = 0;
  Lamport lamport = 0;
  uint32_t len = 0;

  Counter last_counter() const;
  ID last_id() const { return ID(peer, last_counter()); }
  Lamport last_lamport() const { return lamport + len - 1; }
  bool contains(ID id) const {
    return id.peer == peer && cnt <= id.counter && int64_t{id.counter} < int64_t{cnt} + len;
  }
};

// Greatest first: later last lamport, then greater peer, then the shorter slice.
bool slice_less(const NodeSlice& a, const NodeSlice& b);

// For each ID, the slice of its node ending there; none as soon as one node is missing.
std::optional<std::vector<NodeSlice>> frontiers_to_slices(const AppDag& dag, const Frontiers& version);
// The slices `slice` directly depends on: its deps, then the same peer's previous op.
std::optional<std::vector<NodeSlice>> slice_predecessors(const AppDag& dag, const NodeSlice& slice);
// Whether every ID lies in the history of `version` (an ID of version itself counts).
bool frontiers_include_all(const AppDag& dag, const Frontiers& version, const std::vector<ID>& ids);
// Whether the node holding `id`, or one of its deps, is missing.
bool is_on_history_edge(const AppDag& dag, ID id);

// The common ancestor of `from` and `to` and how to move between them; none when it cannot be
// established (callers then use their own slower path). Both versions' IDs must be in the graph.
std::optional<std::pair<Frontiers, DiffMode>> find_common_ancestor(const AppDag& dag, const Frontiers& from,
                                                                   const Frontiers& to);
// The single latest point every branch of both versions passes, or empty.
Frontiers find_single_common_ancestor(const AppDag& dag, const Frontiers& a, const Frontiers& b);

}  // namespace yerl
