#include "engine/text/style_debug.h"

#include "engine/base/debug_forms.h"
#include "engine/base/value.h"

namespace yerl {

std::string debug_string(const StyleOp& op) {
  return DebugRecord("StyleOp")
      .field("lamport", std::to_string(op.lamport))
      .field("peer", std::to_string(op.peer))
      .field("cnt", std::to_string(op.cnt))
      .field("key", debug_string(op.key))
      .field("value", debug_string(op.value))
      .field("info", std::to_string(op.info))
      .finish();
}

std::string debug_string(const StyleValue& v) {
  std::string set = "{";
  for (const auto& op : v.ops()) {
    if (set.size() > 1) set += ", ";
    set += debug_string(*op);
  }
  return DebugRecord("StyleValue").field("set", set + "}").finish();
}

}  // namespace yerl
