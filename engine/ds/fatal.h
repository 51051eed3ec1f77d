// Fatal stops for broken invariants of the engine's data structures. These never come from
// document content or outside bytes: reaching one means a caller broke a contract.
#pragma once

#include <string_view>

namespace yerl {

// Writes `message` to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

}  // namespace yerl
