#include "engine/diffcalc/replay.h"

#include <algorithm>

#include "engine/dag/version_ops.h"
#include "engine/oplog/oplog.h"

namespace yerl {

void replay_ops_since(ContainerIdx idx, const OpLog& oplog, const VersionVector& known,
                      const VersionVector& version, const ReplayVisitor& visit) {
  // Only what both hold is a start every replayed op's version lies above.
  const VersionVector start = vv_intersection(known, version);
  const Frontiers start_frontiers = oplog.dag().vv_to_frontiers(start);
  const Frontiers to = oplog.dag().vv_to_frontiers(version);
  CausalBetween walk = oplog.iter_causal_between(start, start_frontiers, version, to);
  while (auto step = walk.iter.next()) {
    const Change& change = step->change();
    VersionVector before = step->vv ? *step->vv : VersionVector();
    auto op = std::lower_bound(change.ops.begin(), change.ops.end(), step->start,
                               [](const Op& o, Counter c) { return o.ctr_end() <= c; });
    for (; op != change.ops.end() && op->counter < step->end; ++op) {
      if (op->container != idx) continue;
      const uint32_t from = static_cast<uint32_t>(std::max<Counter>(step->start - op->counter, 0));
      const uint32_t to_atom =
          static_cast<uint32_t>(std::min<int64_t>(op->atom_len(), int64_t(step->end) - op->counter));
      if (from >= to_atom) continue;
      const Op cut = (from == 0 && to_atom == op->atom_len()) ? *op : op->slice(from, to_atom);
      if (cut.counter > 0 && before.get(change.id.peer) < cut.counter)
        before.insert(change.id.peer, cut.counter);
      const Lamport lamport = change.lamport + static_cast<Lamport>(cut.counter - change.id.counter);
      visit(cut, change.id.peer, lamport, before);
    }
  }
}

}  // namespace yerl
