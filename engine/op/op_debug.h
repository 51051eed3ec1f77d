// Structural text forms of op content (see engine/base/debug_forms.h).
#pragma once

#include <string>

#include "engine/op/op.h"

namespace yerl {

std::string debug_string(const SliceRange& r);        // SliceRange(0..3)
std::string debug_string(const DeleteSpan& s);        // DeleteSpan { pos: 1, signed_len: -2 }
std::string debug_string(const DeleteSpanWithId& s);  // DeleteSpanWithId { id_start, span }
std::string debug_string(const InnerListOp& op);      // Insert { .. }, InsertText { .. }, Delete(..), ...

}  // namespace yerl
