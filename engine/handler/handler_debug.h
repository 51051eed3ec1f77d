// Text forms of handlers and handler deltas (see engine/base/debug_forms.h). The map handler's is
// MapHandler::debug_string.
#pragma once

#include <string>

#include "engine/handler/text_handler.h"

namespace yerl {

// "TextHandler(" and the container id's structural form, or "TextHandler(Unattached)".
std::string debug_string(const TextHandler& handler);
// Retain { retain, attributes }, Insert { insert, attributes }, Delete { delete, attributes }.
std::string debug_string(const TextDelta& item);

}  // namespace yerl
