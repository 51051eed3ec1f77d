// BibTeX macros that expand without bound: the entry fails with its reason, and reading goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/bibtex_read.h"

namespace core::cite::bibtex_read {
namespace cite_bibtex_limits_test {

// "@string{sN = sN-1 # sN-1}" for N from 1 to `lines`, s0 being 26 letters.
std::string doubling(int lines) {
  std::string text = "@string{s0 = {abcdefghijklmnopqrstuvwxyz}}\n";
  for (int i = 1; i <= lines; ++i) {
    const std::string n = std::to_string(i), before = std::to_string(i - 1);
    text += "@string{s" + n + " = s" + before + " # s" + before + "}\n";
  }
  return text;
}

TEST(CiteBibtexLimits, DoublingMacrosFailTheirEntries) {
  // s16 is 1.7 MB: it fails, and so does every entry that uses it or a macro built on it.
  const std::string text = doubling(30) +
                           "@misc{early, title = s15}\n"
                           "@misc{late, title = s16, note = {n}}\n"
                           "@misc{later, title = s30}\n"
                           "@misc{plain, title = {T}}\n";
  EXPECT_LT(text.size(), 1000u);
  std::vector<std::string> failures;
  const auto read = entries(text, &failures);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].key, "early");
  EXPECT_EQ(read[0].raw("title")->size(), 26u << 15);
  EXPECT_EQ(read[1], (BibEntry{"misc", "plain", {{"title", "T"}}}));
  const std::vector<std::string> expected = {
      "@string: the field \"s16\" expands to more than 1 MiB",
      "@string: the macro \"s16\" expands to more than 1 MiB",
      "@misc{late}: the macro \"s16\" expands to more than 1 MiB",
      "@misc{later}: the macro \"s30\" expands to more than 1 MiB",
  };
  ASSERT_EQ(failures.size(), 17u);  // s16, then s17 to s30 each for the one before, then two entries
  EXPECT_EQ(failures[0], expected[0]);
  EXPECT_EQ(failures[1], expected[1]);
  EXPECT_EQ(failures[failures.size() - 2], expected[2]);
  EXPECT_EQ(failures.back(), expected[3]);
  // Without a place for failures the entries are the same.
  EXPECT_EQ(entries(text), read);
  EXPECT_EQ(references(text).size(), 2u);
}

TEST(CiteBibtexLimits, WholeFileExpansionIsCapped) {
  // An 832 KB macro used again and again: the entries past 16 MiB of expansion fail.
  std::string text = doubling(15);
  for (int i = 0; i < 25; ++i) text += "@misc{k" + std::to_string(i) + ", title = s15}\n";
  text += "@misc{plain, title = {T}}\n";
  std::vector<std::string> failures;
  const auto read = entries(text, &failures);
  // Building s15 took 1.7 MB of the 16 MiB, and each use takes 832 KB more: 17 uses fit.
  ASSERT_EQ(read.size(), 18u);
  EXPECT_EQ(read[16].key, "k16");
  EXPECT_EQ(read.back().key, "plain");
  ASSERT_EQ(failures.size(), 8u);
  EXPECT_EQ(failures[0], "@misc{k17}: the file's macros expand to more than 16 MiB");
  // A macro defined again after it failed is usable again.
  const auto again = entries(doubling(16) + "@string{s16 = {x}}\n@misc{k, title = s16}\n");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(*again[0].raw("title"), "x");
}

TEST(CiteBibtexLimits, RepeatedFieldsKeepTheirLastValue) {
  std::string text = "@misc{k";
  for (int i = 0; i < 2000; ++i) text += ", f" + std::to_string(i % 500) + " = {" + std::to_string(i) + "}";
  text += "}";
  const auto read = entries(text);
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].fields.size(), 500u);
  EXPECT_EQ(read[0].fields.front(), (std::pair<std::string, std::string>{"f0", "1500"}));
  EXPECT_EQ(read[0].fields.back(), (std::pair<std::string, std::string>{"f499", "1999"}));
}

}  // namespace cite_bibtex_limits_test
}  // namespace core::cite::bibtex_read
