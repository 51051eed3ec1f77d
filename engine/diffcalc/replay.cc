/*
 * Walks the changes between two versions in causal order and hands the visitor the ops of one
 * container, each cut to the atoms its step covers. The walk comes from one of two iterators, and
 * a single loop drains whichever was made.
 */
#include "engine/diffcalc/replay.h"

#include <algorithm>
#include <optional>

#include "engine/dag/version_ops.h"
#include "engine/oplog/oplog.h"

namespace yerl {

void replay_ops_since(ContainerIdx idx, const OpLog& oplog, const VersionVector& known,
                      const VersionVector& version, const ReplayVisitor& visit) {
  // A version that moved on from what the caller holds, as a merge's start does, replays just the
  // ops since; any other starts from what both hold, replayed from their common ancestor.
  std::optional<CausalChangeIter> above = oplog.iter_causal_above(known, version);
  std::optional<CausalBetween> walk;
  if (!above) {
    const VersionVector start = vv_intersection(known, version);
    const Frontiers start_frontiers = oplog.dag().vv_to_frontiers(start);
    const Frontiers to = oplog.dag().vv_to_frontiers(version);
    walk.emplace(oplog.iter_causal_between(start, start_frontiers, version, to));
  }
  CausalChangeIter& iter = above ? *above : walk->iter;
  while (auto step = iter.next()) {
    const Change& change = step->change();
    VersionVector before = step->vv ? *step->vv : VersionVector();
    // Skips the ops that end at or before the step's start; the first one left may still straddle
    // it.
    auto op = std::lower_bound(change.ops.begin(), change.ops.end(), step->start,
                               [](const Op& o, Counter c) { return o.ctr_end() <= c; });
    for (; op != change.ops.end() && op->counter < step->end; ++op) {
      if (op->container != idx) continue;
      // An op at counter 10 with 5 atoms, in a step from 12 to 14, gives from 2 and to_atom 4:
      // atoms 12 and 13.
      const uint32_t from = static_cast<uint32_t>(std::max<Counter>(step->start - op->counter, 0));
      const uint32_t to_atom =
          static_cast<uint32_t>(std::min<int64_t>(op->atom_len(), int64_t(step->end) - op->counter));
      if (from >= to_atom) continue;
      const Op cut = (from == 0 && to_atom == op->atom_len()) ? *op : op->slice(from, to_atom);
      // The peer's own earlier atoms, those of other containers included, come before this op, so
      // its entry is raised to the op's counter. At counter 0 there are none.
      if (cut.counter > 0 && before.get(change.id.peer) < cut.counter)
        before.insert(change.id.peer, cut.counter);
      const Lamport lamport = change.lamport + static_cast<Lamport>(cut.counter - change.id.counter);
      visit(cut, change.id.peer, lamport, before);
    }
  }
}

}  // namespace yerl
