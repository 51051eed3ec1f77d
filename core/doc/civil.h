// Proleptic Gregorian calendar arithmetic shared by the date texts and the folder labels.
#pragma once

#include <cstdint>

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

}  // namespace core::doc
