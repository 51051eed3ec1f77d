/*
 * Exercises the functions that turn sheets into JSON and back, merge three versions of a sheet,
 * count its ink strokes, and read or write the files of a sheet's folder. The first tests work on
 * texts alone, each made from the sample sheet. The last one uses a temporary folder on disk,
 * where each call builds on the files left by the calls before it.
 */
#include "service/sheet_files.h"

#include <gtest/gtest.h>

#include <string>

#include "core/store/workspace.h"
#include "core/tests/sheet_doc_support.h"
#include "core/tests/store_support.h"
#include "service/tests/sample_sheets.h"

namespace service {
namespace sheet_files_test {

using core::doc::CoreSheet;
using namespace core::doc::testing;

CoreSheet files_sheet() { return testing::whole_seconds(true); }

// A failed answer is reported with its message and becomes an empty sheet, so the comparison in
// the caller fails too instead of reading a missing value.
CoreSheet parsed(const Answer<std::string>& json) {
  EXPECT_TRUE(json) << json.error().message;
  return json ? *sheet_from_json(*json) : CoreSheet{};
}

TEST(SheetFilesTest, SheetJsonFailuresCrossWithTheirOwnTexts) {
  std::string json = sheet_to_json(files_sheet());
  EXPECT_EQ(*sheet_from_json(json), files_sheet());
  EXPECT_EQ(sheet_from_json("[").error().message.rfind("couldn't read the sheet: ", 0), 0u);
  std::string bad_date = json;
  // 20 is the length of the timestamp being replaced. If the text were not found, replace would
  // throw, so the case can't pass by accident.
  bad_date.replace(bad_date.find("2025-03-14T08:05:00Z"), 20, "yesterday");
  EXPECT_EQ(sheet_from_json(bad_date).error().message.rfind("couldn't read a date: yesterday: ", 0), 0u);
}

TEST(SheetFilesTest, MergeTakesBothSidesAndRemoteWinsWhereBothChanged) {
  CoreSheet base = files_sheet();
  CoreSheet local = base, remote = base;
  local.name = "Local";
  for (auto& node : remote.nodes) {
    if (node.id == kSticker) node.x += 40;
  }
  // The expected result is the remote sheet with its moved sticker plus the local name. It is
  // copied before the remote name changes below.
  CoreSheet both = remote;
  both.name = "Local";
  EXPECT_EQ(parsed(merge_sheets(sheet_to_json(base), sheet_to_json(local), sheet_to_json(remote))), both);

  // Now both sides have renamed the sheet, and the remote name must win.
  remote.name = "Remote";
  EXPECT_EQ(parsed(merge_sheets(sheet_to_json(base), sheet_to_json(local), sheet_to_json(remote))).name,
            "Remote");

  CoreSheet other = base;
  other.id = kPicture;
  // Only the third sheet has another id; the message lists all three in the order base, local,
  // remote.
  EXPECT_EQ(merge_sheets(sheet_to_json(base), sheet_to_json(local), sheet_to_json(other)).error().message,
            "the document doesn't hold a sheet: these aren't the same sheet: " + kSheet.to_string() + ", " +
                kSheet.to_string() + ", " + kPicture.to_string());
  EXPECT_EQ(merge_sheets(sheet_to_json(base), "{", "[").error().message.rfind("couldn't read the sheet: ", 0),
            0u);
}

TEST(SheetFilesTest, CountsInkStrokesOnly) {
  // The sample holds one ink line with a tie, a sticker, a note, an area, words and a picture.
  CoreSheet sheet = files_sheet();
  // A second ink line brings the count to 2, while the sticker, note, area, words and picture add
  // nothing to it.
  sheet.nodes.push_back({kPin1, 0, 0, std::nullopt, stroke(core::doc::Ink{})});
  EXPECT_EQ(*sheet_json_number(sheet_to_json(sheet)), 2u);
  EXPECT_FALSE(sheet_json_number("{}"));
}

TEST(SheetFilesTest, ReadsAFoldersSheetHeadAndKeepsItsWorkspaceFile) {
  core::store::TempFolder folder;
  core::store::DiskPlatform platform;
  // A folder without a sheet file gives no value.
  EXPECT_EQ(read_sheet_via(folder.path(), platform), std::nullopt);
  // Strokes that are no stroke records do not stop the head from reading.
  folder.make_file("sheet.json",
                   R"({"id":")" + kSheet.to_string() +
                       R"(","created":"2025-03-14T08:05:00Z","modified":"2025-03-14T09:03:20.5Z",)"
                       R"("strokes":[1,2]})");
  auto info = read_sheet_via(folder.path(), platform);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, kSheet.to_string());
  // 09:03:20.5 is 58 minutes and 20.5 seconds after the creation time 1741939500, and 1741939500 +
  // 3500.5 = 1741943000.5, so the half second is kept.
  EXPECT_EQ(info->modified, 1741943000.5);

  auto made = ensure_workspace_file(folder.path(), platform, "not an id", "  Studio  ");
  ASSERT_TRUE(made);
  // An unusable id is replaced by a valid new one, and the spaces around the name are trimmed.
  EXPECT_TRUE(core::Uuid::parse(made->id));
  EXPECT_EQ(made->name, "Studio");
  // Once the file exists its id stays, whatever name is asked for.
  EXPECT_EQ(ensure_workspace_file(folder.path(), platform, std::nullopt, "Other")->id, made->id);
  auto joined = set_workspace_file(folder.path(), platform, kSheet.to_string(), "Shared");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->id, kSheet.to_string());
  // Setting the file has no such fallback: an id that can't be parsed gives no value.
  EXPECT_EQ(set_workspace_file(folder.path(), platform, "nope", "Shared"), std::nullopt);
}

}  // namespace sheet_files_test
}  // namespace service
