// The fixed pattern sets of the core's Markdown readers. Each set is compiled whole on its first
// use, once even when threads race for it, and read-only afterwards. Indexes follow the order of
// each set's list.
#pragma once

#include <span>

#include "core/text/regex.h"

namespace core::formatting {
// Typed text, one line at a time: task, bullet, numbered, heading, quote, one-line display maths.
enum Line { kTask, kBullet, kNumbered, kHeading, kQuote, kDisplayMaths };
std::span<const text::Regex> line_patterns();
// Typed text's spans; the index is the kind, and the lower kind wins a tie.
enum Inline {
  kCode,
  kMaths,
  kWikiLink,
  kLink,
  kWebAddress,
  kBold,
  kBoldUnderscores,
  kItalic,
  kStruck,
  kHighlighted,
  kInlineKinds
};
std::span<const text::Regex> inline_patterns();
}  // namespace core::formatting

namespace core::pages {
// Marks that make pasted lines look like Markdown: heading, list, table separator.
enum Hint { kHeadingHint, kListHint, kTableHint };
std::span<const text::Regex> markdown_hints();
// The page editor's marks: heading, quote and list lines, then strong ("**", then "__"), emphasis,
// code, link, wiki link and tag spans.
enum SpanPattern {
  kHeadingLine,
  kQuoteLine,
  kListLine,
  kStrong,
  kStrongUnderscores,
  kEmphasis,
  kCodeSpan,
  kLinkSpan,
  kWikiSpan,
  kTag
};
std::span<const text::Regex> span_patterns();
}  // namespace core::pages

namespace core::links {
// Wiki links, Markdown link targets and the "file" values of canvas JSON.
std::span<const text::Regex> link_patterns();
}  // namespace core::links

namespace core::notes {
const text::Regex& tag_pattern();
// A run of heading, task, bullet, number and quote marks at the start of a line.
const text::Regex& line_prefix();
// Embeds, pictures, aliased wiki links, wiki links, links, delimiters, leading and trailing runs
// of "*" and "_".
std::span<const text::Regex> plain_patterns();
}  // namespace core::notes

namespace core::markdown {
// The note renderer's inline patterns, maths first and the placeholder last.
std::span<const text::Regex> inline_patterns();
// Heading, rule, heading test, callout head, list item, task box, table alignment cell.
std::span<const text::Regex> block_patterns();
}  // namespace core::markdown
