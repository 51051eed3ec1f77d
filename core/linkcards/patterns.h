// Regular expressions of the link card readers, on PCRE2 with one set of settings: UTF and
// Unicode properties, "$" only at the very end, subjects that are not valid UTF-8 matched rather
// than refused, JIT where the machine has it, and limits on matching work and depth. A search
// that hits a limit counts as no match. A `Pattern` is compiled once and may be shared between
// threads; each search takes match data of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace core::linkcards {

// Where a group matched: byte offset and length, or no offset when the group took no part.
struct Span {
  std::optional<size_t> at;
  size_t length = 0;

  std::string_view in(std::string_view text) const {
    return at ? text.substr(*at, length) : std::string_view();
  }
};

// The groups of one match; group 0 is the whole match, groups past the pattern's count are unset.
class Match {
 public:
  static constexpr size_t kMaxGroups = 16;
  const Span& operator[](size_t i) const { return groups_[i]; }

 private:
  friend class Pattern;
  std::array<Span, kMaxGroups> groups_{};
};

class Pattern {
 public:
  // Compiles `source`; a pattern that does not compile is a fault of ours and throws.
  explicit Pattern(std::string_view source);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match starting at or after `from` within text[0, end); group 0 is the whole match.
  std::optional<Match> find(std::string_view text, size_t from = 0,
                            size_t end = std::string_view::npos) const;
  // A match that starts exactly at `at`.
  std::optional<Match> match_at(std::string_view text, size_t at) const;

 private:
  std::optional<Match> run(std::string_view text, size_t from, size_t end, bool anchored) const;

  void* code_;       // pcre2_code_8
  uint32_t groups_;  // capture groups, not counting the whole match
};

// `text` with every character that has a meaning in a pattern escaped.
std::string escape_pattern(std::string_view text);

}  // namespace core::linkcards
