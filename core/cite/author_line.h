// The short author line of cards and citations.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace core::cite {

// Empty names left out; none for no names; "A", "A and B", "A, B and C", "A, B, C et al.".
std::optional<std::string> author_line(const std::vector<std::string>& names);

}  // namespace core::cite
