/*
 * Runs the note readers over Markdown strings and compares what they give back. note_parts splits
 * a note into its tags and a body, is_generated looks for one marker line in the front matter, and
 * plain_text flattens Markdown to words up to a limit. The three tests share no state.
 */
#include "core/notes/note_parts.h"

#include <gtest/gtest.h>

namespace core::notes {
namespace notes_note_parts_test {

TEST(NotesNoteParts, Tags) {
  struct Case {
    std::string text;
    std::vector<std::string> tags;
  };
  // Tags come from front matter first, then from the body. Digits alone make no tag, but 2024/05
  // does. Repeats are dropped without regard to case and the first spelling stays, so "#Idea" then
  // "#idea" gives Idea. A list ends at the next key, which is why "three" is not taken.
  const Case cases[] = {
      {"---\ntags: [project, \"draft\"]\n---\nText about #idea and #2024", {"project", "draft", "idea"}},
      {"---\nTags:\n  - one\n- #two\nnext: x\n- three\n---\n", {"one", "two"}},
      {"---\ntag: a, b c\n---\n", {"a", "b", "c"}},
      {"---\ntags : x\n---\n", {}},
      {"---\ntags:\n- #Idea\n---\n#idea", {"Idea"}},
      {"# Heading (#topic) a,#second word#not\n#2024/05 #\xD9\xA3\xD9\xA4 #_x",
       {"topic", "second", "2024/05", "_x"}},
      {"```\n#code\n```\n#after", {"after"}},
      {"tags: [x]\n#body", {"body"}},
      {"---\ntags: [x]\nno close\n#body", {"body"}},
      {"---\ntags: ['it''s', \"#q\"]\n---", {"it''s", "q"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(note_parts(c.text).tags, c.tags) << c.text;
  // CR and LF each end a line, so a CRLF leaves an empty line in the body. The tag also stays in
  // the text.
  ReadNote note = note_parts("---\ntags: [a]\n---\nText about #idea\r\nnext");
  EXPECT_EQ(note.body, "Text about #idea\n\nnext");
  EXPECT_EQ(note_parts(""), ReadNote{});
  // An opening fence that is never closed is no front matter, so it stays in the body.
  EXPECT_EQ(note_parts("---\nx\n").body, "---\nx\n");
}

TEST(NotesNoteParts, IsGenerated) {
  EXPECT_TRUE(is_generated("---\n  vovadavare: generated \t\n---\n"));
  EXPECT_TRUE(is_generated("---\r\nvovadavare: generated\r\n---"));
  EXPECT_FALSE(is_generated("---\ntitle: x\n---\nvovadavare: generated"));
  // Three dots close the front matter too, so the marker after them is body text.
  EXPECT_FALSE(is_generated("---\ntitle: x\n...\nvovadavare: generated\n---"));
  EXPECT_FALSE(is_generated("x\n---\nvovadavare: generated"));
  EXPECT_FALSE(is_generated("---\nvovadavare: deleted\n---"));
  EXPECT_FALSE(is_generated(""));
}

TEST(NotesNoteParts, PlainText) {
  // The title matches without regard to case, and its heading is dropped only when it is the first
  // line.
  EXPECT_EQ(plain_text("# My Plan\n- [x] Call [[Bob|Robert]]\n**Bold** and `code`", "my plan", 360),
            "Call Robert\nBold and code");
  EXPECT_EQ(plain_text("Intro\n# My Plan", "my plan", 360), "Intro\nMy Plan");
  EXPECT_EQ(plain_text("# My Plan", std::nullopt, 360), "My Plan");
  EXPECT_EQ(plain_text("one two three", std::nullopt, 5), "one two three");
  // The limit counts words and the spaces between them, and the ellipsis takes one place. Four
  // words make seven segments, over 5, so four are kept and the trailing space goes.
  EXPECT_EQ(plain_text("one two three four", std::nullopt, 5), "one two\xE2\x80\xA6");
  EXPECT_EQ(plain_text("one", std::nullopt, 0), "\xE2\x80\xA6");
  EXPECT_EQ(plain_text("", std::nullopt, 0), "");
  // Reading stops once a line's segments and its break reach the limit: later lines are never
  // looked at, so nothing is cut.
  EXPECT_EQ(plain_text("a\nb", std::nullopt, 2), "a");
  EXPECT_EQ(plain_text("one two\nthree\nfour", std::nullopt, 4), "one two");
  // The first line and its break take 4 of 6, so the second line is still read and the cut falls
  // after "three".
  EXPECT_EQ(plain_text("one two\nthree four five", std::nullopt, 6), "one two\nthree\xE2\x80\xA6");
  EXPECT_EQ(
      plain_text("---\n```\n#x\n```\n> ![[p.png]] ![a](b.png) [l](u) ~~s~~ ==h== _e_ *f*", std::nullopt, 360),
      "l s h e f");
}

}  // namespace notes_note_parts_test
}  // namespace core::notes
