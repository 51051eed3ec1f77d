#include "core/json/array_runs.h"

#include <algorithm>

namespace core::json {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view t, size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}

// Past the closing quote of the string opening at `i`; kNone when it does not close.
size_t string_end(std::string_view t, size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\')
      ++i;
    else if (t[i] == '"')
      return i + 1;
  }
  return kNone;
}

// Past the value starting at `i`; kNone when it does not close.
size_t value_end(std::string_view t, size_t i) {
  if (i >= t.size()) return kNone;
  if (t[i] == '"') return string_end(t, i);
  if (t[i] != '[' && t[i] != '{') {
    while (i < t.size() && t[i] != ',' && t[i] != ']' && t[i] != '}' && !is_space(t[i])) ++i;
    return i;
  }
  int depth = 0;
  for (; i < t.size(); ++i) {
    switch (t[i]) {
      case '"':
        i = string_end(t, i);
        if (i == kNone) return kNone;
        --i;
        break;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        if (--depth == 0) return i + 1;
        break;
      default:
        break;
    }
  }
  return kNone;
}

// Where each element of the array opening at `i` starts, then one past the last one's end, and
// past the closing bracket; none when an element is missing or the array does not close.
std::optional<std::pair<std::vector<size_t>, size_t>> element_starts(std::string_view t, size_t i) {
  std::vector<size_t> starts;
  size_t j = skip_space(t, i + 1);
  if (j < t.size() && t[j] == ']') return std::make_pair(starts, j + 1);
  while (true) {
    size_t last = value_end(t, j);
    if (last == kNone || last == j) return std::nullopt;
    starts.push_back(j);
    j = skip_space(t, last);
    if (j >= t.size()) return std::nullopt;
    if (t[j] == ']') {
      starts.push_back(last);
      return std::make_pair(std::move(starts), j + 1);
    }
    if (t[j] != ',') return std::nullopt;
    j = skip_space(t, j + 1);
  }
}

// Reads the member name at `i` (a quote) and its colon: where its value starts, or kNone for a
// name with an escape, which the callers do not compare, or one without its colon.
size_t member_value(std::string_view t, size_t i, std::string_view& name) {
  const size_t key_end = string_end(t, i);
  if (key_end == kNone) return kNone;
  name = t.substr(i + 1, key_end - i - 2);
  if (name.find('\\') != std::string_view::npos) return kNone;
  i = skip_space(t, key_end);
  if (i >= t.size() || t[i] != ':') return kNone;
  return skip_space(t, i + 1);
}

// Past the space and any comma after a member's value ending at `end`.
size_t next_member(std::string_view t, size_t end) {
  size_t i = skip_space(t, end);
  if (i < t.size() && t[i] == ',') i = skip_space(t, i + 1);
  return i;
}

}  // namespace

std::optional<ArrayRuns> array_runs(std::string_view t, std::string_view key, size_t parts) {
  size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  std::optional<ArrayRuns> found;
  std::vector<size_t> starts;
  i = skip_space(t, i + 1);
  while (i < t.size() && t[i] == '"') {
    std::string_view name;
    i = member_value(t, i, name);
    if (i == kNone) return std::nullopt;
    size_t end;
    if (name != key) {
      end = value_end(t, i);
      if (end == kNone || end == i) return std::nullopt;
    } else {
      if (found || i >= t.size() || t[i] != '[') return std::nullopt;
      auto elements = element_starts(t, i);
      if (!elements) return std::nullopt;
      starts = std::move(elements->first);
      end = elements->second;
      found.emplace();
      found->begin = i;
      found->end = end;
    }
    i = next_member(t, end);
  }
  if (!found || starts.size() < 3 || parts < 2) return std::nullopt;
  const size_t count = starts.size() - 1, per = (count + parts - 1) / parts;
  for (size_t first = 0; first < count; first += per) {
    const size_t last = std::min(first + per, count);
    std::string_view run = t.substr(starts[first], starts[last] - starts[first]);
    // A run but the last ends on the comma before the next run, with any space about it.
    while (!run.empty() && (run.back() == ',' || is_space(run.back()))) run.remove_suffix(1);
    found->runs.push_back(run);
  }
  return found;
}

std::optional<ArrayCuts> array_cuts(std::string_view t, std::string_view key, size_t parts) {
  size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  i = skip_space(t, i + 1);
  while (i < t.size() && t[i] == '"') {
    std::string_view name;
    i = member_value(t, i, name);
    if (i == kNone) return std::nullopt;
    if (name == key) {
      if (i >= t.size() || t[i] != '[' || parts < 2) return std::nullopt;
      ArrayCuts found{i, {}};
      const size_t span = t.size() - i;
      for (size_t k = 1; k < parts; ++k) {
        size_t at = t.find('}', i + span / parts * k);
        while (at != kNone) {
          size_t comma = skip_space(t, at + 1);
          size_t next = comma < t.size() && t[comma] == ',' ? skip_space(t, comma + 1) : kNone;
          if (next < t.size() && t[next] == '{') {
            at = next;
            break;
          }
          at = t.find('}', at + 1);
        }
        if (at == kNone) break;
        if (found.cuts.empty() || at > found.cuts.back()) found.cuts.push_back(at);
      }
      return found;
    }
    size_t end = value_end(t, i);
    if (end == kNone || end == i) return std::nullopt;
    i = next_member(t, end);
  }
  return std::nullopt;
}

bool plain_rest(std::string_view t, size_t at, std::string_view key) {
  size_t i = next_member(t, at);
  while (i < t.size() && t[i] == '"') {
    std::string_view name;
    i = member_value(t, i, name);
    if (i == kNone || name == key) return false;
    size_t end = value_end(t, i);
    if (end == kNone || end == i) return false;
    i = next_member(t, end);
  }
  return true;
}

std::string without_array(std::string_view text, const ArrayRuns& runs) {
  std::string rest;
  rest.reserve(text.size() - (runs.end - runs.begin) + 2);
  rest.append(text.substr(0, runs.begin)).append("[]").append(text.substr(runs.end));
  return rest;
}

}  // namespace core::json
