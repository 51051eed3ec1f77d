/*
 * Finds the stretches of Markdown an editor colours, and judges by size and structure whether text
 * should be a page. markdown_spans walks the text line by line, carrying the fence state and the
 * line's UTF-16 offset along; for each line a LineSpans turns the byte offsets of matches into
 * page offsets and appends to the shared result. Spans may overlap and are not sorted by position,
 * since each pattern makes its own pass over the line. The two page tests share filled_lines and
 * has_structure but differ in their thresholds.
 */
#include "core/pages/marks.h"

#include "core/text/patterns.h"
#include "core/text/unicode.h"

namespace core::pages {

namespace {

// Spans of one line, kept as byte offsets until they are placed in the page.
class LineSpans {
 public:
  LineSpans(std::vector<MarkdownSpan>& out, std::string_view line, uint64_t line_start)
      : out_(out), units_before_(line.size() + 1, 0), line_start_(line_start) {
    uint64_t units = 0;
    for (size_t at = 0; at < line.size();) {
      size_t length = 0;
      char32_t c = text::decode_at(line, at, length);
      // Every byte of a character maps to the unit where the character starts. For "é😀b" the table
      // is 0 0 1 1 1 1 3, with 4 for the end, so bytes 2 to 6 become units 1 to 3.
      for (size_t i = 0; i < length; ++i) units_before_[at + i] = units;
      units += c >= 0x10000 ? 2 : 1;
      at += length;
    }
    units_before_[line.size()] = units;
  }

  void add(size_t from, size_t to, SpanKind kind, uint8_t level = 0) {
    // Empty groups end here, so callers can pass them without a test.
    if (from >= to) return;
    out_.push_back(
        MarkdownSpan{line_start_ + units_before_[from], line_start_ + units_before_[to], kind, level});
  }

 private:
  std::vector<MarkdownSpan>& out_;
  std::vector<uint64_t> units_before_;  // by byte offset in the line
  uint64_t line_start_;
};

// Calls `each` for every match of `pattern` in `line`, left to right.
template <class Each>
void each_match(const text::Regex& pattern, std::string_view line, Each each) {
  size_t at = 0;
  while (at <= line.size()) {
    auto m = pattern.search(line, at);
    if (!m) return;
    each(*m);
    if (m->end > m->start) {
      at = m->end;
    } else {
      // At the end of the line the length stays 1, which takes at past line.size() and ends the
      // loop.
      size_t length = 1;
      if (m->end < line.size()) text::decode_at(line, m->end, length);
      at = m->end + length;
    }
  }
}

// Like each_match for one pattern that is either `first` or `second`: the earlier match wins and
// the walk goes on past it. The two never match from the same place.
template <class Each>
void each_match_of(const text::Regex& first, const text::Regex& second, std::string_view line, Each each) {
  std::optional<text::Match> next[2];
  bool done[2] = {false, false};
  const text::Regex* pattern[2] = {&first, &second};
  size_t at = 0;
  while (at <= line.size()) {
    for (int i = 0; i < 2; ++i) {
      // A match found earlier is kept while it still starts at or after at; otherwise that pattern
      // is searched again. With matches at 0-5 for first and 3-8 for second, the first is taken,
      // and second is searched anew from 5 because 3 lies inside it.
      if (done[i] || (next[i] && next[i]->start >= at)) continue;
      next[i] = pattern[i]->search(line, at);
      // A pattern with no match from here has none further on, so it is not searched again.
      done[i] = !next[i];
    }
    int earlier = done[0] ? 1 : done[1] ? 0 : next[1]->start < next[0]->start ? 1 : 0;
    if (done[earlier]) return;
    const text::Match m = *next[earlier];
    each(m);
    // Both patterns take at least two marks and a character, so the walk moves on.
    at = m.end;
  }
}

void inline_spans(LineSpans& spans, std::string_view line) {
  auto patterns = span_patterns();
  each_match(patterns[kCodeSpan], line, [&](const text::Match& m) {
    // Group 1 is the opening run, and its length also measures the closing one: "``a``" gives code
    // 0-5 with marks 0-2 and 3-5.
    size_t ticks = m.group(line, 1).size();
    spans.add(m.start, m.end, SpanKind::Code);
    spans.add(m.start, m.start + ticks, SpanKind::Mark);
    spans.add(m.end - ticks, m.end, SpanKind::Mark);
  });
  const auto marked = [&](SpanKind kind) {
    // The kind is captured by value because it is a parameter of the outer lambda and is gone when
    // the inner one runs.
    return [&spans, line, kind](const text::Match& m) {
      size_t mark = m.group(line, 1).size();
      spans.add(m.start, m.end, kind);
      spans.add(m.start, m.start + mark, SpanKind::Mark);
      spans.add(m.end - mark, m.end, SpanKind::Mark);
    };
  };
  each_match_of(patterns[kStrong], patterns[kStrongUnderscores], line, marked(SpanKind::Strong));
  each_match(patterns[kEmphasis], line, marked(SpanKind::Emphasis));
  // In both patterns group 2 is the part shown as the link, and groups 1 and 3 are the marks
  // around it.
  for (auto pattern : {kWikiSpan, kLinkSpan}) {
    each_match(patterns[pattern], line, [&](const text::Match& m) {
      spans.add(m.groups[2].first, m.groups[2].second, SpanKind::Link);
      spans.add(m.groups[1].first, m.groups[1].second, SpanKind::Mark);
      spans.add(m.groups[3].first, m.groups[3].second, SpanKind::Mark);
    });
  }
  each_match(patterns[kTag], line, [&](const text::Match& m) { spans.add(m.start, m.end, SpanKind::Link); });
}

}  // namespace

// Counts units from the start of the line on each call. For "é=1" with line_start 10, bytes 2 to 3
// become 11 to 12, since "é" is two bytes but one unit.
void push_span(std::vector<Span>& spans, std::string_view line, uint64_t line_start, size_t from, size_t to,
               uint8_t style, uint8_t flag) {
  if (from >= to) return;
  uint64_t start = line_start + text::utf16_length(line.substr(0, from));
  uint64_t end = line_start + text::utf16_length(line.substr(0, to));
  spans.push_back(Span{start, end, style, flag});
}

std::vector<MarkdownSpan> markdown_spans(std::string_view text) {
  std::vector<MarkdownSpan> out;
  auto patterns = span_patterns();
  uint64_t line_start = 0;
  bool fenced = false;
  size_t at = 0;
  // The bound includes text.size(), so a final line break is followed by one empty line, which
  // adds no spans.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    bool last = end == std::string_view::npos;
    std::string_view whole = text.substr(at, last ? std::string_view::npos : end - at);
    std::string_view line = whole;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineSpans spans(out, line, line_start);

    // A blank line gives npos, and the min turns it into an empty lead where substr would throw.
    std::string_view lead = line.substr(std::min(line.size(), line.find_first_not_of(" \t\v\f\r")));
    if (lead.substr(0, 3) == "```") {
      spans.add(0, line.size(), SpanKind::Code);
      fenced = !fenced;
    } else if (fenced) {
      spans.add(0, line.size(), SpanKind::Code);
    } else {
      // A line is a heading, a quote or a list item, tried in that order; the inline marks are
      // looked for in all three.
      if (auto m = patterns[kHeadingLine].search(line)) {
        spans.add(0, line.size(), SpanKind::Heading, static_cast<uint8_t>(m->group(line, 1).size()));
        spans.add(m->groups[1].first, m->groups[1].second, SpanKind::Mark);
      } else if (auto m = patterns[kQuoteLine].search(line)) {
        spans.add(0, line.size(), SpanKind::Quote);
        spans.add(m->start, m->end, SpanKind::Mark);
      } else if (auto m = patterns[kListLine].search(line)) {
        spans.add(m->groups[1].first, m->groups[1].second, SpanKind::Mark);
      }
      inline_spans(spans, line);
    }
    // Counts whole, not line, so that a removed "\r" still moves the offset: after "ab\r\n" the
    // next line starts at 4.
    line_start += text::utf16_length(whole) + (last ? 0 : 1);
    if (last) break;
    at = end + 1;
  }
  return out;
}

namespace {

// A heading, a fence or a table anywhere, or three list items.
bool has_structure(const std::vector<std::string_view>& lines) {
  auto hints = markdown_hints();
  size_t list_lines = 0;
  for (std::string_view line : lines) {
    if (hints[kHeadingHint].found_in(line) || line.substr(0, 3) == "```" || hints[kTableHint].found_in(line))
      return true;
  }
  for (std::string_view line : lines) {
    if (hints[kListHint].found_in(line)) ++list_lines;
  }
  return list_lines >= 3;
}

std::vector<std::string_view> filled_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : text::break_lines(text)) {
    std::string_view trimmed = text::trim_spaces(line);
    if (!trimmed.empty()) lines.push_back(trimmed);
  }
  return lines;
}

}  // namespace

bool reads_as_page(std::string_view text) {
  const auto lines = filled_lines(text);
  if (lines.size() > 128) return true;
  if (text::word_count(text) > 600) return true;
  // Structure counts from 17 to 128 filled lines: 16 lines with a heading are not a page here,
  // though looks_like_page accepts them.
  return lines.size() >= 17 && has_structure(lines);
}

bool looks_like_page(std::string_view text) {
  const auto lines = filled_lines(text);
  if (lines.size() > 8) return true;
  if (text::grapheme_count(text::trim_white(text)) > 600) return true;
  // A single line is not a page for its structure, so a lone heading stays text, while a heading
  // with one line below it is a page.
  if (lines.size() < 2) return false;
  return has_structure(lines);
}

}  // namespace core::pages
