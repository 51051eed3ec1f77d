// The sync folder host: what it lists, and that paths from the service never lead it outside the
// workspace, through a link or into removing a folder; backups that never overwrite each other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/platform/Fakes.h"
#include "app/sync/SyncFolder.h"
#include "app/tests/file_support.h"

namespace syncing {
namespace sync_folder_test {

namespace fs = std::filesystem;
using apptest::slurp;
using apptest::spit;
using core::sync::Bytes;
using core::sync::LocalFile;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void setTime(const fs::path& p, int64_t seconds, int64_t nanoseconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct Workspace {
  QTemporaryDir dir;
  fs::path root = fs::path(dir.path().toStdString()) / "root";
  fs::path outside = fs::path(dir.path().toStdString()) / "canary";
  fs::path backups = fs::path(dir.path().toStdString()) / "Sync" / "ID" / "Backups";
  SyncFolder host{root.string(), backups.string()};
  Workspace() {
    fs::create_directories(root);
    spit(outside / "canary.txt", "untouched");
    fs::create_directory_symlink(outside, root / "link");
  }
  std::map<std::string, LocalFile> listed() {
    std::map<std::string, LocalFile> out;
    for (auto& f : host.list_files()) out[f.path] = f;
    return out;
  }
};

TEST(SyncFolder, ListsWhatSyncsAndSkipsTheRest) {
  Workspace w;
  spit(w.root / ".vovadavare/workspace.json", "{}");
  spit(w.root / "Sheets/a/sheet.json", "{\"x\":1}");
  spit(w.root / "Sheets/a/.DS_Store", "");
  spit(w.root / ".git/config", "");
  spit(w.root / "notes.md.writing", "");
  spit(w.root / "Icon\r", "");
  spit(w.root / "Sheets/.sheet.json.abc123", "half");
  fs::create_symlink(w.root / "Sheets/a/sheet.json", w.root / "alias.json");
  setTime(w.root / "Sheets/a/sheet.json", 0, 62500000);
  auto listed = w.listed();
  std::vector<std::string> paths;
  for (auto& [path, file] : listed) paths.push_back(path);
  // The link to the canary folder and the link to a file are not walked or listed.
  EXPECT_EQ(paths, (std::vector<std::string>{".vovadavare/workspace.json", "Sheets/a/sheet.json"}));
  EXPECT_EQ(listed["Sheets/a/sheet.json"].size, 7u);
  EXPECT_EQ(listed["Sheets/a/sheet.json"].mtime, 63);
}

// Folders are read side by side; the listing still comes depth first, every file once, each
// folder's files together, and the link to the canary is still not walked.
TEST(SyncFolder, ListsManyFoldersDepthFirst) {
  Workspace w;
  std::set<std::string> made;
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 12; ++b) {
      std::string folder = "Sheets/" + std::to_string(a) + "/" + std::to_string(b);
      for (const char* name : {"sheet.json", "sheet.md"}) {
        spit(w.root / folder / name, folder);
        made.insert(folder + "/" + name);
      }
      if (b == 3) {
        spit(w.root / folder / "deeper/x.md", "x");
        made.insert(folder + "/deeper/x.md");
      }
    }
  spit(w.root / "top.md", "top");
  made.insert("top.md");
  auto listing = w.host.list_files();
  std::vector<std::string> paths;
  for (auto& f : listing) paths.push_back(f.path);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), made);
  EXPECT_EQ(paths.size(), made.size());
  // Depth first: once a folder's run of paths ends, none of it comes later.
  std::set<std::string> left;
  for (size_t i = 0; i < paths.size(); ++i) {
    fs::path at(paths[i]);
    for (fs::path folder = at.parent_path(); !folder.empty(); folder = folder.parent_path())
      EXPECT_FALSE(left.count(folder.string())) << paths[i] << " comes after its folder was left";
    if (i + 1 == paths.size()) break;
    for (fs::path folder = at.parent_path(); !folder.empty(); folder = folder.parent_path())
      if (!paths[i + 1].starts_with(folder.string() + "/")) left.insert(folder.string());
  }
}

TEST(SyncFolder, RoundsFileTimesHalvesAwayFromZero) {
  struct Case {
    int64_t seconds, nanoseconds, ms;
  } cases[] = {
      {0, 62500000, 63},
      {-1, 937500000, -63},
      {0, 62499999, 62},
      {-1, 937500001, -62},
      {1700000000, 999600000, 1700000001000},
  };
  for (auto c : cases)
    EXPECT_EQ(millisecondsOf(c.seconds, c.nanoseconds), c.ms) << c.seconds << " " << c.nanoseconds;
}

TEST(SyncFolder, WritesMakeTheFolderAndCarryTheTime) {
  Workspace w;
  for (int64_t mtime : {int64_t{1700000000123}, int64_t{-63}}) {
    ASSERT_TRUE(w.host.write_file("Sheets/new/sheet.json", bytes("{}"), mtime));
    EXPECT_EQ(slurp(w.root / "Sheets/new/sheet.json"), "{}");
    EXPECT_EQ(w.listed()["Sheets/new/sheet.json"].mtime, mtime);
  }
  auto read = w.host.read_file("Sheets/new/sheet.json");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, bytes("{}"));
  auto missing = w.host.read_file("Sheets/none/sheet.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(SyncFolder, PathsFromTheServiceStayInside) {
  Workspace w;
  spit(w.root / "Sheets/a/sheet.json", "mine");
  fs::create_directories(w.root / "Sheets/b");
  const char* hostile[] = {"link/canary.txt",
                           "link/new.txt",
                           "../canary/canary.txt",
                           "/etc/passwd",
                           "Sheets/../../canary/canary.txt",
                           ""};
  for (const char* path : hostile) {
    EXPECT_FALSE(w.host.write_file(path, bytes("evil"), 0)) << path;
    EXPECT_FALSE(w.host.remove_file(path)) << path;
    EXPECT_FALSE(w.host.read_file(path)) << path;
  }
  EXPECT_EQ(slurp(w.outside / "canary.txt"), "untouched");
  EXPECT_FALSE(fs::exists(w.outside / "new.txt"));
  // A folder is never removed in a file's place; a link goes as a link, what it points at stays.
  for (const char* folder : {"Sheets", "Sheets/b"}) EXPECT_FALSE(w.host.remove_file(folder)) << folder;
  EXPECT_TRUE(fs::is_directory(w.root / "Sheets/b"));
  EXPECT_EQ(slurp(w.root / "Sheets/a/sheet.json"), "mine");
  EXPECT_TRUE(w.host.remove_file("link"));
  EXPECT_FALSE(fs::is_symlink(w.root / "link"));
  EXPECT_EQ(slurp(w.outside / "canary.txt"), "untouched");
}

TEST(SyncFolder, RemovingTheLastFileClearsEmptiedFoldersUpToTheRoot) {
  Workspace w;
  spit(w.root / "Sheets/a/sheet.json", "x");
  spit(w.root / "Sheets/a/.DS_Store", "");
  spit(w.root / "Sheets/b/sheet.json", "y");
  ASSERT_TRUE(w.host.remove_file("Sheets/a/sheet.json"));
  EXPECT_FALSE(fs::exists(w.root / "Sheets/a"));
  EXPECT_TRUE(fs::exists(w.root / "Sheets/b/sheet.json"));
  ASSERT_TRUE(w.host.remove_file("Sheets/b/sheet.json"));
  EXPECT_FALSE(fs::exists(w.root / "Sheets"));
  EXPECT_TRUE(fs::is_directory(w.root));
  // A file at the top leaves the root as it is.
  spit(w.root / "top.md", "z");
  ASSERT_TRUE(w.host.remove_file("top.md"));
  EXPECT_TRUE(fs::is_directory(w.root));
  EXPECT_FALSE(w.host.remove_file("top.md"));
}

// A sheet deleted elsewhere loses its synced files one removal at a time; once its sheet.json and
// every other synced file have gone, its folder goes to the Trash with the files written from it
// here. Anything else left keeps the folder where it is.
TEST(SyncFolder, ASheetDeletedElsewhereGoesToTheTrashWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> files;    // in the sheet's folder below Sheets/
    std::vector<std::string> removed;  // by sync, in order
    bool trashed;
  };
  const std::vector<std::string> written = {"sheet.md", "preview.png", "handwriting.json"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), written.begin(), written.end());
    return more;
  };
  const Case cases[] = {
      {"gone", with({"sheet.json"}), {"sheet.json"}, true},
      {"pictures last", with({"sheet.json", "pictures/A.png"}), {"sheet.json", "pictures/A.png"}, true},
      {"a picture kept", with({"sheet.json", "pictures/A.png"}), {"sheet.json"}, false},
      {"only a picture gone", with({"sheet.json", "pictures/A.png"}), {"pictures/A.png"}, false},
      {"a file of the user's", with({"sheet.json", "mine.txt"}), {"sheet.json"}, false},
      {"a save under way", with({"sheet.json", ".sheet.json.x1"}), {"sheet.json"}, false},
      {"just the markdown", {"sheet.json", "sheet.md"}, {"sheet.json"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    platform::FakeTrash trash;
    trash.folder = (fs::path(w.dir.path().toStdString()) / "Trash").string();
    SyncFolder host(w.root.string(), w.backups.string(), &trash);
    for (const auto& file : c.files) spit(w.root / "Sheets/s" / file, file);
    spit(w.root / "Sheets/other/sheet.json", "{}");
    for (const auto& file : c.removed) ASSERT_TRUE(host.remove_file("Sheets/s/" + file)) << file;
    EXPECT_EQ(trash.trashed, c.trashed ? std::vector<std::string>{(w.root / "Sheets/s").string()}
                                       : std::vector<std::string>{});
    EXPECT_EQ(fs::exists(w.root / "Sheets/s"), !c.trashed);
    if (c.trashed) EXPECT_EQ(slurp(fs::path(trash.folder) / "1 s" / "sheet.md"), "sheet.md");
    EXPECT_EQ(slurp(w.root / "Sheets/other/sheet.json"), "{}");
  }
}

// Only a folder of Sheets/ itself goes, never through a link; without a Trash to take it, the
// files written from the sheet go outright and so does the emptied folder.
TEST(SyncFolder, OnlyASheetFolderGoesAndNeverThroughALink) {
  Workspace w;
  platform::FakeTrash trash;
  SyncFolder host(w.root.string(), w.backups.string(), &trash);
  // Outside Sheets/, or deeper than a sheet's folder.
  for (const char* folder : {"Notes/s", "Sheets/s/inner"}) {
    spit(w.root / folder / "sheet.json", "{}");
    spit(w.root / folder / "sheet.md", "md");
    ASSERT_TRUE(host.remove_file(std::string(folder) + "/sheet.json"));
    EXPECT_TRUE(fs::exists(w.root / folder / "sheet.md")) << folder;
  }
  // A sheet.md that is a link, a sheet folder that is a link, a Sheets/ that is a link.
  spit(w.outside / "sheet.md", "theirs");
  spit(w.root / "Sheets/linked/sheet.json", "{}");
  fs::create_symlink(w.outside / "sheet.md", w.root / "Sheets/linked/sheet.md");
  ASSERT_TRUE(host.remove_file("Sheets/linked/sheet.json"));
  fs::create_directory_symlink(w.outside, w.root / "Sheets/away");
  EXPECT_FALSE(host.remove_file("Sheets/away/sheet.json"));
  Workspace v;
  fs::create_directory_symlink(v.outside, v.root / "Sheets");
  spit(v.outside / "s/sheet.json", "{}");
  spit(v.outside / "s/sheet.md", "md");
  SyncFolder linked(v.root.string(), v.backups.string(), &trash);
  EXPECT_FALSE(linked.remove_file("Sheets/s/sheet.json"));
  EXPECT_TRUE(trash.trashed.empty());
  EXPECT_EQ(slurp(w.outside / "sheet.md"), "theirs");
  EXPECT_EQ(slurp(v.outside / "s/sheet.md"), "md");

  SyncFolder bare(w.root.string(), w.backups.string());
  for (const char* file : {"sheet.json", "sheet.md", "preview.png", ".DS_Store"})
    spit(w.root / "Sheets/t" / file, "x");
  ASSERT_TRUE(bare.remove_file("Sheets/t/sheet.json"));
  EXPECT_FALSE(fs::exists(w.root / "Sheets/t"));
  EXPECT_TRUE(fs::exists(w.root / "Sheets/linked"));
}

TEST(SyncFolder, BackupsNeverOverwriteEachOtherAndOldOnesGo) {
  Workspace w;
  int64_t now = 1700000000000;
  w.host.now = [&] { return now; };
  ASSERT_TRUE(w.host.backup("Sheets/a/sheet.json", bytes("one")));
  ASSERT_TRUE(w.host.backup("Sheets/a/sheet.json", bytes("two")));  // the same millisecond
  now += 5;
  ASSERT_TRUE(w.host.backup("Sheets/a/sheet.json", bytes("three")));
  std::multiset<std::string> kept;
  for (auto& entry : fs::recursive_directory_iterator(w.backups))
    if (entry.is_regular_file()) kept.insert(slurp(entry.path()));
  EXPECT_EQ(kept, (std::multiset<std::string>{"one", "two", "three"}));
  EXPECT_FALSE(w.host.backup("../../escape", bytes("x")));
  EXPECT_FALSE(w.host.backup("Sheets/../../../escape", bytes("x")));

  // A month later, the first backup of the next pass takes the old folders away.
  fs::create_directories(w.backups / "keepsake");
  now += SyncFolder::kBackupAge + 1;
  w.host.list_files();
  ASSERT_TRUE(w.host.backup("notes.md", bytes("new")));
  std::set<std::string> folders;
  for (auto& entry : fs::directory_iterator(w.backups)) folders.insert(entry.path().filename().string());
  EXPECT_EQ(folders, (std::set<std::string>{std::to_string(now), "keepsake"}));
}

}  // namespace sync_folder_test
}  // namespace syncing
