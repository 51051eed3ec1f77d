/*
 * Wraps PCRE2 behind a void pointer and plain byte offsets. The constructor compiles a pattern and
 * checks that its groups fit the fixed Match record; searches rely on that check, because they
 * share one block per thread sized for the same maximum. Offsets are copied into a Match before
 * returning, since the thread's next search overwrites the block.
 */
#include "core/text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace core::text {

namespace {

// Generous for any line a person types, small enough that a pathological subject gives up fast.
constexpr uint32_t kMatchLimit = 2'000'000;
// Bounds nested backtracking in the interpreter; JIT-compiled code ignores it, so there the match
// limit has to hold on its own.
constexpr uint32_t kDepthLimit = 5'000;

pcre2_code* code_of(void* code) { return static_cast<pcre2_code*>(code); }

const pcre2_match_context* limits() {
  static pcre2_match_context* const context = [] {
    pcre2_match_context* made = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(made, kMatchLimit);
    pcre2_set_depth_limit(made, kDepthLimit);
    return made;
  }();
  return context;
}

// One block of match data per thread, big enough for every pattern of the core.
pcre2_match_data* thread_match_data() {
  struct Held {
    pcre2_match_data* data = pcre2_match_data_create(Match::kMaxGroups + 1, nullptr);
    ~Held() { pcre2_match_data_free(data); }
  };
  thread_local Held held;
  return held.data;
}

}  // namespace

std::string_view Match::group(std::string_view subject, int group) const {
  if (!has(group)) return {};
  return subject.substr(groups[group].first, groups[group].second - groups[group].first);
}

Regex::Regex(std::string_view source) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options,
                                   &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    std::fprintf(stderr, "pattern %.*s does not compile at %zu: %s\n", static_cast<int>(source.size()),
                 source.data(), static_cast<size_t>(offset), reinterpret_cast<const char*>(message));
    std::abort();
  }
  uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  // Match has room for ten groups besides the whole match, so an eleventh stops the program here
  // instead of being lost in a search.
  if (groups > Match::kMaxGroups) {
    std::fprintf(stderr, "pattern %.*s has too many groups\n", static_cast<int>(source.size()),
                 source.data());
    std::abort();
  }
  // Without JIT support the interpreter runs the same pattern.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  code_ = code;
}

Regex::~Regex() {
  if (code_) pcre2_code_free(code_of(code_));
}

// Clearing the source leaves one owner, so the code is freed once.
Regex::Regex(Regex&& other) noexcept : code_(other.code_) { other.code_ = nullptr; }

std::optional<Match> Regex::search(std::string_view subject, size_t from) const {
  if (from > subject.size()) return std::nullopt;
  pcre2_match_data* data = thread_match_data();
  int found = pcre2_match(code_of(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                          0, data, const_cast<pcre2_match_context*>(limits()));
  // PCRE2 gives no match, a reached limit and other failures as negative codes, so callers cannot
  // tell them apart.
  if (found <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  uint32_t pairs = pcre2_get_ovector_count(data);
  uint32_t groups = 0;
  pcre2_pattern_info(code_of(code_), PCRE2_INFO_CAPTURECOUNT, &groups);
  Match match;
  match.count = static_cast<int>(std::min<uint32_t>(groups + 1, pairs));
  for (int i = 0; i < match.count; ++i) {
    // `found` is one more than the highest group that took part. With three groups of which only
    // the first matched, found is 2 and count 4: groups 0 and 1 are copied, 2 and 3 become unset.
    // A lower group can be unset too, when another alternative matched.
    if (i < found && ovector[2 * i] != PCRE2_UNSET) {
      match.groups[i] = {ovector[2 * i], ovector[2 * i + 1]};
    } else {
      match.groups[i] = {Match::kUnset, Match::kUnset};
    }
  }
  match.start = match.groups[0].first;
  match.end = match.groups[0].second;
  return match;
}

}  // namespace core::text
