/*
 * Reads JSON answers into the library's types through small helpers that turn a missing, mistyped
 * or blank value into none or a default. `page` walks sources and their highlights and sorts them
 * into live entries and deleted ids, while `date` checks a time's fixed layout before computing
 * its seconds. `added` looks for a single id.
 */
#include "core/readwise/answers.h"

#include <cmath>
#include <limits>

#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "core/readwise/answer_fields.h"
#include "core/text/unicode.h"

namespace core::readwise {

namespace {

// Blank text counts as absent, so the fallbacks that callers chain with value_or apply to it as
// well.
std::optional<std::string> text_at(const json::Value& object, std::string_view key) {
  auto s = object.get(key).as_string();
  if (!s) return std::nullopt;
  const std::string_view trimmed = text::trim_white(*s);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Any number: integers as they are, fractions truncated, beyond the range the nearest limit.
std::optional<int64_t> integer_at(const json::Value& object, std::string_view key) {
  const json::Value& v = object.get(key);
  if (auto i = v.as_i64()) return i;
  // Reached only when the number does not fit int64_t, so an unsigned value here lies above the
  // range.
  if (v.as_u64()) return std::numeric_limits<int64_t>::max();
  auto d = v.as_f64();
  if (!d || std::isnan(*d)) return std::nullopt;
  // As a double this literal rounds up to 2^63, one past the largest int64_t, hence >=. The two
  // limit tests keep the cast below in range; outside it the cast would be undefined.
  if (*d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (*d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(*d));
}

// Comparing the optional with true makes a missing or non-boolean value false.
bool flag_at(const json::Value& object, std::string_view key) { return object.get(key).as_bool() == true; }

std::optional<double> date_at(const json::Value& object, std::string_view key) {
  auto s = object.get(key).as_string();
  return s ? date(*s) : std::nullopt;
}

Source source_of(const json::Value& entry, int64_t id) {
  Source s;
  s.id = id;
  s.title = text_at(entry, "readable_title").value_or(text_at(entry, "title").value_or("Untitled"));
  s.author = text_at(entry, "author");
  s.category = text_at(entry, "category").value_or("books");
  s.via = text_at(entry, "source");
  s.cover = text_at(entry, "cover_image_url");
  s.url = text_at(entry, "source_url");
  s.readwise_url = text_at(entry, "readwise_url");
  s.asin = text_at(entry, "asin");
  s.tags = tag_names(entry.get("book_tags"));
  return s;
}

// Days from 1970-01-01 to a proleptic Gregorian date; days past a month's end run on.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so 399 is taken off a negative year to round down to its
  // 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days. For 1970-01-01 the year becomes 1969, era 4, with yoe 369, doy 306 and
  // doe 135080; 584388 + 135080 - 719468 is 0. The day is added last and unchecked, so February 30
  // of a common year becomes March 2.
  return era * 146097 + doe - 719468 + (d - 1);
}

}  // namespace

std::optional<double> date(std::string_view t) {
  // The part from year to seconds takes 19 bytes, so the fixed positions read below lie inside the
  // text.
  if (t.size() < 19) return std::nullopt;
  auto num = [&](size_t at, size_t count) { return digits_at(t, at, count); };
  const auto year = num(0, 4), month = num(5, 2), day = num(8, 2), hour = num(11, 2), minute = num(14, 2),
             second = num(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  size_t at = 19;
  double fraction = 0;
  if (at < t.size() && t[at] == '.') {
    size_t end = at + 1;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    if (end == at + 1) return std::nullopt;
    // The slice still starts with its dot, so ".25" is read as "0.25".
    fraction = std::strtod(("0" + std::string(t.substr(at, end - at))).c_str(), nullptr);
    at = end;
  }
  if (at >= t.size()) return std::nullopt;
  int64_t offset = 0;
  const std::string_view zone = t.substr(at);
  if (zone == "Z" || zone == "z") {
  } else if (zone[0] == '+' || zone[0] == '-') {
    const auto hours = num(at + 1, 2);
    // Stays empty for other zone lengths, so "+02" without minutes is refused.
    std::optional<int64_t> minutes;
    if (zone.size() == 6 && zone[3] == ':') {
      minutes = num(at + 4, 2);
    } else if (zone.size() == 5) {
      minutes = num(at + 3, 2);
    }
    if (!hours || !minutes) return std::nullopt;
    // A zone ahead of UTC has a positive offset, which is subtracted below: 05:30:00+05:30 is
    // midnight UTC, as 19800 - 19800 is 0.
    offset = (*hours * 3600 + *minutes * 60) * (zone[0] == '+' ? 1 : -1);
  } else {
    return std::nullopt;
  }
  const int64_t seconds =
      days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
  return static_cast<double>(seconds) + fraction;
}

Page page(std::string_view answer) {
  Page out;
  auto parsed = json::parse(answer);
  if (!parsed || !parsed->is_object()) return out;
  const json::Value& root = *parsed;
  const json::Value& cursor = root.get("nextPageCursor");
  // The cursor may be text or a number and is kept as text either way; with any other type `next`
  // is left as it was.
  if (auto s = cursor.as_string()) {
    out.next = std::string(*s);
  } else if (auto i = cursor.as_i64()) {
    out.next = std::to_string(*i);
  } else if (auto u = cursor.as_u64()) {
    out.next = std::to_string(*u);
  } else if (cursor.is_number()) {
    out.next = json::to_text(cursor, json::Layout::Compact);
  }
  for (const json::Value& entry : root.get("results").items()) {
    auto id = integer_at(entry, "user_book_id");
    if (!id) continue;
    const bool deleted = flag_at(entry, "is_deleted");
    if (deleted) {
      out.deleted_sources.push_back(*id);
    } else {
      out.sources.push_back(source_of(entry, *id));
    }
    // The highlights of a deleted source are walked too, so that their ids are reported as
    // deleted.
    for (const json::Value& h : entry.get("highlights").items()) {
      auto hid = integer_at(h, "id");
      if (!hid) continue;
      auto words = text_at(h, "text");
      // A highlight without text is treated like a deleted one.
      if (deleted || !words || flag_at(h, "is_deleted")) {
        out.deleted_highlights.push_back(*hid);
        continue;
      }
      Highlight highlight;
      highlight.id = *hid;
      highlight.source = *id;
      highlight.text = std::move(*words);
      highlight.note = text_at(h, "note");
      highlight.location = integer_at(h, "location");
      highlight.location_type = text_at(h, "location_type");
      highlight.tags = tag_names(h.get("tags"));
      highlight.highlighted = date_at(h, "highlighted_at");
      highlight.updated = date_at(h, "updated_at");
      highlight.readwise_url = text_at(h, "readwise_url");
      highlight.favorite = flag_at(h, "is_favorite");
      out.highlights.push_back(std::move(highlight));
    }
  }
  return out;
}

std::optional<int64_t> added(std::string_view answer) {
  auto parsed = json::parse(answer);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  // Elements whose list does not start with an integer id are passed over until one does.
  for (const json::Value& element : parsed->items()) {
    if (auto id = element.get("modified_highlights").at(0).as_i64()) return id;
  }
  return std::nullopt;
}

}  // namespace core::readwise
