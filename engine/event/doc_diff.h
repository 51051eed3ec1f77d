// Document events: the per-container diffs of one commit, import or checkout, with the path of
// each container from its root and the versions around the change.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/version.h"
#include "engine/event/diff.h"

namespace yerl {

// What caused an event: 0 a local commit, 1 an import; a checkout passes its caller's value.
using EventTriggerKind = uint8_t;
inline constexpr EventTriggerKind kTriggerLocal = 0;
inline constexpr EventTriggerKind kTriggerImport = 1;
inline constexpr EventTriggerKind kTriggerCheckout = 2;

// Where a container sits in its parent: a map key, a sequence position or a tree node.
using PathIndex = std::variant<InternalString, uint64_t, TreeID>;

struct PathItem {
  ContainerID id;
  PathIndex index;
};

struct ContainerDiff {
  ContainerID id;
  ContainerIdx idx;
  std::vector<PathItem> path;  // from the root down to and including the container
  Diff diff;
  bool is_unknown = false;  // the container's kind is unknown to this build
};

struct DocDiff {
  Frontiers from;
  Frontiers to;
  InternalString origin;
  EventTriggerKind by = kTriggerLocal;
  std::vector<ContainerDiff> diff;
};

// What one subscriber callback receives.
struct DiffEvent {
  std::optional<ContainerID> target;  // none for a whole-document subscription
  std::vector<const ContainerDiff*> events;
  const DocDiff* batch = nullptr;  // the whole event; lives for the call only
};

}  // namespace yerl
