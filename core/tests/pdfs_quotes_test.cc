/*
 * Checks how a quote is located in a page's text, how the plain search behind it treats start
 * positions and odd needles, and which cards of a sheet count as taken from one PDF. The quote and
 * search checks are direct comparisons with no shared state. The sheet check builds its nodes with
 * two small helpers and then compares whole records in node order.
 */
#include "core/pdfs/quotes.h"

#include <gtest/gtest.h>

namespace core::pdfs {
namespace pdfs_quotes_test {

TEST(PdfsFindQuote, FoundDespiteSpacingCaseHyphensAndLigatures) {
  struct Case {
    const char* page;
    const char* quote;
    std::optional<TextSpan> span;
  };
  const char* long_page =
      "Intro. The quick brown fox jumps over the lazy dog while the cat sleeps soundly by the fire. End.";
  // Spans are half-open and count UTF-16 units of the page as given, not of its folded text. The
  // emoji takes two units, so "ok" after it and a space is 3 to 5, while the ligature is one unit,
  // so the five letters of "final" span just 4 to 8.
  const Case cases[] = {
      {"Some exam-\nple text here", "example text", TextSpan{5, 19}},
      {"A   Quick\n\nBrown fox", "quick brown", TextSpan{4, 16}},
      {"the \xEF\xAC\x81nal word", "final", TextSpan{4, 8}},
      {"soft\xC2\xAD"
       "hyphen",
       "softhyphen", TextSpan{0, 11}},
      {"\xF0\x9F\x98\x80 ok", "ok", TextSpan{3, 5}},
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "ab", TextSpan{0, 2}},  // full-width letters
      {"nothing like it", "   \n", std::nullopt},
      {"short page", "shorter page", std::nullopt},
      // Head and tail found, middle changed: the span runs from head to tail.
      {long_page, "The quick brown fox jumps over a sleepy dog while the cat sleeps soundly by the fire.",
       TextSpan{7, 92}},
      // The tail is looked for from the head's place on.
      {"X jumps over the edge by the fire. The quick brown fox jumps over",
       "The quick brown fox jumps over the edge by the fire.", std::nullopt},
      // Precomposed and combining forms differ.
      {"caf\xC3\xA9", "cafe\xCC\x81", std::nullopt},
      {"\xCE\xA3", "\xCF\x83", TextSpan{0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_quote(c.page, c.quote), c.span) << c.page << " | " << c.quote;
}

TEST(PdfsFindFrom, EmptyOrLongerNeedlesFindNothing) {
  std::u32string hay = U"abcabc";
  EXPECT_EQ(find_from(hay, U"bc", 0), 1u);
  EXPECT_EQ(find_from(hay, U"bc", 2), 4u);
  EXPECT_EQ(find_from(hay, U"bc", 5), std::nullopt);
  // An empty needle is no match, unlike in std::u32string::find, which would return the start
  // position.
  EXPECT_EQ(find_from(hay, U"", 0), std::nullopt);
  EXPECT_EQ(find_from(U"ab", U"abc", 0), std::nullopt);
}

// The id is random, so expected records must take it from the sheet instead of spelling it out.
doc::CoreNode placed(std::optional<std::string> file, std::optional<Card> card) {
  doc::CoreNode node;
  node.id = Uuid::random();
  doc::Picture picture;
  picture.file = std::move(file);
  picture.card = std::move(card);
  node.body = picture;
  return node;
}

Card card(std::string kind, std::optional<int64_t> page, std::optional<std::string> summary = std::nullopt,
          std::optional<Frame> region = std::nullopt) {
  Card c;
  c.kind = std::move(kind);
  c.page = page;
  c.summary = std::move(summary);
  c.region = region;
  return c;
}

TEST(PdfsTakenFromPdf, CardsCutFromThatFileOnly) {
  doc::CoreSheet sheet;
  Frame region{1, 2, 3, 4};
  sheet.nodes = {
      placed("a.pdf", card("pdf", 1)),                          // the PDF's own card
      placed("a.pdf", card("quote", 2, " To be ")),             // a quote
      placed("a.pdf", card("image", 3, std::nullopt, region)),  // a snipped page
      placed("a.pdf", card("quote", 4, "  \n")),                // a blank quote
      placed("a.pdf", card("quote", std::nullopt, "x")),        // no page
      placed("b.pdf", card("quote", 5, "y")),                   // another file
      placed(std::nullopt, card("quote", 6, "z")),
      placed("a.pdf", std::nullopt),
  };
  auto taken = taken_from_pdf(sheet, "a.pdf");
  // The blank quote stays in the list with its text dropped, but a quote without a page is left
  // out altogether. " To be " keeps its outer spaces, so blankness is tested without trimming what
  // is stored.
  EXPECT_EQ(taken, (std::vector<TakenFromPdf>{{sheet.nodes[1].id, 2, " To be ", std::nullopt},
                                              {sheet.nodes[2].id, 3, std::nullopt, region},
                                              {sheet.nodes[3].id, 4, std::nullopt, std::nullopt}}));
}

}  // namespace pdfs_quotes_test
}  // namespace core::pdfs
