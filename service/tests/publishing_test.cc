/*
 * Covers publishing from single requests to a whole upload. An action is turned into a request,
 * and the same action is needed again to read the answer. PublishPage gathers pictures, files and
 * strokes until finish hands over a board and its files, and PublishSteps takes such a result and
 * alternates between next and answer until it ends or fails.
 */
#include "service/publishing.h"

#include <gtest/gtest.h>

namespace service {
namespace publishing_test {

TEST(PublishingFunctions, ActionsBuildAndReadThroughTheCore) {
  const PublishAction notes = publish_actions::Notes{"s"};
  EXPECT_EQ(publish_request(notes),
            (PublishRequest{"GET", "api/sheets/s/notes", std::nullopt, "application/json"}));
  // The note has just an id and x; the values the JSON leaves out come back as zero or empty text.
  EXPECT_EQ(publish_outcome(notes, 200, R"({"notes":[{"id":"n","x":1}]})"),
            PublishOutcome(publish_outcomes::Notes{{{"n", 1, 0, "", "", 0}}}));
  EXPECT_EQ(publish_outcome(publish_actions::Unpublish{"s"}, 204, ""),
            PublishOutcome(publish_outcomes::Done{}));
  // Status 0 reads as being offline, even though the body is valid JSON.
  EXPECT_EQ(publish_outcome(publish_actions::List{}, 0, "{}"),
            PublishOutcome(publish_outcomes::Problem{"offline", std::string(core::publish::kOffline)}));
}

TEST(PublishPageObject, FinishedPageRefusesQuietly) {
  PublishPage page({0, 0, 100, 100});
  EXPECT_TRUE(*page.is_empty());
  ASSERT_TRUE(page.add_preview("preview").ok());
  // A preview alone doesn't make the page count as having content.
  EXPECT_TRUE(*page.is_empty());
  const std::string name = *page.add_picture("pic", {10, 10, 20, 20}, "https://a.example", "A");
  EXPECT_EQ(name, core::publish::file_name("pic"));
  EXPECT_TRUE(*page.add_file(name, "%PDF-1.7", "doc.pdf"));
  ASSERT_TRUE(
      page.add_stroke("pencil", {0, 0, 0, 1}, {{1, 2}}, 2, std::nullopt, std::nullopt, std::nullopt).ok());
  EXPECT_FALSE(*page.is_empty());
  const PublishMade made = *page.finish("T", {1, 1, 1, 1}, true, {0, 0, 0, 0.5});
  // Three pieces of data went in, the preview, the picture and the PDF; the stroke adds no file.
  EXPECT_EQ(made.files.size(), 3u);
  EXPECT_NE(made.board.find(R"("dot":[0,0,0,0.5],"dots":true)"), std::string::npos);

  // Finishing empties the page for good: later calls still succeed but give empty answers and add
  // nothing.
  EXPECT_TRUE(*page.is_empty());
  EXPECT_EQ(*page.add_picture("pic", {}, std::nullopt, std::nullopt), "");
  EXPECT_FALSE(*page.add_file(name, "%PDF-1.7", "doc.pdf"));
  EXPECT_EQ(*page.finish("T", {}, false, {}), PublishMade{});
}

TEST(PublishStepsObject, WalksTheUploadAndStopsAtAFailure) {
  PublishSteps steps("S", "T", {PublishVisibility::Unlisted, "pw", false, true},
                     PublishMade{"{}", {{"f", "x"}}});
  const auto first = *steps.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->progress, "Asking for its link\u2026");
  // Asking again without an answer repeats the same step; answer is what moves the walk on.
  EXPECT_EQ(*steps.next(), first);
  ASSERT_TRUE(steps.answer(200, R"({"slug":"s","url":"u"})").ok());
  EXPECT_EQ((*steps.next())->request.path, "api/sheets/s/files/missing");
  ASSERT_TRUE(steps.answer(200, R"({"missing":["f"]})").ok());
  EXPECT_EQ((*steps.next())->bytes, "x");
  ASSERT_TRUE(steps.answer(507, R"({"error":"full","message":"No room left."})").ok());
  // After a failure there is no next step, yet is_done stays false, so a caller must look at
  // failure to tell why the walk stopped.
  EXPECT_FALSE(*steps.next());
  EXPECT_FALSE(*steps.is_done());
  EXPECT_EQ(*steps.failure(), (PublishFailure{"full", "No room left."}));
  EXPECT_EQ((*steps.published())->slug, "s");
}

}  // namespace publishing_test
}  // namespace service
