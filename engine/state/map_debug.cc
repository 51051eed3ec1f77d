#include "engine/state/map_debug.h"

#include "engine/base/debug_forms.h"
#include "engine/base/value.h"

namespace yerl {

std::string debug_string(const MapValue& v) {
  return DebugRecord("MapValue")
      .field("value",
             debug_optional(v.value.to_optional(), [](const YerlValue& x) { return debug_string(x); }))
      .field("lamp", std::to_string(v.lamp))
      .field("peer", std::to_string(v.peer()))
      .finish();
}

}  // namespace yerl
