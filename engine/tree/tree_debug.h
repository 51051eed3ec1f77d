// Text forms of tree deltas (see engine/base/debug_forms.h).
#pragma once

#include <string>

#include "engine/tree/node_children.h"
#include "engine/tree/tree_state.h"

namespace yerl {

std::string debug_string(const FractionalIndex& index);  // FractionalIndex([128])
std::string debug_string(const NodePosition& p);         // NodePosition { position, idlp }
// TreeDeltaItem { target, action, last_effective_move_op_id }.
std::string debug_string(const TreeDeltaItem& item);
// "TreeDelta{ diff: [", a line break, each item as a tab, its form, ", " and a line break, "]}".
std::string debug_string(const TreeDelta& delta);

}  // namespace yerl
