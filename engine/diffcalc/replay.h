// Replays of one container's ops out of the op log, in causal order, for the diff calculators that
// bring their trackers up to a version from history.
#pragma once

#include <functional>

#include "engine/base/ids.h"
#include "engine/base/version.h"

namespace yerl {

class OpLog;
struct Op;

// Called with one op of the container (cut to the replayed range), its change's peer, the lamport
// of its first atom and the version just before it.
using ReplayVisitor =
    std::function<void(const Op& op, PeerID peer, Lamport lamport, const VersionVector& before)>;

// Feeds `visit` every op of container `idx` that `version` includes and `known` does not, causally
// ordered. `known` is a version whose ops the caller already holds (empty: replay from the start).
void replay_ops_since(ContainerIdx idx, const OpLog& oplog, const VersionVector& known,
                      const VersionVector& version, const ReplayVisitor& visit);

}  // namespace yerl
