/*
 * Covers how a page of Markdown becomes a card with a title, file name, summary and word count,
 * and the helpers for that kind of reading. read_note strips the markup and cuts to a limit,
 * split_front_matter separates the fenced header from the body, and trim_spaces cleans the ends of
 * a text. Lengths are counted in grapheme clusters, and an ellipsis counts towards the limit.
 */
#include "core/notes/read_note.h"

#include <gtest/gtest.h>

#include "core/text/unicode.h"

namespace core::notes {
namespace notes_page_card_test {

TEST(NotesPageCard, TitleFileNameSummaryAndCount) {
  struct Case {
    const char* text;
    const char* title;
    const char* file_name;
    const char* summary;
    const char* detail;
  };
  // The first heading gives the title wherever it stands, and its line is left out of the summary,
  // though its words count: "Trip" and "Day one" make 3. Fenced text is not counted, even when it
  // supplies the title. For the file name, characters such as "/", ":" and "?" give way to spaces,
  // and a title with nothing left, such as "...", falls back to "Page".
  const Case cases[] = {
      {"# Trip\nDay one", "Trip", "Trip.md", "Day one", "3 words"},
      {"", "Page", "Page.md", "", "0 words"},
      {"First para.\n\nSecond para.\n## The **Plan**\nrest", "The Plan", "The Plan.md",
       "First para.\nSecond para.\nrest", "7 words"},
      // Without a heading the first line that is not a fence counts, even one inside a fence.
      {"\n```\ncode\n```\nplain [link](x) start", "code", "code.md", "plain link start", "3 words"},
      {"#Title\nbody", "#Title", "Title.md", "body", "2 words"},
      {"# a/b: c?", "a/b: c?", "a b c.md", "", "3 words"},
      {"---\ntags: [x]\n---\n# Real\ntext", "Real", "Real.md", "text", "2 words"},
      {"# ...", "...", "Page.md", "", "0 words"},
      {"# one\n\n- [x] done\n> quoted", "one", "one.md", "done\nquoted", "3 words"},
  };
  for (const Case& c : cases) {
    PageCard card = page_card(c.text);
    EXPECT_EQ(card.title, c.title) << c.text;
    EXPECT_EQ(card.file_name, c.file_name) << c.text;
    EXPECT_EQ(card.summary, c.summary) << c.text;
    EXPECT_EQ(card.detail, c.detail) << c.text;
  }
}

TEST(NotesPageCard, LongTitlesAndSummariesAreCut) {
  std::string title(81, 'a');
  PageCard card = page_card("# " + title + "\n" + std::string(400, 'b'));
  // 81 letters are one over the limit of 80, so 79 stay and the ellipsis is the 80th. The summary
  // below works the same way with 360.
  EXPECT_EQ(card.title, std::string(79, 'a') + "\xE2\x80\xA6");
  EXPECT_EQ(card.file_name, std::string(60, 'a') + ".md");
  EXPECT_EQ(card.summary, std::string(359, 'b') + "\xE2\x80\xA6");
  // The cut to 60 leaves 58 letters, a space and a dot; both of those are then trimmed, so the
  // name does not end in them.
  EXPECT_EQ(page_card("# " + std::string(58, 'a') + " . b").file_name, std::string(58, 'a') + ".md");
  // Clusters, not bytes: a flag is one.
  std::string flags;
  // Each flag is two code points in eight bytes but a single cluster, so 81 flags are cut exactly
  // as 81 letters are.
  for (int i = 0; i < 81; ++i) flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  EXPECT_EQ(text::grapheme_count(page_card("# " + flags).title), 80u);
}

TEST(NotesReadNote, PlainWordsOfMarkdown) {
  struct Case {
    const char* text;
    std::optional<const char*> title;
    std::optional<size_t> limit;
    const char* words;
  };
  // A heading equal to the title goes only when it comes first. Embeds and images vanish, links
  // leave their alias or text, and underscores inside a word stay. With a limit of 4, "ab cdef" is
  // cut to "ab ", whose space is trimmed before the ellipsis, so the result is shorter than the
  // limit.
  const Case cases[] = {
      {"# Title\nbody", "title", std::nullopt, "body"},
      {"intro\n# Title\nbody", "Title", std::nullopt, "intro\nTitle\nbody"},
      {"![[embed]] ![pic](p.png) [[a|alias]] [[target]] [text](u)", std::nullopt, std::nullopt,
       "alias target text"},
      {"**bold** __under__ ==mark== ~~gone~~ `code` *it* _it_ snake_case", std::nullopt, std::nullopt,
       "bold under mark gone code it it snake_case"},
      {"> > - [ ] nested\n---\n\n```\nfenced\n```\nafter", std::nullopt, std::nullopt, "nested\nafter"},
      {"abcdef", std::nullopt, 4, "abc\xE2\x80\xA6"},
      {"ab cdef", std::nullopt, 4, "ab\xE2\x80\xA6"},
      {"abcd", std::nullopt, 4, "abcd"},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> title;
    if (c.title) title = *c.title;
    EXPECT_EQ(read_note(c.text, title, c.limit), c.words) << c.text;
  }
}

TEST(NotesSplitFrontMatter, FencesOfDashesOrDots) {
  auto split = split_front_matter("---\na: 1\nb: 2\n...\nbody\nmore");
  EXPECT_EQ(split.lines, (std::vector<std::string>{"a: 1", "b: 2"}));
  EXPECT_EQ(split.body, "body\nmore");
  EXPECT_EQ(split_front_matter("---\nno close").body, "---\nno close");
  EXPECT_TRUE(split_front_matter("---\nno close").lines.empty());
  // Spaces around a fence are allowed. The CR ends the closing fence and the LF then ends an empty
  // line, hence the break at the start of the body.
  EXPECT_EQ(split_front_matter(" --- \n---\r\nx").body, "\nx");
}

TEST(TextTrimSpaces, SpacesGoLineBreaksStay) {
  EXPECT_EQ(text::trim_spaces("\t\xC2\xA0 a b\xE3\x80\x80 "), "a b");
  EXPECT_EQ(text::trim_spaces("\n a \r"), "\n a \r");
  // U+2028 is a line separator, so it stays while the space before it goes.
  EXPECT_EQ(text::trim_spaces(" \xE2\x80\xA8"), "\xE2\x80\xA8");
  EXPECT_EQ(text::trim_spaces("   "), "");
}

}  // namespace notes_page_card_test
}  // namespace core::notes
