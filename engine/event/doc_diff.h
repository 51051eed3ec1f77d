// Document events: the per-container diffs of one commit, import or checkout, with the path of
// each container from its root and the versions around the change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A container's path from its root down to and including it. Each level is shared with the paths
// of the containers under it, so the events of a chain nested n deep (which a peer chooses) cost
// n levels rather than n*n/2.
class EventPath {
 public:
  EventPath() = default;
  // This path with `item` one level below its end.
  EventPath child(PathItem item) const;
  size_t size() const;
  bool empty() const { return size() == 0; }
  // Level `i`, 0 the root; walks up from the end. Requires i < size().
  const PathItem& operator[](size_t i) const;
  // Every level, the root first.
  std::vector<PathItem> items() const;

 private:
  struct Level;
  std::shared_ptr<Level> end_;
};

struct ContainerDiff {
  ContainerID id;
  ContainerIdx idx;
  EventPath path;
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
