/*
 * Takes a SheetDocument through its life by handing it whole sheets as JSON and comparing the text
 * it gives back. A test starts from opened(), changes a copy of the base sheet, applies it as a
 * new or continued step, and then looks at the text, the mark and the version. Two documents are
 * brought together through snapshots and changes since a version. Refusals are checked by their
 * messages and by what they leave untouched.
 */
#include "service/sheet_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert.h"
#include "core/tests/sheet_doc_support.h"
#include "service/tests/sample_sheets.h"

namespace service {
namespace sheet_document_test {

using core::doc::CoreSheet;
using namespace core::doc::testing;

// Writes the sheet through the same file record that documents are opened from, so that texts can
// be compared exactly and not field by field.
std::string json_of(const CoreSheet& sheet) { return core::convert::sheet_for_file(sheet).to_json(); }

CoreSheet base_sheet() { return testing::whole_seconds(false); }
using testing::moved;

std::shared_ptr<SheetDocument> opened(const CoreSheet& sheet = base_sheet()) {
  auto made = SheetDocument::from_json(json_of(sheet));
  EXPECT_TRUE(made) << made.error().message;
  return *made;
}

// With a start position of 0, rfind can only match at the very beginning, so this tests for a
// prefix without searching the rest.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Undo and merge run through the engine's checkout, which is not in every engine build yet.
#define SKIP_WITHOUT_CHECKOUT(result)                                                     \
  if (!(result) && (result).error().message.find("Not implemented") != std::string::npos) \
  GTEST_SKIP() << (result).error().message

TEST(SheetDocumentTest, MadeFromJsonOrRefused) {
  const std::string json = json_of(base_sheet());
  auto doc = opened();
  EXPECT_EQ(*doc->sheet_json(), json);
  EXPECT_EQ(*doc->current_json(), json);
  EXPECT_EQ(*doc->sheet_id(), "11111111-2222-4333-8444-555555555555");
  // Opening a sheet is not a step: the mark stays 0 and there is nothing to undo.
  EXPECT_EQ(*doc->mark(), 0u);
  EXPECT_FALSE(*doc->can_undo());
  EXPECT_FALSE(*doc->can_redo());
  // With nothing to undo or redo the call still succeeds and answers false; it is not an error.
  EXPECT_FALSE(*doc->undo());
  EXPECT_FALSE(*doc->redo());

  core::SheetV1 undated = core::convert::sheet_for_file(base_sheet());
  // The file record holds dates as text, so this still parses as JSON and is refused only when the
  // date itself is read.
  undated.created = "yesterday";
  struct Case {
    std::string json;
    std::string prefix;
  };
  for (const Case& c : std::vector<Case>{{"{", "couldn't read the sheet: "},
                                         {undated.to_json(), "couldn't read a date: yesterday: "}}) {
    auto refused = SheetDocument::from_json(c.json);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(starts_with(refused.error().message, c.prefix)) << refused.error().message;
  }
}

TEST(SheetDocumentTest, ApplyCountsStepsAndRefusesOtherSheets) {
  auto doc = opened();
  ASSERT_TRUE(doc->apply(json_of(moved(base_sheet(), 5)), Step::New));
  ASSERT_TRUE(doc->apply(json_of(moved(base_sheet(), 5)), Step::New));
  // The second apply carries the same content as the first, so the mark stays at 1.
  EXPECT_EQ(*doc->mark(), 1u);
  // The second new changed nothing but still asked for a step of its own.
  ASSERT_TRUE(doc->apply(json_of(moved(base_sheet(), 6)), Step::Continue));
  EXPECT_EQ(*doc->mark(), 2u);
  const std::string held = *doc->sheet_json();
  // Text, version and mark are all noted before the refused calls, so that even a change which
  // left the text alone would be noticed.
  const auto version = *doc->version();

  CoreSheet other = moved(base_sheet(), 9);
  // The sheet's id is what gets it refused. The message names the id handed over first and the
  // held one second.
  other.id = kGroup1;
  auto refused = doc->apply(json_of(other), Step::New);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "the document doesn't hold a sheet: sheet AAAAAAAA-0000-4000-8000-000000000001 isn't "
            "11111111-2222-4333-8444-555555555555");
  auto unreadable = doc->apply("[]", Step::New);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(starts_with(unreadable.error().message, "couldn't read the sheet: "));
  EXPECT_EQ(*doc->sheet_json(), held);
  EXPECT_EQ(*doc->version(), version);
  EXPECT_EQ(*doc->mark(), 2u);
  // Continue after the refusals still joins the step made last.
  ASSERT_TRUE(doc->apply(json_of(moved(base_sheet(), 7)), Step::Continue));
  // The mark is still 2 although the sticker moved again, from 6 to 7: the change went into the
  // step already counted.
  EXPECT_EQ(*doc->mark(), 2u);
}

TEST(SheetDocumentTest, VersionsChangesAndSnapshots) {
  auto doc = opened();
  // Asking for the changes since the document's own current version succeeds, even though nothing
  // has happened since.
  auto none = doc->changes_since(*doc->version());
  ASSERT_TRUE(none) << none.error().message;
  // One snapshot is enough to build a second document with the same sheet text.
  auto copy = SheetDocument::from_parts({*doc->snapshot()});
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ(*(*copy)->sheet_json(), *doc->sheet_json());

  // An empty version does not mean "from the beginning"; it is refused as undecodable.
  auto bad = doc->changes_since({});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "the document: Decode error: Version vector error. Please provide correct version.");
  auto broken = SheetDocument::from_parts({{1, 2, 3}});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(starts_with(broken.error().message, "the document: ")) << broken.error().message;
  // Having no parts at all is told apart from having a broken one: here the complaint is the
  // absent sheet, not the decoding.
  auto empty = SheetDocument::from_parts({});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(starts_with(empty.error().message, "the document doesn't hold a sheet: "));
}

TEST(SheetDocumentTest, MergedContentShowsOnlyAfterReadingTheSheet) {
  auto here = opened();
  // The second document starts from the first one's snapshot, so both share a history and their
  // later edits can be merged.
  auto there = *SheetDocument::from_parts({*here->snapshot()});
  ASSERT_TRUE(there->apply(json_of(moved(base_sheet(), 3)), Step::New));
  CoreSheet mine = base_sheet();
  // One side changes y of the first node and the other changes x of the sticker, so the edits
  // don't compete and both must survive.
  mine.nodes[0].y += 4;
  ASSERT_TRUE(here->apply(json_of(mine), Step::New));

  auto merged = here->merge(*there->changes_since(*here->version()));
  // An engine without checkout ends the test here as skipped, so this must come before the
  // assertion that would report a failure.
  SKIP_WITHOUT_CHECKOUT(merged);
  ASSERT_TRUE(merged) << merged.error().message;
  // The order of these four calls matters. sheet_json is asked first and still gives the text from
  // before the merge; asked again after the document has been read, it gives both edits.
  EXPECT_EQ(*here->sheet_json(), json_of(mine));
  EXPECT_EQ(*here->current_json(), json_of(moved(mine, 3)));
  EXPECT_EQ(*here->sheet(), json_of(moved(mine, 3)));
  EXPECT_EQ(*here->sheet_json(), json_of(moved(mine, 3)));
  // The merge adds nothing to the mark, which still counts only the one step applied here.
  EXPECT_EQ(*here->mark(), 1u);
  // The text applied before is written again against the sheet read back, not passed over as seen.
  ASSERT_TRUE(here->apply(json_of(mine), Step::New));
  // Applying the earlier text again takes the sticker's move of 3 back out.
  EXPECT_EQ(*here->current_json(), json_of(mine));
}

TEST(SheetDocumentTest, AgentRollBack) {
  auto doc = opened();
  const std::string before = *doc->sheet_json();
  const uint32_t mark = *doc->mark();
  ASSERT_TRUE(doc->apply(json_of(moved(base_sheet(), 1)), Step::New));
  // Continue joins this move to the step before it, so the single undo below goes back past both
  // moves to the starting text.
  ASSERT_TRUE(doc->apply(json_of(moved(base_sheet(), 2)), Step::Continue));
  ASSERT_GT(*doc->mark(), mark);
  auto undone = doc->undo();
  ASSERT_TRUE(undone) << undone.error().message;
  EXPECT_TRUE(*undone);
  EXPECT_EQ(*doc->sheet_json(), before);
  EXPECT_TRUE(*doc->can_redo());
  // Forgetting the redo leaves the undone sheet as it is but makes the undo final: redo then
  // answers false.
  ASSERT_TRUE(doc->forget_redo());
  EXPECT_FALSE(*doc->can_redo());
  EXPECT_FALSE(*doc->redo());
}

}  // namespace sheet_document_test
}  // namespace service
