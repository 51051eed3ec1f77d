// A document reduced to its op log and state over one arena, changed by map sets and counter
// increments committed as one change each, for the encoding tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/change/change.h"
#include "engine/encoding/export_blob.h"
#include "engine/op/op.h"
#include "engine/oplog/oplog.h"
#include "engine/state/doc_state.h"

namespace encodingtest {

using namespace yerl;

struct MiniDoc {
  explicit MiniDoc(PeerID p) : peer(p) {}

  SharedArena arena;
  OpLog oplog{arena};
  DocState state{arena};
  PeerID peer;

  ContainerIdx root_map(const char* name) {
    return arena.register_container(ContainerID::new_root(name, ContainerType::Map));
  }

  // Commits one change holding `ops` (each made from the counter it gets) on top of the log's
  // latest version, applying each op to the state as well.
  template <class MakeOp>
  void commit(uint32_t n, MakeOp make) {
    Change c;
    c.id = ID(peer, oplog.vv().get(peer));
    c.deps = oplog.frontiers();
    Lamport lamport = 0;
    for (ID dep : c.deps.ids()) lamport = std::max(lamport, *oplog.dag().get_lamport(dep) + 1);
    c.lamport = lamport;
    for (uint32_t i = 0; i < n; ++i) {
      const Counter ctr = c.id.counter + static_cast<Counter>(i);
      Op op = make(ctr);
      auto applied = state.apply_local_op(op, peer, lamport + i);
      if (!applied) ADD_FAILURE() << applied.error().to_string();
      c.ops.push_back(std::move(op));
    }
    oplog.insert_new_change(std::move(c), false);
    state.set_frontiers(oplog.frontiers());
  }

  void set(const char* map, const std::string& key, std::optional<YerlValue> value) {
    const ContainerIdx idx = root_map(map);
    commit(1, [&](Counter ctr) { return Op(InnerContent(MapSet{InternalString(key), value}), ctr, idx); });
  }
  // `n` sets of keys k0.. in one change.
  void set_many(const char* map, uint32_t n, int64_t base = 0) {
    const ContainerIdx idx = root_map(map);
    uint32_t i = 0;
    commit(n, [&](Counter ctr) {
      return Op(
          InnerContent(MapSet{InternalString("k" + std::to_string(i % 11)), YerlValue::i64(base + i++)}), ctr,
          idx);
    });
  }
  // Puts a new counter under `key` of the root map and adds `delta` to it.
  void counter(const char* map, const char* key, double delta) {
    const ContainerIdx idx = root_map(map);
    const ContainerID id = ContainerID::new_normal(ID(peer, oplog.vv().get(peer)), ContainerType::Counter);
    commit(2, [&](Counter ctr) {
      if (ctr == id.counter())
        return Op(InnerContent(MapSet{InternalString(key), YerlValue::container(id)}), ctr, idx);
      return Op(InnerContent(CounterIncrement{delta}), ctr, *arena.id_to_idx(id));
    });
  }

  YerlValue value(const char* map) { return *state.get_value(root_map(map)); }
};

inline ParsedBlob parsed(const Bytes& blob) {
  auto p = parse_header_and_body(blob, true);
  if (!p) ADD_FAILURE() << p.error().to_string();
  return *p;
}

}  // namespace encodingtest
