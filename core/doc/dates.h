// The dates of sheet JSON: RFC 3339 texts read into seconds since 1970 and written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/doc/civil.h"
#include "core/error.h"

namespace core::doc {

// Seconds since 1970 of an RFC 3339 date-time with its offset, fractions kept to the
// nanosecond; otherwise the reader's complaint (no mention of the text itself).
vova::Result<double, std::string> read_rfc3339(std::string_view text);

// Seconds since 1970 of a sheet's date text, or "couldn't read a date: {text}: {complaint}".
vova::Result<double, DocError> parse_date(std::string_view text);

// YYYY-MM-DDTHH:MM:SSZ of a UTC calendar time; nothing when the year has no such form
// (RFC 3339 knows only the years 0000 to 9999).
std::optional<std::string> format_rfc3339(const CivilTime& time);

// The date text of a sheet: the whole second at or before `seconds` in UTC. NaN counts as 0
// and times outside the years -9999 to 9999 as 1970-01-01T00:00:00Z; an unwritable year gives
// the empty text.
std::string format_date(double seconds);

}  // namespace core::doc
