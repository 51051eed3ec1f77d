/*
 * Converts between calendar dates and days or seconds since 1970 in integer arithmetic. Both
 * directions use 400-year eras and years that begin in March, with floored division so that times
 * before 1970 come out right. floor_seconds turns a fractional time into the whole seconds
 * civil_from_seconds takes.
 */
#include "core/doc/civil.h"

#include <cmath>
#include <limits>

namespace core::doc {

namespace {

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  // `month` must be 1 to 12, since month - 1 indexes the table.
  return kDays[month - 1];
}

// Counts in 400-year eras, whose length in days is fixed, with years starting in March so that
// the leap day falls at the end of a year.
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = floor_div(year, 400);
  int64_t year_of_era = year - era * 400;
  int64_t month_from_march = month > 2 ? month - 3 : month + 9;
  int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CivilTime civil_from_seconds(int64_t seconds) {
  int64_t days = floor_div(seconds, 86400);
  // For -1 second, days is -1 and in_day 86399, which leads to 1969-12-31 23:59:59.
  int64_t in_day = seconds - days * 86400;
  days += 719468;
  int64_t era = floor_div(days, 146097);
  int64_t day_of_era = days - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters on the era's final day:
  // 146096 gives 145999 / 365 = 399, where 146000 would give 400.
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t month_from_march = (5 * day_of_year + 2) / 153;
  int day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  int month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return CivilTime{year,
                   month,
                   day,
                   static_cast<int>(in_day / 3600),
                   static_cast<int>(in_day / 60 % 60),
                   static_cast<int>(in_day % 60)};
}

int64_t floor_seconds(double value) {
  if (std::isnan(value)) return 0;
  double floored = std::floor(value);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (floored >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // -2^63 itself fits int64, so this test is strict while the one above is not.
  if (floored < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(floored);
}

}  // namespace core::doc
