// Two small operations on container ids: a container's parent read from the state store without
// decoding its state, and the record that one container id now stands for another.
#pragma once

#include <optional>
#include <unordered_map>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/kv/kv_wrapper.h"

namespace yerl {

using ContainerIdMap = std::unordered_map<ContainerID, ContainerID>;

// The parent recorded in the container's stored entry: none for a root or a container that is not
// stored. A stored entry whose header does not decode is an error, not a stop.
vova::Result<std::optional<ContainerID>, YerlError> stored_parent_of(const KvWrapper& store,
                                                                     const ContainerID& id);

// Records that `from` now stands for `to`, replacing an earlier record; equal ids record nothing.
void record_id_change(ContainerIdMap& map, const ContainerID& from, const ContainerID& to);

}  // namespace yerl
