/*
 * Runs open, join, rename, renew and read against real files in a temporary folder. Each test
 * makes its own folder and DiskPlatform, so the count in writes starts at zero and shows whether a
 * call touched the disk. Most checks go through a second path: what one call wrote is read back
 * with read, or compared as raw text. A failing call is expected to answer an empty value or false
 * and to leave the file as it was.
 */
#include "core/store/workspace.h"

#include <gtest/gtest.h>

#include "core/tests/store_support.h"

namespace core::workspace {
namespace workspace_test {

using store::DiskPlatform;
using store::TempFolder;

const Uuid kId = *Uuid::parse("6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8");

TEST(WorkspaceTest, OpenCreatesTheFileOnceAndThenReadsIt) {
  TempFolder dir;
  DiskPlatform platform;
  auto made = open(dir.path(), platform, std::nullopt, "  Studio \n");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name, "Studio");
  EXPECT_EQ(platform.writes, 1);

  // The file from the first call wins: the id and the name given here are both passed over, and
  // the write count stays at 1.
  auto again = open(dir.path(), platform, kId, "Other");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *made);
  EXPECT_EQ(platform.writes, 1);

  auto given = open(dir.path() + "/second", platform, kId, "Second");
  ASSERT_TRUE(given);
  EXPECT_EQ(given->id, kId);
}

TEST(WorkspaceTest, WritesIdThenNameWithAFinalLineBreak) {
  TempFolder dir;
  DiskPlatform platform;
  ASSERT_TRUE(join(dir.path(), platform, kId, "Mood \"boards\""));
  EXPECT_EQ(
      dir.read(".vovadavare/workspace.json"),
      "{\n  \"id\": \"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8\",\n  \"name\": \"Mood \\\"boards\\\"\"\n}\n");
}

TEST(WorkspaceTest, ReadsForgivingFormsAndRefusesBrokenOnes) {
  TempFolder dir;
  DiskPlatform platform;
  struct Case {
    const char* text;
    std::optional<Workspace> expected;
  };
  // Accepted: keys in either order, a lowercase id, an unknown key, a two-item array, and names
  // padded with plain or Unicode spaces (an em space before, a no-break space after). Refused: a
  // missing name, an id that is no UUID, a repeated key, and text after the closing brace.
  const Case cases[] = {
      {R"({"name": "  Studio  ", "id": "6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7b8", "extra": [1]} )",
       Workspace{kId, "Studio"}},
      {R"(["6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8", "Studio"])", Workspace{kId, "Studio"}},
      {"{\"id\": \"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8\", \"name\": \"\xE2\x80\x83Studio\xC2\xA0\"}",
       Workspace{kId, "Studio"}},
      {R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8"})", std::nullopt},
      {R"({"id": "studio", "name": "Studio"})", std::nullopt},
      {R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8", "name": "A", "name": "B"})", std::nullopt},
      {R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8", "name": "A"} x)", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    dir.make_file(".vovadavare/workspace.json", c.text);
    EXPECT_EQ(read(dir.path(), platform), c.expected) << c.text;
  }
}

TEST(WorkspaceTest, AnUnreadableFileIsNeverOverwrittenByOpen) {
  TempFolder dir;
  DiskPlatform platform;
  dir.make_file(".vovadavare/workspace.json", "{ broken");
  EXPECT_EQ(open(dir.path(), platform, kId, "Studio"), std::nullopt);
  EXPECT_EQ(dir.read(".vovadavare/workspace.json"), "{ broken");
  EXPECT_FALSE(rename(dir.path(), platform, "Studio"));
  // The broken file was put there by make_file, which this count does not include, so zero means
  // neither open nor rename wrote.
  EXPECT_EQ(platform.writes, 0);

  // Renewing and joining replace it on purpose.
  auto renewed = renew(dir.path(), platform, "Fresh");
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->id, kId);
  EXPECT_EQ(read(dir.path(), platform), renewed);
}

TEST(WorkspaceTest, RenameKeepsTheIdAndRefusesBlankNames) {
  TempFolder dir;
  DiskPlatform platform;
  ASSERT_TRUE(join(dir.path(), platform, kId, "Studio"));
  std::string before = dir.read(".vovadavare/workspace.json");
  EXPECT_FALSE(rename(dir.path(), platform, "   "));
  EXPECT_EQ(dir.read(".vovadavare/workspace.json"), before);

  EXPECT_TRUE(rename(dir.path(), platform, " Kitchen "));
  EXPECT_EQ(read(dir.path(), platform), (Workspace{kId, "Kitchen"}));

  platform.refuse_writes = true;
  EXPECT_FALSE(rename(dir.path(), platform, "Garden"));
  // A folder without a workspace is needed here: in the first one open would find the Kitchen file
  // and succeed without writing.
  EXPECT_EQ(open(dir.path() + "/new", platform, kId, "New"), std::nullopt);
  EXPECT_EQ(renew(dir.path(), platform, "New"), std::nullopt);
}

}  // namespace workspace_test
}  // namespace core::workspace
