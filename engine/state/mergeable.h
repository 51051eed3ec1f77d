// The container state's view of mergeable child containers: children of a map whose ids are
// derived from the map and the key, stored in the map as a marker value. Until container ids can
// name such children, no id is mergeable and no value is a marker.
#pragma once

#include <optional>
#include <utility>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"

namespace yerl::mergeable {

inline bool is_mergeable(const ContainerID&) { return false; }  // MERGEABLE_PENDING

// The value a reader shows for a map entry: a marker becomes the child's container value.
inline YerlValue translate_marker(YerlValue value, const ContainerID&, const InternalString&) {
  return value;  // MERGEABLE_PENDING
}

// The map and key a mergeable child's id names.
inline std::optional<std::pair<ContainerID, InternalString>> parse(const ContainerID&) {
  return std::nullopt;  // MERGEABLE_PENDING
}

}  // namespace yerl::mergeable
