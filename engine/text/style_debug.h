// Text forms of style ops and style values (see engine/base/debug_forms.h).
#pragma once

#include <string>

#include "engine/text/style.h"
#include "engine/text/style_range_map.h"

namespace yerl {

std::string debug_string(const StyleOp& op);     // StyleOp { lamport, peer, cnt, key, value, info }
std::string debug_string(const StyleValue& v);   // StyleValue { set: {..} }
std::string debug_string(const Styles& styles);  // {InternalString("bold"): StyleValue { .. }, ..} by key
std::string debug_string(const StyleRange& e);   // Elem { styles, len }

}  // namespace yerl
