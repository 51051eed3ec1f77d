// Text form of a map state's entry (see engine/base/debug_forms.h).
#pragma once

#include <string>

#include "engine/state/map_state.h"

namespace yerl {

std::string debug_string(const MapValue& v);  // MapValue { value: Some(1), lamp: 2, peer: 3 }

}  // namespace yerl
