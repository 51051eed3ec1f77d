// DiffBatch: the effect of some changes as one diff per container, in the order in which the
// containers were first met. The undo manager keeps one per step for changes from elsewhere.
#pragma once

#include <unordered_map>
#include <vector>

#include "engine/base/ids.h"
#include "engine/event/diff.h"
#include "engine/event/doc_diff.h"

namespace yerl {

struct DiffBatch {
  std::vector<ContainerID> containers;          // each once, in order of first addition
  std::unordered_map<ContainerID, Diff> diffs;  // keys are exactly `containers`

  DiffBatch() = default;
  // Gathers the container diffs of the events in order. One container twice is a broken invariant.
  static DiffBatch from_events(std::vector<DocDiff> events);

  // Joins `other`, which applies after this batch, into it.
  void compose(const DiffBatch& other);
  // Rewrites each diff of a container that `other` also changed to apply after `other`'s diff.
  void transform(const DiffBatch& other, bool prefer_self);
  void clear();
};

}  // namespace yerl
