// Date parts read from free citation text ("2020-03-15", "March 2020", "15 Mar. 2020").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace core::cite::dates {

// [year], [year, month] or [year, month, day]; none without a year. No calendar check is made.
// Of a range ("1984/1986", "2020-03-01/2020-04-15", "1984-1986") the first date.
std::optional<std::vector<int32_t>> parts(std::string_view text);
// The last date of a range given as two numeric dates; none when the text is no such range.
std::optional<std::vector<int32_t>> range_end(std::string_view text);

}  // namespace core::cite::dates
