// What an import needs to know about the root containers a decoded batch acts on.
#include <unordered_set>

#include "engine/base/error.h"
#include "engine/base/mergeable.h"
#include "engine/oplog/oplog.h"

namespace yerl {

// Every test answers nothing at the first change or op that fails it, so a filled result vouches
// for the whole batch.
std::optional<FreshRootMaps> OpLog::isolated_scalar_root_batch(std::span<const Change> changes) const {
  if (changes.empty() || dag_.is_shallow()) return std::nullopt;
  FreshRootMaps out;
  for (const Change& c : changes) {
    const PeerID peer = c.id.peer;
    if (dag_.vv().get(peer) != 0) return std::nullopt;
    // out.vv holds where the peer's previous change ended, 0 at first. Changes 0..3 and 3..5 pass;
    // 0..3 followed by 4..6 leaves a gap and fails.
    if (c.id.counter != out.vv.get(peer)) return std::nullopt;
    out.vv.insert(peer, c.ctr_end());
    for (const Op& op : c.ops) {
      const std::optional<ContainerID> id = arena_.get_container_id(op.container);
      if (!id || !id->is_root() || id->is_mergeable() || id->container_type() != ContainerType::Map) {
        return std::nullopt;
      }
      if (!op.content.is_map()) return std::nullopt;
      // Names come from a peer unchecked: a name no local edit could make stays off this path.
      if (!check_root_container_name(id->name().as_str())) return std::nullopt;
      const MapSet& set = op.content.map();
      if (set.value) {
        if (set.value->as_container()) return std::nullopt;
        if (parse_mergeable_marker(*set.value, *id, set.key.as_str())) return std::nullopt;
      }
      out.names.insert(id->name());
    }
  }
  // Asked once, with the names of the whole batch collected.
  if (store_->touches_root_names(out.names)) return std::nullopt;
  return out;
}

std::vector<ContainerID> OpLog::pending_root_containers(std::span<const Change> changes) const {
  std::vector<ContainerID> out;
  std::unordered_set<ContainerID> seen;
  for (const Change& c : changes) {
    // Widened to 64 bits so that a counter near its upper limit cannot overflow in the sum.
    if (dag_.vv().get(c.id.peer) >= int64_t{c.id.counter} + c.atom_len()) continue;
    // The graph is not advanced here, so a change that depends on another one of this batch counts
    // as waiting too.
    if (dag_.deps_before_shallow_root(c.deps) || dag_.get_change_lamport_from_deps(c.deps)) continue;
    for (const Op& op : c.ops) {
      const std::optional<ContainerID> id = arena_.get_container_id(op.container);
      if (!id) YERL_INTERNAL_ERROR("decoded op container");
      if (!id->is_root() || id->is_mergeable()) continue;
      // The set drops repeats while the vector keeps the order of first appearance.
      if (seen.insert(*id).second) out.push_back(*id);
    }
  }
  return out;
}

}  // namespace yerl
