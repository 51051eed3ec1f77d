// Dates as the user's locale writes them, from an ICU skeleton ("yMMMd", "dMMM", "jmmss"…).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace look {

// Empty when ICU has no pattern for the skeleton. The time zone is the user's.
std::string skeletonDate(std::chrono::system_clock::time_point when, std::string_view skeleton);

}  // namespace look
