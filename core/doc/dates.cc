/*
 * Reads RFC 3339 texts into seconds since 1970 and writes seconds back as UTC texts. DateReader
 * steps through the text once, checks its shape before the ranges of the date and time, then joins
 * the parts through days_from_civil and the offset. parse_date puts a failure into the document's
 * error type. Writing goes through floor_seconds and civil_from_seconds to format_rfc3339 and
 * drops fractions.
 */
#include "core/doc/dates.h"

#include <cmath>
#include <cstdio>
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
  return kDays[month - 1];
}

// Counts in 400-year eras, whose length in days is fixed, with years starting in March so that
// the leap day falls at the end of a year.
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  // January of year 0 has become year -1 here and must fall in era -1 as its year 399; rounding
  // towards zero would give era 0 and a negative year_of_era.
  int64_t era = floor_div(year, 400);
  int64_t year_of_era = year - era * 400;
  int64_t month_from_march = month > 2 ? month - 3 : month + 9;
  // The division gives the days before a month counted from March: 0 for March, 31 for April, 61
  // for May.
  int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CivilTime civil_from_seconds(int64_t seconds) {
  int64_t days = floor_div(seconds, 86400);
  int64_t in_day = seconds - days * 86400;
  days += 719468;
  int64_t era = floor_div(days, 146097);
  int64_t day_of_era = days - era * 146097;
  // For 2000-02-29, day_of_era is 146096, the era's last: year_of_era is 399, day_of_year 365 and
  // month_from_march 11, which gives day 29 of month 2 in 399 + 1600 + 1 = 2000.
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
  if (floored < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(floored);
}

namespace {

// 10000-01-01T00:00:00Z, and how far before it the year -9999 begins.
constexpr int64_t kYear10000 = 253402300800;
constexpr int64_t kSpanOfYears = 631107417600;

// Serves for one read(), as pos_ is not reset. It holds a view, so the text must outlive the
// reader.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  vova::Result<double, std::string> read() {
    int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int64_t nanos = 0;
    if (!digits(4, year)) return component("year");
    if (!literal('-')) return bad_literal();
    if (!digits(2, month)) return component("month");
    if (!literal('-')) return bad_literal();
    if (!digits(2, day)) return component("day");
    if (!literal('T') && !literal('t')) return bad_literal();
    if (!digits(2, hour)) return component("hour");
    if (!literal(':')) return bad_literal();
    if (!digits(2, minute)) return component("minute");
    if (!literal(':')) return bad_literal();
    if (!digits(2, second)) return component("second");
    if (literal('.')) {
      int count = 0;
      while (pos_ < text_.size() && is_digit(text_[pos_])) {
        // Digits past the ninth are consumed but dropped, without rounding. ".5" gives nanos 5 and
        // count 1, and the loop below multiplies by ten eight times to reach 500000000.
        if (count < 9) nanos = nanos * 10 + (text_[pos_] - '0');
        ++count;
        ++pos_;
      }
      if (count == 0) return component("subsecond");
      for (int i = count; i < 9; ++i) nanos *= 10;
    }
    int offset = 0;
    if (!literal('Z') && !literal('z')) {
      int sign = 0;
      if (literal('+'))
        sign = 1;
      else if (literal('-'))
        sign = -1;
      else
        return component("offset hour");
      int offset_hour = 0, offset_minute = 0;
      if (!digits(2, offset_hour)) return component("offset hour");
      if (!literal(':')) return bad_literal();
      if (!digits(2, offset_minute)) return component("offset minute");
      if (offset_hour > 23) return out_of_range("offset hour");
      if (offset_minute > 59) return out_of_range("offset minute");
      // The offset says how far local time is ahead of UTC, so it is subtracted below: 12:00+02:00
      // has offset 7200 and means 10:00 in UTC.
      offset = sign * (offset_hour * 3600 + offset_minute * 60);
    }
    if (pos_ != text_.size())
      return vova::err(std::string("unexpected trailing characters; the end of input was expected"));

    // A text with both month 13 and trailing characters has already failed for the latter. The
    // month must be tested before the day, as days_in_month indexes its table by it.
    if (month < 1 || month > 12) return out_of_range("month");
    if (day < 1 || day > days_in_month(year, month)) return out_of_range("day");
    if (hour > 23) return out_of_range("hour");
    if (minute > 59) return out_of_range("minute");
    int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 - offset;
    // `seconds` is the start of the minute in UTC here, so 15:59:60-08:00 passes as 23:59:60.
    // Adding 86400 makes the remainder positive before 1970. A fraction written after :60 is
    // replaced.
    if (second == 60) {
      // A leap second is only ever the last second of a UTC day; it reads as the end of :59.
      if ((seconds % 86400 + 86400) % 86400 != 86400 - 60) return out_of_range("second");
      seconds += 59;
      nanos = 999'999'999;
    } else if (second > 59) {
      return out_of_range("second");
    } else {
      seconds += second;
    }
    // Whole seconds are exact as they are: nanoseconds centuries from 1970 pass 2^53, and rounded
    // there a whole second could read as just below itself.
    if (nanos == 0) return static_cast<double>(seconds);
    // Nanoseconds can pass int64, which ends near 9.2e18, while the year 9999 needs about 2.5e20.
    // They count forwards before 1970 too: -1 s and 500000000 ns give -0.5.
    __int128 total = static_cast<__int128>(seconds) * 1'000'000'000 + nanos;
    return static_cast<double>(total) / 1e9;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  template <class N>
  bool digits(int count, N& out) {
    // pos_ does not pass the end, so the subtraction cannot wrap. On failure neither pos_ nor
    // `out` changes.
    if (text_.size() - pos_ < static_cast<size_t>(count)) return false;
    N value = 0;
    for (int i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    out = value;
    return true;
  }

  // Moves on only at a match, so read() can try one character after another at the same place.
  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  static vova::Err<std::string> component(const char* name) {
    return vova::err("the '" + std::string(name) + "' component could not be parsed");
  }
  static vova::Err<std::string> bad_literal() {
    return vova::err(std::string("a character literal was not valid"));
  }
  static vova::Err<std::string> out_of_range(const char* name) {
    return vova::err(std::string(name) + " was not in range");
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

vova::Result<double, std::string> read_rfc3339(std::string_view text) { return DateReader(text).read(); }

vova::Result<double, DocError> parse_date(std::string_view text) {
  auto read = read_rfc3339(text);
  if (!read.ok()) return vova::err(DocError::date(text, read.error()));
  return *read;
}

std::optional<std::string> format_rfc3339(const CivilTime& t) {
  if (t.year < 0 || t.year > 9999) return std::nullopt;
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(t.year), t.month, t.day,
                t.hour, t.minute, t.second);
  return std::string(out);
}

std::string format_date(double seconds) {
  int64_t whole = floor_seconds(seconds);
  // Catches infinities and other values floor_seconds saturated; they are written as
  // 1970-01-01T00:00:00Z, as NaN is.
  if (whole >= kYear10000 || whole < kYear10000 - kSpanOfYears) whole = 0;
  return format_rfc3339(civil_from_seconds(whole)).value_or(std::string());
}

}  // namespace core::doc
