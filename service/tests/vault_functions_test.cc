/*
 * Checks that listing a vault folder sorts its files into notes and boards, and that a sheet still
 * becomes a note when a box is keyed by text that isn't an id.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "service/sheet_files.h"
#include "service/vault.h"

namespace service {
namespace vault_functions_test {

TEST(VaultFunctions, VaultFilesTakesNotesInAnyCaseAndSkipsPictures) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("vault-functions-" + std::to_string(getpid()));
  fs::create_directories(folder / "Sub");
  for (const char* name : {"Sub/N.MD", "Sub/N.png", "Board.Canvas"}) std::ofstream(folder / name) << "x";
  // The note loses its extension and the board keeps it; N.png is in neither list.
  EXPECT_EQ(vault_files(folder.string(), std::nullopt), (VaultFiles{{"Sub/N"}, {"Board.Canvas"}}));
  fs::remove_all(folder);
}

TEST(VaultFunctions, SheetNoteIgnoresBoxesThatAreNoIds) {
  std::string json = sheet_to_json(core::doc::CoreSheet{});
  auto note =
      vault_sheet_note(json, {{"not an id", core::Frame{0, 0, 1, 1}}}, std::nullopt, "T", std::nullopt);
  ASSERT_TRUE(note.ok());
  EXPECT_TRUE(note->starts_with("# T\n\n"));
}

}  // namespace vault_functions_test
}  // namespace service
