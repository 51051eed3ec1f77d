#include "core/text/patterns.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace core {
namespace text_patterns_test {

struct Found {
  const text::Regex* pattern;
  const char* subject;
  bool matches;
  const char* whole = nullptr;  // the match, when it matters
  int group = 0;
  const char* group_text = nullptr;
};

TEST(TextPatterns, EdgeCasesOfEachSet) {
  using namespace formatting;
  auto line = line_patterns();
  auto in = inline_patterns();
  auto hints = pages::markdown_hints();
  auto spans = pages::span_patterns();
  auto blocks = markdown::block_patterns();
  const Found cases[] = {
      // Maths needs a dollar sign on each side with no blank inside and no digit after.
      {&in[kMaths], "costs $5 and $6", false},
      {&in[kMaths], "\\$x$", false},
      {&in[kMaths], "$$x$$", false},
      {&in[kMaths], "so $x^2$ holds", true, "$x^2$", 1, "x^2"},
      {&markdown::inline_patterns()[0], "$5 and $6", false},
      // Web addresses leave trailing punctuation out.
      {&in[kWebAddress], "see https://example.org/a.", true, "https://example.org/a"},
      {&in[kWebAddress], "(https://x.org/b)", true, "https://x.org/b"},
      {&in[kItalic], "snake_case_name", false},
      {&in[kItalic], "an _odd_ word", true, "_odd_", 2, "odd"},
      {&in[kBold], "a **b** c", true, "**b**", 1, "b"},
      {&in[kBold], "a **b*** c", true, "**b***", 1, "b*"},  // never closed before a third *
      {&in[kWikiLink], "[[Note#Part|shown]]", true, nullptr, 2, "shown"},
      {&line[kTask], "- [x] done", true, nullptr, 2, "x"},
      {&line[kTask], "-[x] done", false},
      {&line[kBullet], "-[x] done", false},
      {&line[kNumbered], "10) item", true, nullptr, 2, "10"},
      {&line[kNumbered], "3. item", true, nullptr, 3, "item"},
      {&line[kNumbered], "1234567890. item", false},
      {&line[kHeading], "## Title  ", true, nullptr, 2, "Title"},
      {&line[kHeading], "#tag", false},
      {&blocks[0], "# Title ##", true, nullptr, 2, "Title"},
      {&blocks[0], "#tag", false},
      {&blocks[2], "#tag", false},
      {&spans[pages::kHeadingLine], "#tag", false},
      {&hints[pages::kHeadingHint], "#tag", false},
      {&notes::tag_pattern(), "#2024", true, nullptr, 1, "2024"},
      {&spans[pages::kTag], "#2024", false},
      {&markdown::inline_patterns()[6], "#2024", false},
      {&hints[pages::kTableHint], "| a | b |", false},
      {&hints[pages::kTableHint], "|---|:---:|", true},
      {&hints[pages::kTableHint], "--- | ---", true},
      {&hints[pages::kTableHint], "---", false},
      // Tags of the note reader.
      {&notes::tag_pattern(), "#project starts", true, nullptr, 1, "project"},
      {&notes::tag_pattern(), "(#idea)", true, nullptr, 1, "idea"},
      {&notes::tag_pattern(), "a,#b", true, nullptr, 1, "b"},
      {&notes::tag_pattern(), "a#b", false},
      {&notes::tag_pattern(), "#", false},
      {&notes::tag_pattern(), "#!x", false},
      {&notes::tag_pattern(), "#area/sub-topic_2", true, nullptr, 1, "area/sub-topic_2"},
      // Block marks at the start of a line.
      {&notes::line_prefix(), "## Title", true, "## "},
      {&notes::line_prefix(), "- [x] done", true, "- [x] "},
      {&notes::line_prefix(), "1) one", true, "1) "},
      {&notes::line_prefix(), "> > quoted", true, "> > "},
      {&notes::line_prefix(), "- > quote in a list", true, "- > "},
      {&notes::line_prefix(), "#Title", false},
      {&notes::line_prefix(), "####### x", false},
      // Links of notes and canvases.
      {&links::link_patterns()[1], "[a]( <b c.md#h> )", true, nullptr, 1, "b c.md"},
      {&links::link_patterns()[2], R"({"file" : "a \"b\".md"})", true, nullptr, 1, R"(a \"b\".md)"},
      {&markdown::inline_patterns()[14],
       "x\xEE\x80\x80"
       "12\xEE\x80\x81y",
       true, nullptr, 1, "12"},
      // Unicode classes: a letter of any script is a letter, and dot stops at a line feed.
      {&in[kItalic], "\xC3\xA9_x_", false},
      {&line[kQuote], "> a\nb", false},
  };
  for (const Found& c : cases) {
    auto m = c.pattern->search(c.subject);
    ASSERT_EQ(m.has_value(), c.matches) << c.subject;
    if (!m) continue;
    if (c.whole) {
      EXPECT_EQ(m->group(c.subject, 0), c.whole) << c.subject;
    }
    if (c.group_text) {
      EXPECT_EQ(m->group(c.subject, c.group), c.group_text) << c.subject;
    }
  }
}

namespace text_patterns_test {

// Where a set of patterns first matches from a place, and the last group that took part (the
// text a span holds).
struct Place {
  size_t start = 0;
  size_t end = 0;
  std::pair<size_t, size_t> inner;
  bool operator==(const Place&) const = default;
};

std::optional<Place> first_of(const std::vector<const text::Regex*>& set, std::string_view subject,
                              size_t from) {
  std::optional<Place> best;
  for (const text::Regex* pattern : set) {
    auto m = pattern->search(subject, from);
    if (!m || (best && best->start <= m->start)) continue;
    int last = m->count - 1;
    while (last > 0 && !m->has(last)) --last;
    best = Place{m->start, m->end, m->groups[last]};
  }
  return best;
}

// Every group of the first match from a place.
std::optional<std::vector<std::pair<size_t, size_t>>> groups_of(const text::Regex& pattern,
                                                                std::string_view subject, size_t from) {
  auto m = pattern.search(subject, from);
  if (!m) return std::nullopt;
  return std::vector<std::pair<size_t, size_t>>(m->groups.begin(), m->groups.begin() + m->count);
}

// `check(subject, from)` for every place of many short random subjects made of `pieces`, until
// one fails.
template <class Check>
void from_every_place(std::span<const std::string_view> pieces, int subjects, Check check) {
  uint64_t state = 7;
  const auto next = [&](uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  for (int i = 0; i < subjects; ++i) {
    std::string subject;
    for (uint64_t n = 1 + next(12); n > 0; --n) subject += pieces[next(pieces.size())];
    for (size_t from = 0; from <= subject.size(); ++from) {
      check(subject, from);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace text_patterns_test

// An emphasis opener with no closer makes the search skip the rest of its line, and patterns with
// two kinds of opener were split in two: from every place of many short lines of marks, they find
// exactly what the lazy patterns they replace found.
TEST(TextPatterns, EmphasisFindsWhatLazyPatternsFound) {
  using text_patterns_test::first_of;
  auto in = formatting::inline_patterns();
  auto spans = pages::span_patterns();
  auto notes = markdown::inline_patterns();
  const text::Regex bold(
      R"re(\*\*(?=\S)(.+?)(?<=\S)\*\*(?!\*)|(?<![\p{L}\p{N}_])__(?=\S)(.+?)(?<=\S)__(?![\p{L}\p{N}]))re");
  const text::Regex struck(R"re(~~(?=\S)(.+?)(?<=\S)~~)re");
  const text::Regex highlighted(R"re(==(?=\S)(.+?)(?<=\S)==)re");
  const text::Regex strong(R"re((\*\*|__)(?=\S)(.+?)(?<=\S)\1)re");
  const text::Regex note_bold(R"re(\*\*(?=\S)(.+?)\*\*)re");
  const text::Regex note_underscores(R"re((^|[^\p{L}\p{N}_])__(?=\S)(.+?)__(?![\p{L}\p{N}]))re");
  const text::Regex note_struck(R"re(~~(?=\S)(.+?)~~)re");
  const text::Regex note_highlight(R"re(==(?=\S)(.+?)==)re");
  const text::Regex note_comment(R"re(%%.*?%%)re");
  const std::pair<const text::Regex*, std::vector<const text::Regex*>> pairs[] = {
      {&bold, {&in[formatting::kBold], &in[formatting::kBoldUnderscores]}},
      {&struck, {&in[formatting::kStruck]}},
      {&highlighted, {&in[formatting::kHighlighted]}},
      {&strong, {&spans[pages::kStrong], &spans[pages::kStrongUnderscores]}},
      {&note_bold, {&notes[7]}},
      {&note_underscores, {&notes[8]}},
      {&note_struck, {&notes[11]}},
      {&note_highlight, {&notes[12]}},
      {&note_comment, {&notes[13]}},
  };
  // Marks, blanks, letters, line feeds, a two-byte letter and a byte that is not UTF-8.
  const std::string_view pieces[] = {
      "*", "**", "_", "__", "~~", "==", "%%", " ", "a", "\n", "\xC3\xA9", "\xFF"};
  text_patterns_test::from_every_place(pieces, 4000, [&](const std::string& subject, size_t from) {
    for (const auto& [before, now] : pairs) {
      EXPECT_EQ(first_of({before}, subject, from), first_of(now, subject, from))
          << subject << " from " << from;
    }
  });
}

// Link patterns skip the run an opener failed on, and heading patterns take blank runs whole: from
// every place of many short subjects they find what the patterns that backtracked found, groups
// and all.
TEST(TextPatterns, LinksAndHeadingsFindWhatBacktrackingPatternsFound) {
  using text_patterns_test::groups_of;
  const auto in = formatting::inline_patterns();
  const auto spans = pages::span_patterns();
  const auto plain = notes::plain_patterns();
  const auto notes = markdown::inline_patterns();
  const auto blocks = markdown::block_patterns();
  const std::pair<const char*, const text::Regex*> links[] = {
      {R"re(\[\[([^\]|#^]+)(?:[#^][^\]|]*)?(?:\|([^\]]*))?\]\])re", &in[formatting::kWikiLink]},
      {R"re(\[([^\]]+)\]\(([^)\s]+)\))re", &in[formatting::kLink]},
      {R"re((\[)([^\]]+)(\]\([^)]*\)))re", &spans[pages::kLinkSpan]},
      {R"re((\[\[)([^\]]+)(\]\]))re", &spans[pages::kWikiSpan]},
      {R"re(!\[\[[^\]]*\]\])re", &plain[0]},
      {R"re(!\[[^\]]*\]\([^)]*\))re", &plain[1]},
      {R"re(\[\[([^\]|]*)\|([^\]]*)\]\])re", &plain[2]},
      {R"re(\[\[([^\]]*)\]\])re", &plain[3]},
      {R"re(\[([^\]]*)\]\([^)]*\))re", &plain[4]},
      {R"re(!\[\[([^\]|]+?)(?:\|([^\]]*))?\]\])re", &notes[1]},
      {R"re(!\[([^\]]*)\]\(([^)\s]+)(?:\s+"[^"]*")?\))re", &notes[2]},
      {R"re(\[\[([^\]|#^]*)((?:[#^][^\]|]*)?)(?:\|([^\]]*))?\]\])re", &notes[3]},
      {R"re(\[([^\]]+)\]\(([^)\s]+)(?:\s+"[^"]*")?\))re", &notes[4]},
  };
  const std::pair<const char*, const text::Regex*> headings[] = {
      {R"re(^(#{1,6})[ \t]+(.*?)[ \t]*$)re", &formatting::line_patterns()[formatting::kHeading]},
      {R"re(^(#{1,6})\s+(.*?)(?:\s+#+)?\s*$)re", &blocks[0]},
  };
  const auto compare = [](std::span<const std::pair<const char*, const text::Regex*>> pairs,
                          std::span<const std::string_view> pieces) {
    std::vector<text::Regex> before;
    for (const auto& pair : pairs) before.emplace_back(pair.first);
    text_patterns_test::from_every_place(pieces, 3000, [&](const std::string& subject, size_t from) {
      for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(groups_of(before[i], subject, from), groups_of(*pairs[i].second, subject, from))
            << pairs[i].first << " in " << subject << " from " << from;
      }
    });
  };
  const std::string_view link_pieces[] = {"[", "[[", "]", "]]", "(",  ")",  "|",        "#",
                                          "^", "!",  " ", "a",  "\"", "\n", "\xC3\xA9", "\xFF"};
  compare(links, link_pieces);
  // Long lines: a heading of many words reads as before, and a link after a long run of openers
  // that fail is found.
  std::string words = "# ";
  while (words.size() < 100'000) words += "word  ";
  words += "## ";
  for (const auto& pair : headings) {
    EXPECT_EQ(groups_of(text::Regex(pair.first), words, 0), groups_of(*pair.second, words, 0)) << pair.first;
  }
  for (std::string_view run : {"[[", "[a](", "![", "![[", "[[a|", "[a](b]"}) {
    std::string subject;
    while (subject.size() < 200'000) subject += run;
    const size_t end = subject.size();
    subject += "] [[Note]] [x](y)";
    const auto start_in = [&](const text::Regex& pattern) {
      auto m = pattern.search(subject);
      return m ? m->start : text::Match::kUnset;
    };
    EXPECT_EQ(start_in(in[formatting::kWikiLink]), end + 2) << run;
    EXPECT_EQ(start_in(in[formatting::kLink]), end + 11) << run;
    EXPECT_EQ(start_in(notes[3]), end + 2) << run;
    EXPECT_EQ(start_in(notes[4]), end + 11) << run;
    EXPECT_EQ(start_in(spans[pages::kWikiSpan]), end + 2) << run;
    EXPECT_EQ(start_in(plain[3]), end + 2) << run;
  }
  const std::string_view heading_pieces[] = {"#", "##", " ", "  ", "\t", "a", "\n", "\r", "\xC2\xA0", "\xFF"};
  compare(headings, heading_pieces);
}

TEST(TextPatterns, RunawaySearchesCountAsNoMatch) {
  // Nested quantifiers over a long run backtrack for ages unless the limits stop them.
  text::Regex runaway("^(a+)+$");
  std::string subject(40, 'a');
  subject += 'b';
  EXPECT_FALSE(runaway.search(subject));
  // Malformed UTF-8 is searched in its valid stretches rather than refused.
  EXPECT_TRUE(formatting::inline_patterns()[formatting::kCode].search("\xFF `x` \xC3"));
}

TEST(TextPatterns, OneSetForEveryThread) {
  std::vector<const text::Regex*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      seen[i] = formatting::inline_patterns().data();
      EXPECT_TRUE(seen[i][formatting::kBold].search("x **y** z"));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto* set : seen) EXPECT_EQ(set, seen.front());
}

}  // namespace text_patterns_test
}  // namespace core
