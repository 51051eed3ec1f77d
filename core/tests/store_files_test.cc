#include "core/store/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/tests/store_support.h"

namespace core::store {
namespace {

namespace fs = std::filesystem;

TEST(ConfinedTest, RefusesNamesThatLeaveTheFolder) {
  TempFolder dir;
  dir.make_folder("pictures");
  EXPECT_EQ(confined(dir.path(), "pictures/a.png"), dir.path() + "/pictures/a.png");
  EXPECT_EQ(confined(dir.path(), "files/new/report.pdf"), dir.path() + "/files/new/report.pdf");
  using namespace std::string_view_literals;
  for (std::string_view bad :
       {""sv, "../x"sv, "/etc/passwd"sv, "files/../../x"sv, "files/.."sv, "files/a\0b"sv}) {
    EXPECT_EQ(confined(dir.path(), bad), std::nullopt) << bad;
  }

  // A link inside the folder that leads out of it does not make a way out.
  TempFolder outside;
  fs::create_symlink(outside.path(), dir.path() + "/stickers");
  EXPECT_EQ(confined(dir.path(), "stickers/s.png"), std::nullopt);
}

TEST(ConfinedTest, NamesHoldNoSeparator) {
  EXPECT_TRUE(safe_name("heart"));
  EXPECT_TRUE(safe_name("..heart"));
  EXPECT_FALSE(safe_name("a/b"));
  EXPECT_FALSE(safe_name(".."));
  EXPECT_FALSE(safe_name(""));
}

TEST(CopyTreeTest, CopiesFoldersWithHiddenEntriesAndLinksAsLinks) {
  TempFolder from;
  from.make_file("sheet.json", "{}");
  from.make_file(".DS_Store", "h");
  from.make_file("files/ABC/report.pdf", "pdf");
  TempFolder secret;
  secret.make_file("key", "secret");
  fs::create_symlink(secret.path(), from.path() + "/files/escape");
  // Copies keep their files' modes, as the user set them, not a temporary file's 0600.
  fs::permissions(from.path() + "/sheet.json", fs::perms(0644));
  fs::permissions(from.path() + "/files/ABC/report.pdf", fs::perms(0755));

  TempFolder to;
  ASSERT_TRUE(copy_tree(from.path(), to.path() + "/copy").ok());
  EXPECT_EQ(fs::status(to.path() + "/copy/sheet.json").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(to.path() + "/copy/files/ABC/report.pdf").permissions(), fs::perms(0755));
  EXPECT_EQ(to.read("copy/sheet.json"), "{}");
  EXPECT_EQ(to.read("copy/.DS_Store"), "h");
  EXPECT_EQ(to.read("copy/files/ABC/report.pdf"), "pdf");
  EXPECT_TRUE(fs::is_symlink(to.path() + "/copy/files/escape"));
  EXPECT_EQ(fs::read_symlink(to.path() + "/copy/files/escape"), secret.path());

  auto missing = copy_tree(from.path() + "/nothing", to.path() + "/x");
  EXPECT_FALSE(missing.ok());
}

TEST(CopyTreeTest, ReplacesALinkAtTheDestinationInsteadOfWritingThroughIt) {
  TempFolder from, to, outside;
  from.make_file("picture.png", "new");
  outside.make_file("victim", "keep me");
  fs::create_symlink(outside.path() + "/victim", to.path() + "/picture.png");
  ASSERT_TRUE(copy_tree(from.path() + "/picture.png", to.path() + "/picture.png").ok());
  EXPECT_FALSE(fs::is_symlink(to.path() + "/picture.png"));
  EXPECT_EQ(to.read("picture.png"), "new");
  EXPECT_EQ(outside.read("victim"), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(to.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileTest, ReplacesTheWholeFileOrNothing) {
  TempFolder folder;
  ASSERT_TRUE(write_file(folder.path() + "/a/b/sheet.json", "first"));
  ASSERT_TRUE(write_file(folder.path() + "/a/b/sheet.json", "second"));
  EXPECT_EQ(folder.read("a/b/sheet.json"), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() + "/a/b"), fs::directory_iterator()), 1);
  // A parent that is a file cannot be written into; nothing is left behind.
  EXPECT_FALSE(write_file(folder.path() + "/a/b/sheet.json/inner", "x"));
  EXPECT_EQ(folder.read("a/b/sheet.json"), "second");
}

// The file keeps its mode across writes (a new one gets the usual mode, not a temporary file's
// 0600), what an interrupted write left beside it goes at the next write, and a failed rename
// leaves the old file and no temporary one.
TEST(WriteFileTest, KeepsTheModeAndClearsWhatInterruptedWritesLeft) {
  TempFolder folder;
  const std::string path = folder.path() + "/sheet.json";
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file(path, "first"));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
  fs::permissions(path, fs::perms(0640));
  folder.make_file(".sheet.json.Ab12Cd", "half a save");
  folder.make_file(".sheet.json.kept", "not ours");
  folder.make_file(".other.json.Ab12Cd", "another file's");
  ASSERT_TRUE(write_file(path, "second"));
  ::umask(mask);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
  EXPECT_FALSE(folder.has(".sheet.json.Ab12Cd"));
  EXPECT_TRUE(folder.has(".sheet.json.kept"));
  EXPECT_TRUE(folder.has(".other.json.Ab12Cd"));

  fail_step = [](std::string_view step, const std::string&) { return step == "rename"; };
  EXPECT_FALSE(write_file(path, "third"));
  fail_step = nullptr;
  EXPECT_EQ(folder.read("sheet.json"), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

TEST(PrivateFolderTest, MakesOrTightensAFolderOfTheUsersOwn) {
  TempFolder parent;
  auto made = private_folder(parent.path() + "/cache", "Vovadavare Copied");
  ASSERT_TRUE(made);
  EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);

  parent.make_folder("open");
  fs::permissions(parent.path() + "/open", fs::perms::all);
  ASSERT_TRUE(private_folder(parent.path(), "open"));
  EXPECT_EQ(fs::status(parent.path() + "/open").permissions() & fs::perms::all, fs::perms::owner_all);

  TempFolder elsewhere;
  fs::create_symlink(elsewhere.path(), parent.path() + "/linked");
  EXPECT_EQ(private_folder(parent.path(), "linked"), std::nullopt);
  parent.make_file("plain");
  EXPECT_EQ(private_folder(parent.path(), "plain"), std::nullopt);
}

TEST(PruneFolderTest, DeletesWhatIsNotKeptWithoutFollowingLinks) {
  TempFolder dir;
  dir.make_file("stickers/heart.png");
  dir.make_file("stickers/stray.png");
  dir.make_file("stickers/.hidden");
  dir.make_file("stickers/old/inside.png");
  TempFolder outside;
  outside.make_file("keep.txt");
  fs::create_symlink(outside.path(), dir.path() + "/stickers/link");

  prune_folder(dir.path() + "/stickers", {"heart.png"});
  EXPECT_TRUE(dir.has("stickers/heart.png"));
  EXPECT_FALSE(dir.has("stickers/stray.png"));
  EXPECT_FALSE(dir.has("stickers/.hidden"));
  EXPECT_FALSE(dir.has("stickers/old"));
  EXPECT_FALSE(dir.has("stickers/link"));
  EXPECT_TRUE(outside.has("keep.txt"));

  // A pruned folder that is itself a link is left alone.
  fs::create_symlink(outside.path(), dir.path() + "/pictures");
  prune_folder(dir.path() + "/pictures", {});
  EXPECT_TRUE(outside.has("keep.txt"));
  prune_folder(dir.path() + "/missing", {});
}

}  // namespace
}  // namespace core::store
