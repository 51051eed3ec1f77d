#include "core/vault/note_names.h"

#include <gtest/gtest.h>

#include "core/tests/store_support.h"
#include "core/tests/vault_support.h"

namespace core::vault {
namespace vault_note_names_test {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(VaultNoteNames, SheetTitle) {
  // 2025-05-01 14:32:07 UTC.
  const double created = 1746109927;
  EXPECT_EQ(store::sheet_title(std::nullopt, created, 0), "Sheet 2025-05-01 14.32");
  EXPECT_EQ(store::sheet_title(" \t\xC2\xA0", created, 7200), "Sheet 2025-05-01 16.32");
  EXPECT_EQ(store::sheet_title(" Plan ", created, 0), " Plan ");
  EXPECT_EQ(store::sheet_title("\n", created, 0), "\n");
  EXPECT_EQ(store::sheet_title(std::nullopt, created, 26 * 3600), "Sheet 2025-05-01 14.32");
}

TEST(VaultNoteNames, NoteName) {
  struct Case {
    std::string title;
    std::string name;
  };
  const std::string letters(200, 'a');
  const Case cases[] = {
      {"Plans: Q3/Q4 #draft", "Plans Q3 Q4 draft"},
      {"...", ""},
      {"*?<>|", ""},
      {"...hidden", "hidden"},
      {"notes...", "notes"},
      {". hidden .", "hidden"},
      {"a\tb\n\nc\x7F"
       "d\xC2\x85"
       "e",
       "a b c d e"},
      {"Caf\xC3\xA9 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {letters, std::string(120, 'a')},
      {std::string(119, 'a') + ".b", std::string(119, 'a') + "."},
      {std::string(119, 'a') + " b", std::string(119, 'a')},
      // 100 two-byte letters fill the 200 bytes; the 101st is cut though under 120 characters.
      {repeat("\xC3\xA9", 110), repeat("\xC3\xA9", 100)},
      {std::string(199, 'a') + "\xC3\xA9", std::string(120, 'a')},
      {std::string(60, 'a') + "\xF0\x9F\x98\x80", std::string(60, 'a') + "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(note_name(c.title), c.name) << c.title;
  // An emoji counts as one character of the 120.
  EXPECT_EQ(note_name(std::string(119, 'a') + "\xF0\x9F\x98\x80" + "b"),
            std::string(119, 'a') + "\xF0\x9F\x98\x80");
  std::string wide = repeat("\xE2\x82\xAC", 60) + " " + std::string(40, 'b');  // 221 bytes
  EXPECT_EQ(note_name(wide).size(), 200u);
}

TEST(VaultNoteNames, LabelsAndFolders) {
  EXPECT_EQ(notes::link_label("a|b [c]\nd\r"), "a-b \\[c\\] d\r");
  struct Case {
    const char* text;
    const char* folder;
  };
  const Case cases[] = {
      {"Notes/Sheets", "Notes/Sheets"},
      {"/Notes//Sub/", "Notes/Sub"},
      {"../..", "Vovadavare"},
      {"", "Vovadavare"},
      {"a:b", "a b"},
      {"Sheets/../My: notes/", "Sheets/My notes"},
      {"./x/ . /y", "x/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(notes::safe_folder(c.text), c.folder) << c.text;
  EXPECT_EQ(notes::folder_parts("Sheets/../My: notes/"), (std::vector<std::string>{"Sheets", "My notes"}));
}

TEST(VaultNoteNames, PictureFileLooksForJpegInThePicturesFolder) {
  FakeFileSystem files;
  const Uuid id = *Uuid::parse("0a1b2c3d-0000-4000-8000-00000000000a");
  const std::string jpg = "0A1B2C3D-0000-4000-8000-00000000000A.jpg";
  files.paths.insert("/s/pictures/" + jpg);
  EXPECT_EQ(notes::picture_file(files, id, std::string("/s")), jpg);
  EXPECT_EQ(notes::picture_file(files, id, std::string("/s/")), jpg);
  EXPECT_EQ(notes::picture_file(files, id, std::nullopt), "0A1B2C3D-0000-4000-8000-00000000000A.png");
  EXPECT_EQ(notes::picture_file(files, id, std::string("/other")),
            "0A1B2C3D-0000-4000-8000-00000000000A.png");
}

TEST(VaultNoteNames, MovePath) {
  FakeFileSystem files;
  files.paths = {"/v/Plan.md"};
  EXPECT_TRUE(writer::move_path(files, false, "/v/Plan.md", "/v/Idea.md"));
  EXPECT_EQ(files.paths, (std::set<std::string>{"/v/Idea.md"}));
  EXPECT_FALSE(writer::move_path(files, false, "/v/Plan.md", "/v/Other.md"));

  // A case-only move goes through a hidden sibling in the same folder.
  EXPECT_TRUE(writer::move_path(files, true, "/v/Idea.md", "/v/idea.md"));
  ASSERT_EQ(files.renames.size(), 4u);
  const std::string aside = files.renames[2].second;
  EXPECT_TRUE(aside.starts_with("/v/."));
  EXPECT_EQ(aside.size(), 4u + 36u);
  EXPECT_TRUE(Uuid::parse(aside.substr(4)).ok());
  EXPECT_EQ(files.renames[3], std::make_pair(aside, std::string("/v/idea.md")));
  EXPECT_EQ(files.paths, (std::set<std::string>{"/v/idea.md"}));

  // When the second step fails the first is undone.
  files.renames.clear();
  files.fail_rename = 2;
  EXPECT_FALSE(writer::move_path(files, true, "/v/idea.md", "/v/IDEA.md"));
  EXPECT_EQ(files.paths, (std::set<std::string>{"/v/idea.md"}));
  files.renames.clear();
  files.fail_rename = 1;
  EXPECT_FALSE(writer::move_path(files, true, "/v/idea.md", "/v/IDEA.md"));
  EXPECT_EQ(files.renames.size(), 1u);
  EXPECT_EQ(files.paths, (std::set<std::string>{"/v/idea.md"}));
}

TEST(VaultNoteNames, DiskMovesNeverReplace) {
  DiskFileSystem disk;
  store::TempFolder temp;
  const std::string& folder = temp.path();
  temp.make_file("Plan.md", "mine");
  temp.make_file("Taken.md", "theirs");
  EXPECT_FALSE(writer::move_path(disk, false, folder + "/Plan.md", folder + "/Taken.md"));
  EXPECT_EQ(temp.read("Taken.md"), "theirs");
  EXPECT_TRUE(writer::move_path(disk, true, folder + "/Plan.md", folder + "/plan.md"));
  EXPECT_FALSE(disk.exists(folder + "/Plan.md"));
  EXPECT_EQ(temp.read("plan.md"), "mine");
  auto entries = disk.list(folder);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 2u);
  EXPECT_FALSE(disk.list(folder + "/nothing").has_value());
}

TEST(VaultNoteNames, KeepEditedCopy) {
  FakeFileSystem files;
  files.paths = {"/v/Plan.md", "/v/Plan 1.2.md"};
  EXPECT_TRUE(writer::keep_edited_copy(files, "/v/Plan.md"));
  files.paths.insert("/v/Plan.md");
  EXPECT_TRUE(writer::keep_edited_copy(files, "/v/Plan.md"));
  files.paths.insert("/v/Plan.md");
  EXPECT_TRUE(writer::keep_edited_copy(files, "/v/Plan.md"));
  EXPECT_TRUE(writer::keep_edited_copy(files, "/v/Plan 1.2.md"));
  EXPECT_EQ(files.paths, (std::set<std::string>{"/v/Plan (edited).md", "/v/Plan (edited 2).md",
                                                "/v/Plan (edited 3).md", "/v/Plan 1.2 (edited).md"}));
  // A move that fails leaves the file where it was, and says so.
  files.paths.insert("/v/Plan.md");
  files.fail_rename = static_cast<int>(files.renames.size()) + 1;
  EXPECT_FALSE(writer::keep_edited_copy(files, "/v/Plan.md"));
  EXPECT_TRUE(files.paths.contains("/v/Plan.md"));
  EXPECT_FALSE(files.paths.contains("/v/Plan (edited 4).md"));
  EXPECT_FALSE(writer::keep_edited_copy(files, "/v/Gone.md"));
}

TEST(VaultNoteNames, EditedCopyPath) {
  EXPECT_EQ(writer::edited_copy_path("/v", "Trip", std::nullopt, "md"), "/v/Trip (edited).md");
  EXPECT_EQ(writer::edited_copy_path("/v/", "Trip", 2u, "md"), "/v/Trip (edited 2).md");
  EXPECT_EQ(writer::edited_copy_path("/v", "Plan 1.2", std::nullopt, "md"), "/v/Plan 1.2 (edited).md");
}

}  // namespace vault_note_names_test
}  // namespace core::vault
