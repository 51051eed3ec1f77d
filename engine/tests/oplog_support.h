// Changes for the op log and change store tests: runs of map sets on one root map, built the way
// a decoder would hand them over.
#pragma once

#include <memory>
#include <string>

#include "engine/change/change.h"
#include "engine/op/shared_arena.h"

namespace oplogtest {

using namespace yerl;

inline ContainerIdx root_map(const SharedArena& arena) {
  return arena.register_container(ContainerID::new_root("m", ContainerType::Map));
}

// `n` map sets of `peer` from `counter` on.
inline Change map_change(const SharedArena& arena, PeerID peer, Counter counter, uint32_t n, Frontiers deps,
                         Lamport lamport = 0, int64_t timestamp = 0, const char* msg = nullptr) {
  Change c;
  c.id = ID(peer, counter);
  c.lamport = lamport;
  c.deps = std::move(deps);
  c.timestamp = timestamp;
  if (msg) c.commit_msg = std::make_shared<const std::string>(msg);
  const ContainerIdx map = root_map(arena);
  for (uint32_t i = 0; i < n; ++i) {
    c.ops.emplace_back(
        InnerContent(MapSet{InternalString("k" + std::to_string(i % 7)), YerlValue::boolean(i % 2)}),
        counter + static_cast<Counter>(i), map);
  }
  return c;
}

// Continues `peer` after its op counter - 1.
inline Frontiers after(PeerID peer, Counter counter) {
  return counter == 0 ? Frontiers() : Frontiers(ID(peer, counter - 1));
}

}  // namespace oplogtest
