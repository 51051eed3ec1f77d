// The dates of sheet JSON: RFC 3339 texts read into seconds since 1970 and written back, with the
// proleptic Gregorian calendar arithmetic that folder labels share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/error.h"

namespace core::doc {

struct CivilTime {
  int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
  int hour;
  int minute;
  int second;
};

// Days since 1970-01-01 of a calendar date; any year, month 1 to 12, day 1 to 31.
int64_t days_from_civil(int64_t year, int month, int day);

// The calendar date and time of day of whole seconds since 1970 in UTC.
CivilTime civil_from_seconds(int64_t seconds);

// Whole seconds of `value` rounded down; NaN gives 0 and values beyond int64 saturate.
int64_t floor_seconds(double value);

bool is_leap_year(int64_t year);
int days_in_month(int64_t year, int month);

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
