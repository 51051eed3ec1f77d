// The Markdown page editor's coloured marks, and whether pasted text should become a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace core::pages {

enum class SpanKind : uint8_t { Heading, Strong, Emphasis, Code, Quote, Link, Mark };

// A stretch of the page in UTF-16 code units, end exclusive.
struct MarkdownSpan {
  uint64_t start = 0;
  uint64_t end = 0;
  SpanKind kind = SpanKind::Mark;
  uint8_t level = 0;  // a heading's
  bool operator==(const MarkdownSpan&) const = default;
};

// A styled stretch of a line: offsets in UTF-16 code units, style and flag chosen by the caller.
struct Span {
  uint64_t start = 0;
  uint64_t end = 0;
  uint8_t style = 0;
  uint8_t flag = 0;
  bool operator==(const Span&) const = default;
};

// Appends the stretch of `line` between the byte offsets `from` and `to` (on character
// boundaries) as a span, `line_start` being the line's offset in UTF-16 units; nothing when
// `from` is not before `to`.
void push_span(std::vector<Span>& spans, std::string_view line, uint64_t line_start, size_t from, size_t to,
               uint8_t style, uint8_t flag);

// Headings, quotes, list marks, strong and emphasised text, code, links, wiki links and tags, in
// the order found; fenced code blocks are code throughout.
std::vector<MarkdownSpan> markdown_spans(std::string_view text);

// Long (more than 8 lines or 600 clusters) or structured (a heading, a fence, a table, three list
// items) enough to keep as a Markdown page.
bool looks_like_page(std::string_view text);
// Pasted text that is kept as a page rather than typed words: more than 128 lines or 600 words, or
// from 17 lines on structured as Markdown (a heading, a fence, a table, three list items).
bool reads_as_page(std::string_view text);

}  // namespace core::pages
