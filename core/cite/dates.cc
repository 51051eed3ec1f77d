/*
 * Reads dates in two ways: a strict numeric form at the start of the text and, failing that, a
 * search for a year, a month name and a day anywhere in it. `parts` tries them in that order.
 * `range_end` knows only the numeric form: `numeric_at` moves a position past the first date and
 * `second_of_range` goes on from there. Positions count decoded characters, not bytes.
 */
#include "core/cite/dates.h"

#include <array>
#include <string>

#include "core/cite/bibtex_read.h"
#include "core/cite/views.h"
#include "core/search/text.h"
#include "core/text/unicode.h"

namespace core::cite::dates {

namespace {

bool date_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool word(char32_t c) { return search::is_word_char(c) || c == '_'; }

constexpr std::array<std::u32string_view, 12> kMonths = {U"january",   U"february", U"march",    U"april",
                                                         U"may",       U"june",     U"july",     U"august",
                                                         U"september", U"october",  U"november", U"december"};

// A word counts when it has three letters or more and begins a month's name: "mar" gives 3 and
// "sept" 9, while "ma" is too short and "mayor" begins none. Three letters are enough to tell all
// twelve apart.
std::optional<int32_t> month_in(std::string_view text) {
  const std::u32string lowered = bibtex_read::decode(text::lower(text));
  for (size_t i = 0; i < lowered.size();) {
    if (!search::is_letter(lowered[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < lowered.size() && search::is_letter(lowered[end])) ++end;
    const std::u32string_view w(lowered.data() + i, end - i);
    if (w.size() >= 3) {
      for (size_t m = 0; m < kMonths.size(); ++m) {
        if (kMonths[m].starts_with(w)) return static_cast<int32_t>(m + 1);
      }
    }
    i = end;
  }
  return std::nullopt;
}

std::optional<int32_t> day_in(const std::u32string& c) {
  for (size_t i = 0; i < c.size();) {
    if (!date_digit(c[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < c.size() && date_digit(c[end])) ++end;
    // The number may not touch a letter, digit or underscore, so "15" in "15 Mar. 2020" is a day
    // but the 3 of "3rd" is not.
    const bool alone = (i == 0 || !word(c[i - 1])) && (end == c.size() || !word(c[end]));
    if (end - i <= 2 && alone) {
      const int32_t n =
          static_cast<int32_t>(end - i == 1 ? c[i] - '0' : (c[i] - '0') * 10 + (c[i + 1] - '0'));
      if (n >= 1 && n <= 31) return n;
    }
    // Skips the whole run, so the tail of "2020" is never tried as a day.
    i = end;
  }
  return std::nullopt;
}

// A numeric date from `at`: four digits of year, then a month and a day of one or two digits, each
// after "-" or "/"; `at` moves past it. None when four digits do not stand there.
std::optional<std::vector<int32_t>> numeric_at(const std::u32string& c, size_t& at) {
  const auto digits = [&](size_t from) {
    size_t end = from;
    while (end < c.size() && date_digit(c[end])) ++end;
    return end - from;
  };
  if (digits(at) != 4) return std::nullopt;
  std::vector<int32_t> out = {static_cast<int32_t>((c[at] - '0') * 1000 + (c[at + 1] - '0') * 100 +
                                                   (c[at + 2] - '0') * 10 + (c[at + 3] - '0'))};
  at += 4;
  while (out.size() < 3 && at + 1 < c.size() && (c[at] == '-' || c[at] == '/')) {
    const size_t n = digits(at + 1);
    // Stops with `at` still on the separator. That is how "1984-1986" gives [1984] here and leaves
    // "-1986" for `second_of_range`.
    if (n == 0 || n > 2) break;
    out.push_back(
        static_cast<int32_t>(n == 1 ? c[at + 1] - '0' : (c[at + 1] - '0') * 10 + (c[at + 2] - '0')));
    at += 1 + n;
  }
  return out;
}

// The second date of a range that starts with a numeric date ending at `at`.
std::optional<std::vector<int32_t>> second_of_range(const std::u32string& c, size_t at) {
  // Takes the double hyphen of "1984--1986" as one separator; 0x2013 below is the en dash.
  if (at < c.size() && c[at] == '-' && at + 1 < c.size() && c[at + 1] == '-') ++at;
  if (at >= c.size() || (c[at] != '/' && c[at] != '-' && c[at] != 0x2013)) return std::nullopt;
  ++at;
  auto second = numeric_at(c, at);
  // The second date must reach the end of the text; with words after it there is no range.
  if (!second || at != c.size()) return std::nullopt;
  return second;
}

}  // namespace

std::optional<std::vector<int32_t>> parts(std::string_view raw) {
  const std::string_view text = text::trim_white(raw);
  const std::u32string c = bibtex_read::decode(text);
  size_t at = 0;
  if (auto numeric = numeric_at(c, at)) return numeric;
  if (c.size() >= 4 && date_digit(c[0]) && date_digit(c[1]) && date_digit(c[2]) && date_digit(c[3])) {
    // A longer run of digits: its first four are the year.
    return std::vector<int32_t>{
        static_cast<int32_t>((c[0] - '0') * 1000 + (c[1] - '0') * 100 + (c[2] - '0') * 10 + (c[3] - '0'))};
  }
  const auto year = first_year(text);
  if (!year) return std::nullopt;
  std::vector<int32_t> out = {std::stoi(*year)};
  const auto month = month_in(text);
  // A day is sought only once a month is known, because the place in the list gives a number its
  // meaning: a day in second place would be read as a month.
  if (!month) return out;
  out.push_back(*month);
  if (auto day = day_in(c)) out.push_back(*day);
  return out;
}

std::optional<std::vector<int32_t>> range_end(std::string_view raw) {
  const std::u32string c = bibtex_read::decode(text::trim_white(raw));
  size_t at = 0;
  if (!numeric_at(c, at)) return std::nullopt;
  return second_of_range(c, at);
}

}  // namespace core::cite::dates
