/*
 * Checks the reading and writing of RFC 3339 date-times against tables of literal cases. Texts
 * turn into seconds since 1970 in UTC, held as a double, and seconds turn back into text. Refused
 * texts are paired with the exact complaint, so rewording a message breaks these tests. The last
 * test runs both directions against each other.
 */
#include "core/doc/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace core::doc {
namespace dates_test {

struct ReadCase {
  const char* text;
  double seconds;
};

// The offset is subtracted to reach UTC: 00:00:01.5 at +01:00 is 1.5 - 3600 = -3598.5. Lower-case
// t and z are accepted.
TEST(DatesTest, ReadsDateTimesWithTheirOffsets) {
  const ReadCase cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01.5+01:00", -3598.5},
      {"2025-03-14T08:05:00Z", 1741939500},
      {"2025-03-14t08:05:00z", 1741939500},
      {"2025-03-14T09:35:00+01:30", 1741939500},
      {"2025-03-14T06:05:00-02:00", 1741939500},
      {"2024-02-29T12:00:00.250Z", 1709208000.25},
      {"1969-12-31T23:59:59.000000001Z", -0.999999999},
      {"0000-01-01T00:00:00Z", -62167219200},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"2016-12-31T23:59:60Z", 1483228799.999999999},
      {"2025-03-14T08:05:00.1234567891Z", 1741939500.123456789},
  };
  for (const auto& c : cases) {
    auto read = read_rfc3339(c.text);
    ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
    // Near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so a ninth decimal shows only in the
    // case close to 1970.
    EXPECT_DOUBLE_EQ(*read, c.seconds) << c.text;
  }
}

struct RefusedCase {
  const char* text;
  const char* complaint;
};

// A second of 60 is refused at 08:05, though 23:59:60 at the end of a day is read above.
TEST(DatesTest, RefusesTextsThatAreNoDateTime) {
  const RefusedCase cases[] = {
      {"", "the 'year' component could not be parsed"},
      {"2025-13-01T00:00:00Z", "month was not in range"},
      {"2025-02-29T00:00:00Z", "day was not in range"},
      {"2025-03-14T24:00:00Z", "hour was not in range"},
      {"2025-03-14T08:60:00Z", "minute was not in range"},
      {"2025-03-14T08:05:60Z", "second was not in range"},
      {"2025-03-14 08:05:00Z", "a character literal was not valid"},
      {"2025-03-14T08:05:00", "the 'offset hour' component could not be parsed"},
      {"2025-03-14T08:05:00.Z", "the 'subsecond' component could not be parsed"},
      {"2025-03-14T08:05:00+24:00", "offset hour was not in range"},
      {"2025-03-14T08:05:00Z ", "unexpected trailing characters; the end of input was expected"},
      {"25-03-14T08:05:00Z", "the 'year' component could not be parsed"},
  };
  for (const auto& c : cases) {
    auto read = read_rfc3339(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.complaint) << c.text;
  }
}

TEST(DatesTest, ParseDateNamesTheTextAndTheComplaint) {
  auto bad = parse_date("2025-13-01T00:00:00Z");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "couldn't read a date: 2025-13-01T00:00:00Z: month was not in range");
  auto good = parse_date("2025-03-14T08:05:00Z");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 1741939500);
}

// Fractions round down, not towards zero: -0.5 falls in the last second of 1969. NaN, infinity and
// values outside the range come out as 1970; 253402300800 is the first second past year 9999.
TEST(DatesTest, FormatsWholeSecondsInUtc) {
  const std::pair<double, const char*> cases[] = {
      {1741939500.75, "2025-03-14T08:05:00Z"},
      {1.9, "1970-01-01T00:00:01Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
      {std::nan(""), "1970-01-01T00:00:00Z"},
      {std::numeric_limits<double>::infinity(), "1970-01-01T00:00:00Z"},
      {253402300799.9, "9999-12-31T23:59:59Z"},
      {253402300800.0, "1970-01-01T00:00:00Z"},
      {-62167219200.0, "0000-01-01T00:00:00Z"},
      {-1e300, "1970-01-01T00:00:00Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_date(seconds), text) << seconds;
  // Years before 0 are inside the range but have no RFC 3339 form.
  EXPECT_EQ(format_date(-62167219201.0), "");
}

TEST(DatesTest, WrittenDatesReadBack) {
  // The last two are whole seconds far enough from 1970 that their nanoseconds pass 2^53.
  for (double seconds :
       {0.0, 1741939500.0, -86401.0, 951782400.0, 253402300799.0, -30189600300.0, -62167219192.0}) {
    auto read = read_rfc3339(format_date(seconds));
    ASSERT_TRUE(read.ok());
    // Equality is exact because whole seconds of this size fit a double without rounding.
    EXPECT_EQ(*read, seconds);
  }
}

}  // namespace dates_test
}  // namespace core::doc
