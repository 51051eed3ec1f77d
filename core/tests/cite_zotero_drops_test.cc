/*
 * Drives the helpers that read a drag's text and custom data, pick search words and fold text for
 * matching. The drag tests build their payloads with utf16_bytes, so when its own test fails
 * theirs mean little. The tests call the functions on literals and share no state.
 */
#include "core/cite/zotero_drops.h"

#include <gtest/gtest.h>

namespace core::cite::zotero {
namespace cite_zotero_drops_test {

TEST(ZoteroDrops, Utf16Bytes) {
  // The lengths are spelled out because the expected bytes hold NULs, where a string built from
  // the bare literal would stop.
  EXPECT_EQ(utf16_bytes("a\xC3\xA9", true), std::string("\0a\0\xE9", 4));
  EXPECT_EQ(utf16_bytes("a\xC3\xA9", false), std::string("a\0\xE9\0", 4));
  // U+1F600 as a surrogate pair.
  EXPECT_EQ(utf16_bytes("\xF0\x9F\x98\x80", true), std::string("\xD8\x3D\xDE\x00", 4));
  // Only the bytes within each unit swap; the high surrogate still comes first.
  EXPECT_EQ(utf16_bytes("\xF0\x9F\x98\x80", false), std::string("\x3D\xD8\x00\xDE", 4));
}

TEST(ZoteroDrops, DraggedCount) {
  const std::string le = utf16_bytes("zotero/item 12,34,56", false);
  struct Case {
    std::string custom;
    // No value, and not 0, when no number follows the marker.
    std::optional<uint32_t> count;
  };
  const Case cases[] = {
      {le, 3u},
      {utf16_bytes("x zotero/item ,,12,,34", true), 2u},
      {utf16_bytes("zotero/item:\xD9\xA1\xD9\xA2", true), 1u},  // Arabic-Indic digits
      {le + "\x01", 3u},                                        // an odd last byte is ignored
      {utf16_bytes("zotero/item none", false), std::nullopt},
      {utf16_bytes("zotero/item ,,,", false), std::nullopt},
      {"zotero/item 12", std::nullopt},  // UTF-8 is not read for the count
      {"", std::nullopt},
      {std::string("\xD8\x00", 2) + utf16_bytes("zotero/item 5", true), 1u},  // a lone surrogate first
  };
  for (const Case& c : cases) EXPECT_EQ(dragged_count(c.custom), c.count) << c.custom;
}

TEST(ZoteroDrops, DraggedCitation) {
  const std::string be = utf16_bytes("zotero/item", true);
  // U+0001 encodes as 01 00 here, so cutting one byte leaves the marker's little-endian bytes
  // starting at offset 1.
  const std::string le = utf16_bytes("\x01zotero/item", false).substr(1);  // at an odd offset
  using O = std::optional<std::string_view>;
  EXPECT_EQ(dragged_citation(" Smith 2020 \n", O(), O(be), false), "Smith 2020");
  EXPECT_EQ(dragged_citation("Smith", O(), O(le), false), "Smith");
  EXPECT_EQ(dragged_citation("Smith", O(), O("xx zotero/item yy"), false), "Smith");
  // The same markup is refused with false and taken with true, while the marker in the custom data
  // is enough with false.
  EXPECT_EQ(dragged_citation("Smith", O("<div class=\"csl-bib-body\">"), O(), false), std::nullopt);
  EXPECT_EQ(dragged_citation("Smith", O("<div class=\"csl-bib-body\">"), O(), true), "Smith");
  EXPECT_EQ(dragged_citation("Smith", O("<div class=\"csl-entry\">"), O("other"), true), "Smith");
  EXPECT_EQ(dragged_citation("Smith", O("<p>"), O("other"), true), std::nullopt);
  EXPECT_EQ(dragged_citation(" \t\n", O("csl-entry"), O(be), true), std::nullopt);
  EXPECT_EQ(dragged_citation(O(), O("csl-entry"), O(be), true), std::nullopt);
}

TEST(ZoteroDrops, Words) {
  using W = std::vector<std::string>;
  // Five is the most words taken from one line and 40 the most in all. Short words such as "Deep"
  // go, and so does "Journal" despite its length.
  EXPECT_EQ(words("Smith, J. (2020). Deep learning for protein folding. Journal of Things, 12(3).", 5, 40),
            (W{"Smith", "learning", "protein", "folding", "Things"}));
  EXPECT_EQ(words("Reasoning about Graphs\nREASONING about graphs again", 5, 40),
            (W{"Reasoning", "about", "Graphs", "again"}));
  // Length is in letters, not bytes: "wörds" has five and stays, while "café" fills five bytes but
  // has four letters and goes.
  EXPECT_EQ(words("Ünïcode wörds\u2028naïve café l'apostrophe", 5, 40),
            (W{"Ünïcode", "wörds", "naïve", "apostrophe"}));
  EXPECT_EQ(words("Available https press edition Accessed", 5, 40), W{});
  std::string twelve;
  for (int line = 0; line < 12; ++line) {
    for (int w = 0; w < 5; ++w) twelve += std::string("word") + char('a' + line) + char('a' + w) + " ";
    twelve += "\n";
  }
  const W got = words(twelve, 5, 40);
  ASSERT_EQ(got.size(), 40u);
  EXPECT_EQ(got.front(), "wordaa");
  // Sixty distinct words are offered; the fortieth is the fifth on the eighth line, hence "h" and
  // "e".
  EXPECT_EQ(got.back(), "wordhe");
  EXPECT_EQ(words("alpha bravo charlie delta", 2, 40), (W{"alpha", "bravo"}));
}

TEST(ZoteroDrops, PlainKeepsLettersAndDigits) {
  // Compatibility forms are taken apart before the filter, so "½" turns into 1, a fraction slash
  // and 2, and leaves "12".
  const std::pair<const char*, const char*> cases[] = {
      {"Deep Learning, 2nd ed.", "deeplearning2nded"},
      {"Ｆｕｌｌ width ①", "fullwidth1"},
      {"Straße — Čapek’s", "straßečapeks"},
      {"x² + ½", "x212"},
      {"", ""},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(plain(text), key) << text;
  // Matches don't overlap: "aa" counts at 0 and 2, not at 1.
  EXPECT_EQ(occurrences("aaaa", "aa"), 2u);
  EXPECT_EQ(occurrences("abc", ""), 0u);
}

}  // namespace cite_zotero_drops_test
}  // namespace core::cite::zotero
