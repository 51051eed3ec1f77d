/*
 * Checks relativeDate against a fixed moment under two default ICU locales; that default is shared
 * by the whole process, so the old one is saved first and put back last.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <chrono>

#include "app/dates/Dates.h"

namespace look {
namespace relative_dates_test {

TEST(RelativeDates, TheLargestWholeUnitInWordsWithNamedForms) {
  icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  using namespace std::chrono;
  const auto now = sys_days(year(2026) / 12 / 16) + hours(12);
  struct Case {
    seconds ago;
    const char* text;
  };
  // A positive `ago` lies in the past, a negative one in the future. 800 days hold two whole
  // 365-day years, 730 days, and the 70 left over are dropped.
  const Case cases[] = {
      {seconds(0), "now"},       {seconds(30), "30 seconds ago"}, {minutes(5), "5 minutes ago"},
      {hours(3), "3 hours ago"}, {hours(30), "yesterday"},        {days(3), "3 days ago"},
      {days(8), "last week"},    {days(45), "last month"},        {days(800), "2 years ago"},
      {-hours(2), "in 2 hours"},
  };
  for (const auto& c : cases) EXPECT_EQ(relativeDate(now - c.ago, now), c.text) << c.ago.count();
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  EXPECT_EQ(relativeDate(now - hours(30), now), "gestern");
  icu::Locale::setDefault(before, status);
}

}  // namespace relative_dates_test
}  // namespace look
