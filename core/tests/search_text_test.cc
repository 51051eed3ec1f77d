/*
 * Checks the search text rules with tables of input and expected output. Folding brings text to
 * lower case in composed form, splitting cuts it at whatever is neither a letter nor a number, and
 * the kind lookups turn exact, case-sensitive words into one kind or a list of kinds.
 */
#include "core/search/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core::search {
namespace search_text_test {

TEST(SearchText, FoldLowersEachCharacterAloneThenComposes) {
  struct Case {
    std::string text;
    std::string folded;
  };
  // Small i with a combining dot stays two characters because Unicode has no single character for
  // that pair, while e with a combining grave has one.
  const Case cases[] = {
      {"", ""},
      {"Crème BRÛLÉE", "crème brûlée"},
      // Decomposed input comes out composed.
      {"Cre\xCC\x80me", "crème"},
      {"\xEF\xAC\x81ne", "fine"},          // the fi ligature
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "ab"},  // full-width letters
      {"\xE2\x85\xAB", "xii"},             // Roman numeral twelve
      // A final capital sigma still folds to the medial small sigma.
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x83"},
      {"\xC4\xB0", "i\xCC\x87"},  // capital I with dot above
      {"Mixed, Punct. & Spaces ", "mixed, punct. & spaces "},
  };
  for (const Case& c : cases) EXPECT_EQ(fold(c.text), c.folded) << c.text;
}

TEST(SearchText, WordsAreRunsOfLettersAndNumbers) {
  struct Case {
    std::string text;
    std::vector<std::string_view> words;
  };
  // The signs ½ and ² count as numbers, so they stay in their word. The malformed byte stands in a
  // literal of its own because a hex escape takes in the hex digits that follow it: \xFFab would
  // be read as one escape.
  const Case cases[] = {
      {"crème brûlée", {"crème", "brûlée"}},
      {"e-mail", {"e", "mail"}},
      {"don't", {"don", "t"}},
      {"snake_case", {"snake", "case"}},
      {"x2 2017", {"x2", "2017"}},
      {"a+b", {"a", "b"}},
      {"ice-cream, 3\xC2\xBD cups\xC2\xB2", {"ice", "cream", "3\xC2\xBD", "cups\xC2\xB2"}},
      {"  ,, ", {}},
      {"\xFF"
       "ab",
       {"ab"}},  // a malformed byte separates
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.text), c.words) << c.text;
}

TEST(SearchText, KindWordsAndQueryKinds) {
  EXPECT_EQ(kind_of("quote"), Kind::Quote);
  EXPECT_EQ(kind_of("page"), Kind::Page);
  EXPECT_EQ(kind_of("Quote"), std::nullopt);
  EXPECT_EQ(kind_word(Kind::Handwriting), "handwriting");

  using enum Kind;
  struct Case {
    std::string_view word;
    std::optional<std::vector<Kind>> kinds;
  };
  // As a query, "page" means Link, although kind_of reads the same word as Kind::Page. The lists
  // are compared as vectors, so their order counts too.
  const Case cases[] = {
      {"source", std::vector{Paper, Link, Video, Post, Repo, Pdf, Quote}},
      {"page", std::vector{Link}},
      {"handwriting", std::vector{Handwriting}},
      {"sticky", std::vector{Note}},
      {"pages", std::nullopt},
      {"Quote", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(query_kinds(c.word), c.kinds) << c.word;
}

}  // namespace search_text_test
}  // namespace core::search
