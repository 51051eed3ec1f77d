// How the key-value store reports failures: engine errors.
#pragma once

#include <variant>

#include "common/result.h"
#include "engine/base/error.h"

namespace yerl {

// A step that gives nothing on success. (Result<void, YerlError> cannot be formed: the error has
// no empty state for the success case to hold.)
using KvStatus = vova::Result<std::monostate, YerlError>;
inline KvStatus kv_done() { return std::monostate{}; }

}  // namespace yerl
