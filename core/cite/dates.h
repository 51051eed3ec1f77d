// Date parts read from free citation text ("2020-03-15", "March 2020", "15 Mar. 2020").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace core::cite::dates {

// [year], [year, month] or [year, month, day]; none without a year. No calendar check is made.
std::optional<std::vector<int32_t>> parts(std::string_view text);

}  // namespace core::cite::dates
