/*
 * Takes a note's raw text apart into tags and body, tests it for the generated marker, and makes a
 * plain excerpt of Markdown. note_parts splits the front matter off first, gathers tags from its
 * lines and then from the body, and drops repeats last, so the order of gathering decides which
 * spelling stays. plain_text gets its lines from plain_lines and measures them with one
 * WordSegments that lives for the call.
 */
#include "core/notes/note_parts.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "core/notes/read_note.h"
#include "core/text/patterns.h"
#include "core/text/unicode.h"

namespace core::notes {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Word-boundary segments. Opening a break iterator costs far more than walking a short line,
// so one is opened and pointed at each text in turn.
class WordSegments {
 public:
  WordSegments() : words_(ubrk_open(UBRK_WORD, "", nullptr, 0, &opened_), ubrk_close) {}
  ~WordSegments() { utext_close(&text_); }
  WordSegments(const WordSegments&) = delete;
  WordSegments& operator=(const WordSegments&) = delete;

  // The ends of the segments of `text`, in bytes; at most `most` of them.
  std::vector<size_t> ends(std::string_view text, size_t most) {
    std::vector<size_t> out;
    each(text, most, [&](size_t end) { out.push_back(end); });
    return out;
  }
  size_t count(std::string_view text) {
    size_t n = 0;
    each(text, SIZE_MAX, [&](size_t) { ++n; });
    return n;
  }

 private:
  // Must stay declared before words_: members are initialised in this order, and ubrk_open writes
  // its status here while words_ is being built.
  UErrorCode opened_ = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> words_;
  UText text_ = UTEXT_INITIALIZER;

  template <class Take>
  void each(std::string_view text, size_t most, Take take) {
    if (text.empty() || most == 0) return;
    UErrorCode status = opened_;
    if (U_SUCCESS(status)) utext_openUTF8(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) ubrk_setUText(words_.get(), &text_, &status);
    // If the iterator could not be opened or pointed at the text, the whole text counts as one
    // segment.
    if (U_FAILURE(status)) return take(text.size());
    size_t taken = 0;
    // The offsets are bytes because the UText is opened over UTF-8. Spaces are segments too: "a b"
    // gives 1, 2 and 3.
    for (int32_t at = ubrk_next(words_.get()); at != UBRK_DONE && taken < most;
         at = ubrk_next(words_.get())) {
      take(static_cast<size_t>(at));
      ++taken;
    }
  }
};

// Any character with a Unicode numeric type counts, "½" as well as "7"; "2024a" is not numeric.
// Empty text gives true.
bool all_numeric(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    char32_t c = text::decode_at(text, at, length);
    if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    at += length;
  }
  return true;
}

std::string_view cleaned_tag(std::string_view tag) {
  constexpr std::string_view kLoose = " \"#'";
  size_t first = tag.find_first_not_of(kLoose);
  if (first == std::string_view::npos) return {};
  return tag.substr(first, tag.find_last_not_of(kLoose) + 1 - first);
}

// Reads two forms: a value on the key's own line, split at commas and spaces, and "-" lines under
// a key without a value. A "-" item is one tag, inner spaces included.
void front_matter_tags(const std::vector<std::string>& lines, std::vector<std::string>& tags) {
  auto add = [&](std::string_view tag) {
    tag = cleaned_tag(tag);
    if (!tag.empty()) tags.emplace_back(tag);
  };
  bool listing = false;
  for (const std::string& raw : lines) {
    std::string_view line = text::trim_spaces(raw);
    if (listing && !line.empty() && line.front() == '-') {
      add(line.substr(1));
      continue;
    }
    // The first line that is not an item, even an empty one, ends the list and is then read as a
    // possible key.
    listing = false;
    // Only the first colon can follow a bare "tag" or "tags".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = text::lower(line.substr(0, colon));
    if (key != "tag" && key != "tags") continue;
    std::string_view value = text::trim_spaces(line.substr(colon + 1));
    if (value.empty()) {
      listing = true;
      continue;
    }
    size_t first = value.find_first_not_of("[]");
    if (first == std::string_view::npos) continue;
    value = value.substr(first, value.find_last_not_of("[]") + 1 - first);
    size_t start = 0;
    // "[a, b]" has become "a, b" here, which gives "a", an empty piece between comma and space,
    // and "b"; add drops the empty one.
    while (start <= value.size()) {
      size_t cut = value.find_first_of(", ", start);
      if (cut == std::string_view::npos) cut = value.size();
      add(value.substr(start, cut - start));
      start = cut + 1;
    }
  }
}

void body_tags(std::string_view body, std::vector<std::string>& tags) {
  const text::Regex& pattern = tag_pattern();
  bool fenced = false;
  for (std::string_view line : text::break_lines(body)) {
    if (text::trim_spaces(line).starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    for (size_t at = 0;;) {
      const auto m = pattern.search(line, at);
      if (!m) break;
      at = std::max(m->end, m->start + 1);
      std::string_view tag = m->group(line, 1);
      if (!all_numeric(tag)) tags.emplace_back(tag);
    }
  }
}

}  // namespace

ReadNote note_parts(std::string_view text) {
  FrontMatter split = split_front_matter(text);
  std::vector<std::string> found;
  front_matter_tags(split.lines, found);
  body_tags(split.body, found);
  ReadNote note;
  std::unordered_set<std::string> seen;
  for (std::string& tag : found) {
    // The first spelling wins: "Work" in the front matter and "work" in the body leave "Work".
    if (!seen.insert(text::lower(tag)).second) continue;
    note.tags.push_back(std::move(tag));
  }
  // Moved only now, because body_tags reads the body through a view.
  note.body = std::move(split.body);
  return note;
}

// Walks views of the lines, where split_front_matter would copy the body. A marker after the
// closing fence is body text and does not count.
bool is_generated(std::string_view text) {
  std::vector<std::string_view> lines = text::break_lines(text);
  if (text::trim_spaces(lines[0]) != "---") return false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = text::trim_spaces(lines[i]);
    if (line == "---" || line == "...") return false;
    if (line == "vovadavare: generated") return true;
  }
  return false;
}

std::string plain_text(std::string_view markdown, std::optional<std::string_view> dropping, uint32_t limit) {
  std::string joined;
  size_t counted = 0;
  WordSegments segments;
  plain_lines(markdown, dropping, [&](std::string&& words) {
    if (!joined.empty()) joined += '\n';
    joined += words;
    // Each line counts its segments and the line break that joins it to the next.
    counted += segments.count(words) + 1;
    return counted < limit;
  });
  // One end more than the limit is enough to tell that the text is too long.
  std::vector<size_t> ends = segments.ends(joined, size_t{limit} + 1);
  if (ends.size() <= limit) return joined;
  // The ellipsis takes the last place: with a limit of 5, ends[3] closes the fourth segment and
  // the cut falls there. Limits 0 and 1 leave no room for words.
  size_t keep = limit >= 2 ? ends[limit - 2] : 0;
  return std::string(text::trim_spaces(std::string_view(joined).substr(0, keep))) + std::string(kEllipsis);
}

}  // namespace core::notes
