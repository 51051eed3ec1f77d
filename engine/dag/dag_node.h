// A node of the change graph: a run of ops of one peer with consecutive counters and lamports, in
// which only the first op may depend on anything but its predecessor. Nodes are shared; a node that
// must change while shared is copied first. The version before the node is filled once, lazily.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"

namespace yerl {

struct AppDagNode {
  PeerID peer = 0;
  Counter cnt = 0;      // first op
  Lamport lamport = 0;  // of the first op
  uint32_t len = 0;     // ops in the run
  Frontiers deps;       // of the first op
  bool has_successor = false;

  AppDagNode() = default;
  AppDagNode(PeerID p, Counter c, Lamport l, uint32_t n, Frontiers d)
      : peer(p), cnt(c), lamport(l), len(n), deps(std::move(d)) {}
  AppDagNode(const AppDagNode& o)
      : peer(o.peer),
        cnt(o.cnt),
        lamport(o.lamport),
        len(o.len),
        deps(o.deps),
        has_successor(o.has_successor),
        vv_(o.vv_.load()) {}
  AppDagNode& operator=(const AppDagNode& o) {
    peer = o.peer, cnt = o.cnt, lamport = o.lamport, len = o.len, deps = o.deps,
    has_successor = o.has_successor;
    vv_.store(o.vv_.load());
    return *this;
  }

  Counter ctr_end() const { return static_cast<Counter>(int64_t{cnt} + len); }
  Counter ctr_last() const { return static_cast<Counter>(int64_t{cnt} + len - 1); }
  Lamport lamport_last() const { return lamport + len - 1; }
  ID id_start() const { return ID(peer, cnt); }
  ID id_last() const { return ID(peer, ctr_last()); }
  bool contains(ID id) const { return id.peer == peer && cnt <= id.counter && id.counter < ctr_end(); }

  // The ops from offset `from` to `to` (0 <= from < to <= len). Past the start the only dependency
  // is the op before; the known version follows the cut.
  std::shared_ptr<AppDagNode> slice(uint32_t from, uint32_t to) const;

  // The version just before the first op, once computed.
  std::shared_ptr<const ImVersionVector> vv() const { return vv_.load(); }
  // Keeps the first value stored; answers the stored one.
  std::shared_ptr<const ImVersionVector> set_vv_once(std::shared_ptr<const ImVersionVector> vv) const;

 private:
  mutable std::atomic<std::shared_ptr<const ImVersionVector>> vv_;
};

using DagNodePtr = std::shared_ptr<const AppDagNode>;

// Appends `node` to a run built from one block, growing the last node when `node` continues it.
void push_merging(std::vector<std::shared_ptr<AppDagNode>>& nodes, std::shared_ptr<AppDagNode> node);

}  // namespace yerl
