// A hand-built change graph for the graph tests: changes are recorded as an import would, each
// getting the lamport after its dependencies.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/dag/app_dag.h"

namespace dagtest {

using yerl::Counter;
using yerl::Frontiers;
using yerl::ID;
using yerl::PeerID;

inline constexpr PeerID A = 1, B = 2, C = 3, D = 4;

inline Frontiers fr(std::initializer_list<ID> ids) { return Frontiers::from(std::vector<ID>(ids)); }

struct DagBuilder {
  yerl::AppDag dag;

  // Records `len` ops of `peer` from `counter` on, depending on `deps` (plus nothing implicit).
  void add(PeerID peer, Counter counter, uint32_t len, const Frontiers& deps) {
    yerl::DagChange change{ID(peer, counter), *dag.get_change_lamport_from_deps(deps), deps, len};
    dag.handle_new_change(change, false);
  }
  // Continues `peer` from its last op.
  void extend(PeerID peer, uint32_t len) {
    const Counter end = dag.vv().get(peer);
    add(peer, end, len, end == 0 ? Frontiers() : Frontiers(ID(peer, end - 1)));
  }
};

}  // namespace dagtest
