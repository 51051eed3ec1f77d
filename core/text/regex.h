// A compiled regular expression of the core's fixed pattern sets. Patterns read UTF-8 with Unicode
// classes; "^" and "$" hold at the ends of the subject only and "." stops at a line feed. A search
// that runs into the engine's limits counts as finding nothing, so hostile text costs bounded time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace core::text {

// Where one search matched: the whole match and its groups, as byte offsets into the subject.
struct Match {
  static constexpr int kMaxGroups = 10;
  static constexpr size_t kUnset = static_cast<size_t>(-1);

  size_t start = 0;
  size_t end = 0;
  // Group 0 is the whole match; an unset group has start kUnset.
  std::array<std::pair<size_t, size_t>, kMaxGroups + 1> groups{};
  int count = 0;  // groups held, group 0 included

  bool has(int group) const { return group < count && groups[group].first != kUnset; }
  // The text of `group`, empty when it did not take part.
  std::string_view group(std::string_view subject, int group) const;
};

// An immutable compiled pattern, safe to search from any thread: each search uses match data of
// its own thread.
class Regex {
 public:
  // Compiles `source`; a pattern that does not compile is a fault of the program and aborts.
  explicit Regex(std::string_view source);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  Regex(Regex&& other) noexcept;

  // The first match at or after byte `from` (look-behinds see the text before it). A subject that
  // is not valid UTF-8 is searched in its valid stretches.
  std::optional<Match> search(std::string_view subject, size_t from = 0) const;
  bool found_in(std::string_view subject) const { return search(subject).has_value(); }

 private:
  void* code_;  // pcre2_code_8, JIT-compiled when the platform allows
};

}  // namespace core::text
