/*
 * Renders tree deltas and sibling positions as text by nesting: the form of a delta calls that of
 * its items, which in turn embed the forms of ids, parents and byte strings as fields.
 */
#include "engine/tree/tree_debug.h"

#include "engine/base/debug_forms.h"
#include "engine/event/diff_debug.h"

namespace yerl {

std::string debug_string(const FractionalIndex& index) {
  return debug_wrap("FractionalIndex", debug_bytes(index.bytes()));
}

std::string debug_string(const NodePosition& p) {
  return DebugRecord("NodePosition")
      .field("position", debug_string(p.position))
      .field("idlp", debug_string(p.idlp))
      .finish();
}

std::string debug_string(const TreeDeltaItem& item) {
  using Action = TreeDeltaItem::Action;
  std::string action;
  // An uncreation is written as its bare name, without the record of parent and position that the
  // other actions get.
  if (item.action == Action::UnCreate) {
    action = "UnCreate";
  } else {
    // The last arm takes whatever the earlier tests left, so an action added to the enum would
    // print as MoveInDelete until it has a test of its own.
    const char* name = item.action == Action::Create   ? "Create"
                       : item.action == Action::Move   ? "Move"
                       : item.action == Action::Delete ? "Delete"
                                                       : "MoveInDelete";
    action =
        DebugRecord(name)
            .field("parent", debug_string(item.parent))
            .field("position", debug_optional(item.position,
                                              [](const FractionalIndex& f) {
                                                return debug_wrap("FractionalIndex", debug_bytes(f.bytes()));
                                              }))
            .finish();
  }
  return DebugRecord("TreeDeltaItem")
      .field("target", debug_string(item.target))
      .field("action", action)
      .field("last_effective_move_op_id", debug_string(item.last_effective_move_op_id))
      .finish();
}

std::string debug_string(const TreeDelta& delta) {
  std::string out = "TreeDelta{ diff: [\n";
  for (const TreeDeltaItem& item : delta.diff) out.append("\t").append(debug_string(item)).append(", \n");
  return out + "]}";
}

}  // namespace yerl
