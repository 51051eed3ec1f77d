/*
 * Tests how Markdown is marked up for display and how text is judged to be a page. markdown_spans
 * returns half-open ranges in UTF-16 units, and push_span does the conversion from byte offsets.
 * looks_like_page and reads_as_page both weigh length against structure, the second with much
 * higher thresholds, so most cases sit right at a threshold.
 */
#include "core/pages/marks.h"

#include <gtest/gtest.h>

namespace core::pages {
namespace pages_marks_test {

// The level matters for headings, where it is the number of "#" signs; the default of 0 serves the
// other kinds.
MarkdownSpan span(uint64_t start, uint64_t end, SpanKind kind, uint8_t level = 0) {
  return MarkdownSpan{start, end, kind, level};
}

TEST(PagesMarkdownSpans, LineAndInlineMarks) {
  using K = SpanKind;
  struct Case {
    const char* text;
    std::vector<MarkdownSpan> spans;
  };
  // The order of the spans is part of the expectation: a styled range comes before its own marks,
  // and code comes before bold even when it stands later in the line. Inside a fence each line is
  // Code and a "#" starts no heading. The emoji takes two units and the space one, so the emphasis
  // after them starts at 3.
  const Case cases[] = {
      {"## Plan", {span(0, 7, K::Heading, 2), span(0, 2, K::Mark)}},
      {"```\n# not a heading\n```", {span(0, 3, K::Code), span(4, 19, K::Code), span(20, 23, K::Code)}},
      {"**bold** and `code`",
       {span(13, 19, K::Code), span(13, 14, K::Mark), span(18, 19, K::Mark), span(0, 8, K::Strong),
        span(0, 2, K::Mark), span(6, 8, K::Mark)}},
      {"\xF0\x9F\x98\x80 *a*", {span(3, 6, K::Emphasis), span(3, 4, K::Mark), span(5, 6, K::Mark)}},
      {"> q", {span(0, 3, K::Quote), span(0, 2, K::Mark)}},
      {"  - [x] task", {span(2, 7, K::Mark)}},
      {"10) ten", {span(0, 3, K::Mark)}},
      {"[[Note]] [text](url)",
       {span(2, 6, K::Link), span(0, 2, K::Mark), span(6, 8, K::Mark), span(10, 14, K::Link),
        span(9, 10, K::Mark), span(14, 20, K::Mark)}},
      {"a #tag and #2024", {span(2, 6, K::Link)}},
      {"#Title", {span(0, 6, K::Link)}},
      // A carriage return ends no line here but is not part of one either.
      {"# a\r\nb", {span(0, 3, K::Heading, 1), span(0, 1, K::Mark)}},
      {"x\n\xC3\xA9 **b**", {span(4, 9, K::Strong), span(4, 6, K::Mark), span(7, 9, K::Mark)}},
      {"``", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_spans(c.text), c.spans) << c.text;
}

TEST(PagesPushSpan, Utf16OffsetsFromByteOffsets) {
  std::vector<Span> spans;
  // The two bytes of the accented letter are one UTF-16 unit, added to the base of 10: 10 to 11.
  // The emoji's four bytes make two units.
  push_span(spans, "\xC3\xA9x", 10, 0, 2, 1, 2);
  push_span(spans, "\xF0\x9F\x98\x80!", 0, 0, 4, 3, 0);
  // An empty range and a reversed one add nothing.
  push_span(spans, "abc", 0, 2, 2, 0, 0);
  push_span(spans, "abc", 0, 3, 1, 0, 0);
  EXPECT_EQ(spans, (std::vector<Span>{{10, 11, 1, 2}, {0, 2, 3, 0}}));
}

TEST(PagesLooksLikePage, LengthOrStructure) {
  // Nine lines are enough by themselves and eight are not; three list items are, two are not. A
  // heading needs another line with it.
  const std::pair<std::string, bool> cases[] = {
      {"1\n2\n3\n4\n5\n6\n7\n8\n9", true},
      {"1\n2\n3\n4\n5\n6\n7\n8", false},
      {"a\nb", false},
      {"- a\n- b\n- c", true},
      {"- a\n- b", false},
      {"# A\nb", true},
      {"# A", false},
      {"a\n```", true},
      {"a | b\n--- | ---", true},
      {std::string(601, 'x'), true},
      {std::string(600, 'x'), false},
      {"  \n\n", false},
  };
  for (const auto& [text, page] : cases) EXPECT_EQ(looks_like_page(text), page) << text;
}

// What a paste keeps as a page: long, or long enough and structured.
TEST(PagesReadsAsPage, LongOrLongAndStructured) {
  // The first text goes in front as given, so a heading adds one to the count: 16 lines after "#
  // A" make 17, which is enough, and 15 make 16, which is not.
  auto lines = [](int n, const std::string& first = "") {
    std::string out = first;
    for (int i = 0; i < n; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
  };
  std::string many_words;
  // 601 repeats pass; substr(5) below takes one "word " off, and 600 do not.
  for (int i = 0; i < 601; ++i) many_words += "word ";
  const std::pair<std::string, bool> cases[] = {
      {lines(129), true},         {lines(128), false},         {lines(9), false},
      {lines(16, "# A\n"), true}, {lines(15, "# A\n"), false}, {lines(16, "```\n"), true},
      {lines(20), false},         {many_words, true},          {many_words.substr(5), false},
  };
  for (const auto& [text, page] : cases) EXPECT_EQ(reads_as_page(text), page) << text.substr(0, 40);
}

}  // namespace pages_marks_test
}  // namespace core::pages
