/*
 * Gathers events into one diff per container, then composes or transforms such batches container
 * by container. The methods that add or clear keys update the order list with them, which is why
 * compose can look up each listed id with at().
 */
#include "engine/event/diff_batch.h"

#include <utility>

#include "engine/base/error.h"

namespace yerl {

DiffBatch DiffBatch::from_events(std::vector<DocDiff> events) {
  DiffBatch batch;
  batch.containers.reserve(events.size());
  for (DocDiff& event : events) {
    for (ContainerDiff& cd : event.diff) {
      if (!batch.diffs.try_emplace(cd.id, std::move(cd.diff)).second) {
        internal_error("Duplicate container ID in diff events");
      }
      // The map has copied the id as its key by now, so only here may it be moved out.
      batch.containers.push_back(std::move(cd.id));
    }
  }
  return batch;
}

void DiffBatch::compose(const DiffBatch& other) {
  if (other.diffs.empty()) return;
  for (const ContainerID& id : other.containers) {
    const Diff& next = other.diffs.at(id);
    if (auto it = diffs.find(id); it != diffs.end()) {
      it->second.compose_ref(next);
    } else {
      diffs.emplace(id, next);
      containers.push_back(id);
    }
  }
}

void DiffBatch::transform(const DiffBatch& other, bool prefer_self) {
  for (auto& [id, diff] : diffs) {
    if (auto it = other.diffs.find(id); it != other.diffs.end()) diff.transform(it->second, prefer_self);
  }
}

void DiffBatch::clear() {
  diffs.clear();
  containers.clear();
}

}  // namespace yerl
