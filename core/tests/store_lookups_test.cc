/*
 * Checks folder listing and path lookup against real entries on disk, each test filling a
 * temporary folder of its own: links to folders count as subfolders but not as sheet folders.
 */
#include "core/store/lookups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/tests/store_support.h"

namespace core::store {
namespace store_lookups_test {

namespace fs = std::filesystem;

TEST(LookupsTest, ListsVisibleFoldersAndLinksToFolders) {
  TempFolder dir;
  dir.make_folder("b sheet");
  dir.make_folder("a sheet");
  dir.make_folder(".hidden");
  dir.make_file("plain.txt");
  fs::create_symlink(dir.path() + "/a sheet", dir.path() + "/c link");
  // The target was never made, so this link leads to no folder and must stay out of both lists.
  fs::create_symlink(dir.path() + "/gone", dir.path() + "/d broken");

  std::vector<std::string> found = subfolders(dir.path());
  // Sorted so the comparison doesn't hang on the order in which entries are listed.
  std::sort(found.begin(), found.end());
  const std::vector<std::string> expected = {dir.path() + "/a sheet", dir.path() + "/b sheet",
                                             dir.path() + "/c link"};
  EXPECT_EQ(found, expected);
  // A link to a folder is no sheet folder: the store neither lists nor writes through it.
  EXPECT_EQ(sheet_folders(dir.path()),
            (std::vector<std::string>{dir.path() + "/a sheet", dir.path() + "/b sheet"}));
  // A missing path, like a plain file below, gives an empty list rather than a failure.
  EXPECT_TRUE(subfolders(dir.path() + "/missing").empty());
  EXPECT_TRUE(subfolders(dir.path() + "/plain.txt").empty());
}

TEST(LookupsTest, FindsEntriesThatExist) {
  TempFolder dir;
  dir.make_file("sheet.json");
  EXPECT_EQ(existing_path(dir.path(), "sheet.json"), dir.path() + "/sheet.json");
  // A trailing slash isn't doubled: the strings must match exactly, with one slash before the
  // name.
  EXPECT_EQ(existing_path(dir.path() + "/", "sheet.json"), dir.path() + "/sheet.json");
  EXPECT_EQ(existing_path(dir.path(), "preview.png"), std::nullopt);
  // An absolute name is looked up as it stands.
  EXPECT_EQ(existing_path("/nowhere", dir.path() + "/sheet.json"), dir.path() + "/sheet.json");
}

}  // namespace store_lookups_test
}  // namespace core::store
