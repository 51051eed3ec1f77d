#include "app/dates/Dates.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace look {

namespace {

// The pattern generator is slow to make, so each locale and skeleton's formatter is made once.
// ICU formatters are not safe to share across threads while formatting, hence the lock.
std::mutex formattersLock;

std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>>& formatters() {
  static std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> made;
  return made;
}

icu::SimpleDateFormat* formatterFor(std::string_view skeleton) {
  auto& made = formatters();
  icu::Locale locale = icu::Locale::getDefault();
  std::string key = std::string(locale.getName()) + "|" + std::string(skeleton);
  if (auto found = made.find(key); found != made.end()) return found->second.get();
  std::unique_ptr<icu::SimpleDateFormat> format;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_SUCCESS(status)) {
    icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                      skeleton.data(), static_cast<int32_t>(skeleton.size()))),
                                  status);
    if (U_SUCCESS(status)) {
      format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
      if (U_FAILURE(status)) format.reset();
    }
  }
  auto* kept = format.get();
  made.emplace(std::move(key), std::move(format));
  return kept;
}

}  // namespace

std::string skeletonDate(std::chrono::system_clock::time_point when, std::string_view skeleton) {
  std::lock_guard hold(formattersLock);
  auto* format = formatterFor(skeleton);
  if (!format) return {};
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  icu::UnicodeString text;
  format->format(static_cast<UDate>(ms), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

namespace relative_dates {

std::mutex lock;

icu::RelativeDateTimeFormatter* formatter() {
  static std::map<std::string, std::unique_ptr<icu::RelativeDateTimeFormatter>> made;
  icu::Locale locale = icu::Locale::getDefault();
  auto& kept = made[locale.getName()];
  if (!kept) {
    UErrorCode status = U_ZERO_ERROR;
    kept = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_LONG,
                                                            UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) kept.reset();
  }
  return kept.get();
}

}  // namespace relative_dates

std::string relativeDate(std::chrono::system_clock::time_point when,
                         std::chrono::system_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(when - now).count();
  const double size = std::abs(seconds);
  struct Unit {
    double seconds;
    URelativeDateTimeUnit unit;
  };
  static constexpr Unit units[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR},
                                   {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                   {7 * 86400.0, UDAT_REL_UNIT_WEEK},
                                   {86400, UDAT_REL_UNIT_DAY},
                                   {3600, UDAT_REL_UNIT_HOUR},
                                   {60, UDAT_REL_UNIT_MINUTE},
                                   {1, UDAT_REL_UNIT_SECOND}};
  Unit chosen = units[6];
  for (const Unit& unit : units)
    if (size >= unit.seconds) {
      chosen = unit;
      break;
    }
  const double count = std::trunc(seconds / chosen.seconds);
  std::lock_guard hold(relative_dates::lock);
  auto* format = relative_dates::formatter();
  if (!format) return {};
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  format->format(count, chosen.unit, text, status);
  if (U_FAILURE(status)) return {};
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace look
