// The container state's view of mergeable child containers: children of a map whose ids are
// derived from the map and the key, stored in the map as a marker value. A thin layer over the
// ids' own naming and the marker of engine/base/mergeable.h, in the state's key type.
#pragma once

#include <optional>
#include <utility>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/mergeable.h"
#include "engine/base/value.h"

namespace yerl::mergeable {

inline bool is_mergeable(const ContainerID& id) { return id.is_mergeable(); }

// The value a reader shows for a map entry: a marker becomes the child's container value.
inline YerlValue translate_marker(YerlValue value, const ContainerID& parent, const InternalString& key) {
  if (!value.as_binary()) return value;
  return translate_mergeable_marker_value(value, parent, key.as_str());
}

// The map and key a mergeable child's id names.
inline std::optional<std::pair<ContainerID, InternalString>> parse(const ContainerID& id) {
  auto parsed = id.parse_mergeable();
  if (!parsed) return std::nullopt;
  return std::make_pair(std::move(parsed->first), InternalString(parsed->second));
}

}  // namespace yerl::mergeable
