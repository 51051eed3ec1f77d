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
    const bool alone = (i == 0 || !word(c[i - 1])) && (end == c.size() || !word(c[end]));
    if (end - i <= 2 && alone) {
      const int32_t n =
          static_cast<int32_t>(end - i == 1 ? c[i] - '0' : (c[i] - '0') * 10 + (c[i + 1] - '0'));
      if (n >= 1 && n <= 31) return n;
    }
    i = end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<int32_t>> parts(std::string_view raw) {
  const std::string_view text = text::trim_white(raw);
  const std::u32string c = bibtex_read::decode(text);
  if (c.size() >= 4 && date_digit(c[0]) && date_digit(c[1]) && date_digit(c[2]) && date_digit(c[3])) {
    std::vector<int32_t> out = {
        static_cast<int32_t>((c[0] - '0') * 1000 + (c[1] - '0') * 100 + (c[2] - '0') * 10 + (c[3] - '0'))};
    const auto number_at = [&](size_t at, size_t& end) {
      int32_t n = static_cast<int32_t>(c[at] - '0');
      end = at + 1;
      if (end < c.size() && date_digit(c[end])) n = n * 10 + static_cast<int32_t>(c[end++] - '0');
      return n;
    };
    if (c.size() > 5 && (c[4] == '-' || c[4] == '/') && date_digit(c[5])) {
      size_t end = 0;
      out.push_back(number_at(5, end));
      if (end + 1 < c.size() && (c[end] == '-' || c[end] == '/') && date_digit(c[end + 1])) {
        size_t day_end = 0;
        out.push_back(number_at(end + 1, day_end));
      }
    }
    return out;
  }
  const auto year = first_year(text);
  if (!year) return std::nullopt;
  std::vector<int32_t> out = {std::stoi(*year)};
  const auto month = month_in(text);
  if (!month) return out;
  out.push_back(*month);
  if (auto day = day_in(c)) out.push_back(*day);
  return out;
}

}  // namespace core::cite::dates
