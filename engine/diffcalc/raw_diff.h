// What the diff calculation hands to the document state: per container the op-level difference
// between two versions, and the versions a calculator is told about.
#pragma once

#include <functional>
#include <optional>
#include <variant>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/list/list_state.h"
#include "engine/list/movable_list_state.h"
#include "engine/state/diff_mode.h"
#include "engine/state/map_state.h"
#include "engine/text/text_diff.h"
#include "engine/tree/tree_state.h"

namespace yerl {

struct UnknownRawDiff {};

// One variant per container kind: list, text, map, tree, movable list, counter (the net change),
// unknown.
using RawDiff = std::variant<ListRawDiff, TextDeltaRope, MapDiff, TreeDelta, MovableListInnerDelta, double,
                             UnknownRawDiff>;

// Whether the difference changes nothing (a counter change below double epsilon counts as none).
bool raw_diff_is_empty(const RawDiff& diff);

struct DiffCalcVersionInfo {
  VersionVector from_vv;
  VersionVector to_vv;
  Frontiers from_frontiers;
  Frontiers to_frontiers;
  VersionVector replay_base_vv;  // the version the replay started from
  bool replay_base_is_critical = false;
};

// Told about every child container a difference brings in.
using ChildCallback = std::function<void(const ContainerID&)>;

}  // namespace yerl
