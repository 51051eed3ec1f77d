// Wraps PCRE2's 8-bit library: a pattern is compiled in the constructor, and both public searches
// go through `run`. That function clamps the range, borrows the calling thread's match data,
// applies one shared set of limits and copies the offsets into a `Match`. The copy is what lets a
// result outlive the next search on the same thread. The code unit width has to be defined before
// pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/linkcards/patterns.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace core::linkcards {

namespace {

// Generous for the pages we read (600,000 bytes), small enough that a hostile one ends quickly.
constexpr uint32_t kMatchLimit = 10'000'000;
// Bounds nested backtracking in the interpreter; JIT code does not use this limit, only the match
// limit.
constexpr uint32_t kDepthLimit = 10'000;
// Counts the whole match as well, so a pattern may have at most 15 capture groups.
constexpr uint32_t kMaxGroups = Match::kMaxGroups;

pcre2_code_8* code_of(void* p) { return static_cast<pcre2_code_8*>(p); }

struct ContextDeleter {
  void operator()(pcre2_match_context_8* c) const { pcre2_match_context_free_8(c); }
};
struct DataDeleter {
  void operator()(pcre2_match_data_8* d) const { pcre2_match_data_free_8(d); }
};

// Built on the first search and only read afterwards, so threads can share the one context.
const pcre2_match_context_8* limits() {
  static const std::unique_ptr<pcre2_match_context_8, ContextDeleter> context = [] {
    std::unique_ptr<pcre2_match_context_8, ContextDeleter> c(pcre2_match_context_create_8(nullptr));
    if (!c) throw std::bad_alloc();
    pcre2_set_match_limit_8(c.get(), kMatchLimit);
    pcre2_set_depth_limit_8(c.get(), kDepthLimit);
    return c;
  }();
  return context.get();
}

}  // namespace

Pattern::Pattern(std::string_view source) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;
  pcre2_code_8* code = pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(source.data()), source.size(), options,
                                       &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR8 message[256];
    pcre2_get_error_message_8(error, message, sizeof message);
    throw std::logic_error("pattern " + std::string(source) + ": " + reinterpret_cast<char*>(message));
  }
  // Without JIT (an unsupported machine) the interpreter runs the same pattern.
  pcre2_jit_compile_8(code, PCRE2_JIT_COMPLETE);
  uint32_t groups = 0;
  pcre2_pattern_info_8(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  // PCRE2 leaves group 0 out of its count: 15 groups give 16 and pass, 16 give 17 and throw. The
  // code is freed by hand because a constructor that throws never reaches the destructor.
  if (groups + 1 > kMaxGroups) {
    pcre2_code_free_8(code);
    throw std::logic_error("pattern " + std::string(source) + " has too many groups");
  }
  groups_ = groups;
  code_ = code;
}

Pattern::~Pattern() { pcre2_code_free_8(code_of(code_)); }

std::optional<Match> Pattern::find(std::string_view text, size_t from, size_t end) const {
  return run(text, from, end, false);
}

std::optional<Match> Pattern::match_at(std::string_view text, size_t at) const {
  return run(text, at, std::string_view::npos, true);
}

std::optional<Match> Pattern::run(std::string_view text, size_t from, size_t end, bool anchored) const {
  // The default `npos` becomes the text's size. A start equal to `end` is still tried, since a
  // pattern may match the empty string there.
  end = std::min(end, text.size());
  if (from > end) return std::nullopt;
  // Each thread reuses its own match data; it is large enough for every pattern here.
  thread_local const std::unique_ptr<pcre2_match_data_8, DataDeleter> data(
      pcre2_match_data_create_8(kMaxGroups, nullptr));
  if (!data) throw std::bad_alloc();
  // An empty subject still needs a valid pointer.
  const auto* subject = reinterpret_cast<PCRE2_SPTR8>(text.empty() ? "" : text.data());
  // The subject starts at the text's beginning, not at `from`, so lookbehind and word boundaries
  // see what comes before. `end` is passed as the subject's length, so "$" matches there.
  const int rc = pcre2_match_8(code_of(code_), subject, end, from, anchored ? PCRE2_ANCHORED : 0, data.get(),
                               const_cast<pcre2_match_context_8*>(limits()));
  // No match, a limit hit or any other failure all read as no match.
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_8(data.get());
  Match match;
  // `rc` is one more than the highest group that was set. For "(a)|(b)|(c)" on "b" it is 3: group
  // 1 is unset and skipped, group 2 is filled, and group 3 is never visited and keeps its default.
  for (uint32_t i = 0; i < static_cast<uint32_t>(rc) && i <= groups_; ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    match.groups_[i].at = ovector[2 * i];
    match.groups_[i].length = ovector[2 * i + 1] - ovector[2 * i];
  }
  return match;
}

std::string escape_pattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}-#/ ").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace core::linkcards
