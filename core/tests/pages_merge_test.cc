/*
 * Merges two edited versions of a text with their common base, line by line, and compares the
 * outcome with a fixed text. Changes from both sides are kept, and where both add at the same
 * place mine comes before theirs. Beyond a size limit the lines are not matched and both versions
 * are kept whole.
 */
#include "core/pages/merge.h"

#include <gtest/gtest.h>

#include <string>

namespace core::pages {
namespace pages_merge_test {

TEST(PagesMergeTexts, ThreeWayByLines) {
  struct Case {
    const char *base, *mine, *theirs, *merged;
  };
  // The same line added by both sides appears once, and lines deleted by either side are gone: "b
  // c" and "a b" from "a b c" leave "b". A missing final line break is supplied when more text
  // follows, as with "x" and "y".
  const Case cases[] = {
      {"a\nb\nc\n", "a\nB\nc\n", "a\nb\nC\n", "a\nB\nC\n"},
      {"a\n", "a\nx\n", "a\ny\n", "a\nx\ny\n"},
      {"a\n", "a\nx\n", "a\nx\n", "a\nx\n"},
      {"a\nb", "a\nb", "a\nb\nc", "a\nb\nc"},
      {"a\nb\n", "x", "y\n", "x\ny\n"},
      {"", "x\n", "y\n", "x\ny\n"},
      {"a\nb\nc\n", "a\nc\n", "a\nb\nc\nd\n", "a\nc\nd\n"},
      {"a\nb\nc\n", "b\nc\n", "a\nb\n", "b\n"},
      {"a\nb", "a\nb\n", "a\nb", "a\nb\n"},
      // No line is common to all three, but each side changed other lines in place.
      {"a\r\nb\r\n", "a\r\nB\r\n", "A\r\nb\r\n", "A\r\nB\r\n"},
      {"a\nb\n", "X\nY\n", "a\nZ\n", "X\nY\nZ\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_texts(c.base, c.mine, c.theirs), c.merged) << c.base << "|" << c.mine << "|" << c.theirs;
  }
}

std::string lines(int count, const std::string& tag) {
  std::string text;
  for (int i = 0; i < count; ++i) text += tag + std::to_string(i) + "\n";
  return text;
}

TEST(PagesMergeTexts, TooManyCellsKeepsBothWhole) {
  // 2001 base lines against 2000 of theirs make 4,002,000 cells, just over the limit.
  std::string base = lines(2001, "b");
  std::string mine = lines(2000, "m") + "  \n";
  std::string theirs = lines(2000, "t");
  std::string kept = lines(2000, "m");
  // Mine loses its blank end, the spaces and the last break, before an empty line joins it to
  // theirs.
  kept.pop_back();
  EXPECT_EQ(merge_texts(base, mine, theirs), kept + "\n\n" + theirs);

  // At exactly 4,000,000 cells the lines are matched: a change on each side lands in one text.
  base = lines(2000, "b");
  mine = base, theirs = base;
  // Both replacements are as long as what they replace, so the size check at the end shows that no
  // line was lost or doubled.
  mine.replace(0, 3, "M0\n");
  theirs.replace(theirs.size() - 6, 6, "T1999\n");
  std::string merged = merge_texts(base, mine, theirs);
  EXPECT_TRUE(merged.starts_with("M0\nb1\n"));
  EXPECT_TRUE(merged.ends_with("b1998\nT1999\n"));
  EXPECT_EQ(merged.size(), base.size());
}

}  // namespace pages_merge_test
}  // namespace core::pages
