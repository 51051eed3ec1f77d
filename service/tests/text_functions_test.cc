/*
 * Calls the text functions with small inputs and checks the results, including what comes back
 * when a text can't be read. Picture nodes made by a helper are written out as sheet JSON first,
 * because the PDF lookup takes text and not a sheet.
 */
#include "service/text_functions.h"

#include <gtest/gtest.h>

#include "service/sheet_files.h"

namespace service {
namespace text_functions_test {

core::doc::CoreNode cut_from(const std::string& file, const std::string& kind, int64_t page,
                             std::optional<std::string> summary) {
  core::doc::CoreNode node;
  node.id = core::Uuid::random();
  core::doc::Picture picture;
  picture.file = file;
  core::Card card;
  card.kind = kind;
  card.page = page;
  card.summary = std::move(summary);
  picture.card = card;
  node.body = picture;
  return node;
}

TEST(TextFunctions, TakenFromPdfReadsSheetJson) {
  core::doc::CoreSheet sheet;
  sheet.id = core::Uuid::random();
  sheet.nodes = {cut_from("r.pdf", "pdf", 1, std::nullopt), cut_from("r.pdf", "quote", 4, "words"),
                 cut_from("other.pdf", "quote", 2, "no")};
  auto taken = taken_from_pdf(sheet_to_json(sheet), "r.pdf");
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->size(), 1u);
  // The first node has the right file but the wrong kind, and the third the wrong file, so the
  // quote on page 4 is left.
  EXPECT_EQ(taken->front(), (TakenFromPdf{sheet.nodes[1].id.to_string(), 4, "words", std::nullopt}));
  EXPECT_FALSE(taken_from_pdf("not json", "r.pdf"));
}

TEST(TextFunctions, EachCallAnswersForAnyText) {
  EXPECT_EQ(note_lines("# a").front().kind, core::formatting::NoteLineKind::Heading);
  EXPECT_TRUE(has_formatting("**a**"));
  EXPECT_EQ(tex_to_mathml("{", false), std::nullopt);
  EXPECT_TRUE(tex_to_mathml("x", true)->find("display=\"block\"") != std::string::npos);
  EXPECT_EQ(markdown_page_card("# Trip\nDay one").file_name, "Trip.md");
  EXPECT_EQ(markdown_spans("## Plan").size(), 2u);
  EXPECT_TRUE(looks_like_page("- a\n- b\n- c"));
  EXPECT_EQ(merge_texts("a\n", "a\nx\n", "a\ny\n"), "a\nx\ny\n");
  // The ligature counts as one character but matches two letters, so the match runs from 4 to 8;
  // counted in bytes it would end at 10.
  EXPECT_EQ(find_quote("The \xEF\xAC\x81nal", "final"), (TextSpan{4, 8}));
}

}  // namespace text_functions_test
}  // namespace service
