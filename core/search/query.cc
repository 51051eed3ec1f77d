/*
 * Turns typed search text into a Query in two passes. Quoted phrases are cut out of a copy first;
 * what is left is split at white space, and a token is tried as key:value before it falls back to
 * a bare year or a plain term. Texts are folded on the way in so that they compare with folded
 * fields. A token with an unknown key or an unusable value becomes a term, colon included.
 */
#include <unicode/uchar.h>

#include <charconv>

#include "core/search/index.h"
#include "core/text/unicode.h"

namespace core::search {

namespace {

// A signed 32-bit decimal: an optional "+" or "-", then ASCII digits and nothing else.
std::optional<int32_t> decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked at each digit so that a long run cannot overflow the 64-bit value. 2147483648 passes
    // here because with a minus it is INT32_MIN; without one the range check below drops it.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::vector<std::string_view> split_white(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool inside = false;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    bool white = u_isUWhiteSpace(static_cast<UChar32>(text::decode_at(text, at, length)));
    if (!white && !inside) start = at;
    if (white && inside) out.push_back(text.substr(start, at - start));
    inside = !white;
    at += length;
  }
  if (inside) out.push_back(text.substr(start));
  return out;
}

void bare(Query& query, std::string_view token) {
  // The year test reads the token as typed: full-width digits are not a year here.
  if (text::grapheme_count(token) == 4) {
    // The range holds for bare tokens only: 1799 becomes a term, while year:1799 is taken as a
    // year.
    if (auto year = decimal(token); year && *year >= 1800 && *year <= 2100) {
      query.years.push_back(*year);
      return;
    }
  }
  std::string folded = fold(token);
  if (!folded.empty()) query.terms.push_back(std::move(folded));
}

// Whether the key:value token was taken.
bool keyed(Query& query, std::string_view key, std::string value) {
  if (key == "by" || key == "author") {
    query.authors.push_back(std::move(value));
  } else if (key == "site" || key == "from") {
    query.sites.push_back(std::move(value));
  } else if (key == "kind" || key == "type" || key == "is") {
    auto kinds = query_kinds(value);
    // "notes" names no kind as a whole, then matches as "note".
    if (!kinds && value.size() > 1 && value.ends_with('s'))
      kinds = query_kinds(std::string_view(value).substr(0, value.size() - 1));
    // Refusing before anything is added leaves the query untouched, so the caller can use the same
    // token as a term.
    if (!kinds) return false;
    query.kinds.insert(kinds->begin(), kinds->end());
  } else if (key == "year") {
    auto year = decimal(value);
    if (!year) return false;
    query.years.push_back(*year);
  } else {
    return false;
  }
  return true;
}

}  // namespace

Query parse_query(std::string_view text) {
  Query query;
  std::string rest(text);
  for (;;) {
    // Phrases go first, so by:"ann lee" gives the phrase and leaves "by:" as a term. A quote
    // without a partner stays in the text.
    size_t open = rest.find('"');
    if (open == std::string::npos) break;
    size_t close = rest.find('"', open + 1);
    if (close == std::string::npos) break;
    std::string folded = fold(std::string_view(rest).substr(open + 1, close - open - 1));
    std::string_view phrase = text::trim_white(folded);
    if (!phrase.empty()) query.phrases.emplace_back(phrase);
    // The text on both sides runs together.
    rest.erase(open, close - open + 1);
  }
  for (std::string_view token : split_white(rest)) {
    size_t colon = token.find(':');
    if (colon != std::string_view::npos && colon + 1 < token.size()) {
      std::string key = text::lower(token.substr(0, colon));
      if (keyed(query, key, fold(token.substr(colon + 1)))) continue;
    }
    bare(query, token);
  }
  return query;
}

}  // namespace core::search
