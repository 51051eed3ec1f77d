// Structural text forms of the op-level diffs, the diff calculation's version record, the text
// state's chunks, export modes and a few storage types (see engine/base/debug_forms.h).
#pragma once

#include <string>

#include "engine/diffcalc/raw_diff.h"
#include "engine/diffcalc/tracker.h"
#include "engine/ds/arena.h"
#include "engine/encoding/export_mode.h"
#include "engine/kv/kv_debug.h"
#include "engine/list/list_state.h"
#include "engine/list/movable_list_state.h"
#include "engine/state/container_state.h"
#include "engine/state/diff_mode.h"

namespace yerl {

std::string debug_string(DiffMode mode);                       // Checkout, Import, ...
std::string debug_string(const DiffCalcVersionInfo& info);     // DiffCalcVersionInfo { from_vv, ... }
std::string debug_string(const TrackerStatus& status);         // Status { future, delete_times }
std::string debug_string(AnchorType type);                     // Start, End
std::string debug_string(const RichtextStateChunk& chunk);     // Text(..) or Style { style, anchor_type }
std::string debug_string(const TextDeltaRope& delta);          // its items in order
std::string debug_string(const ListRawDiff& delta);            // its items in order
std::string debug_string(const MovableListInnerDelta& delta);  // MovableListInnerDelta { list, elements }
std::string debug_string(const InternalDiff& diff);            // ListRaw(..), RichtextRaw(..), ...
std::string debug_string(const ExportMode& mode);              // Snapshot, Updates { from }, ...
std::string debug_string(const Index& index);                  // Index { slot, generation }
std::string debug_string(const ListItem& item);                // Elem { v, id }
std::string debug_string(const MovableListItem& item);         // ListItem { pointed_by, id }

}  // namespace yerl
