// Dates as the user's locale writes them, from an ICU skeleton ("yMMMd", "dMMM", "jmmss"…).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace look {

// Empty when ICU has no pattern for the skeleton. The time zone is the user's.
std::string skeletonDate(std::chrono::system_clock::time_point when, std::string_view skeleton);

// `when` from `now` in words, in the user's locale, with the named forms ICU has ("yesterday",
// "now", "last week") and otherwise "3 hours ago" or "in 2 days": the largest unit that fits,
// counted whole.
std::string relativeDate(std::chrono::system_clock::time_point when,
                         std::chrono::system_clock::time_point now);

}  // namespace look
