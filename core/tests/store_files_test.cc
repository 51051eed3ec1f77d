/*
 * Checks the file layer against real folders: confining names, copying, replacing, reading,
 * pruning and removing. Each test shapes one or more TempFolders, often with a second one outside
 * that a link points to, and then looks at bytes, modes and leftover entries. Two global hooks
 * bring about failures: fail_step makes a named step fail, and write_step stands in for writev.
 * Both outlive a test, so each user puts them back straight after the call and before any
 * assertion that could leave the test early.
 */
#include "core/store/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/heap_support.h"
#include "core/tests/store_support.h"

namespace core::store {
namespace store_files_test {

namespace fs = std::filesystem;

TEST(ConfinedTest, RefusesNamesThatLeaveTheFolder) {
  TempFolder dir;
  dir.make_folder("pictures");
  // Neither file exists, and for the second not even its folder does: the answer is about the name
  // and the links on its way, not about whether something is there.
  EXPECT_EQ(confined(dir.path(), "pictures/a.png"), dir.path() + "/pictures/a.png");
  EXPECT_EQ(confined(dir.path(), "files/new/report.pdf"), dir.path() + "/files/new/report.pdf");
  using namespace std::string_view_literals;
  // The sv literals carry their length, so the last name keeps its NUL byte; as a plain C string
  // it would end at "files/a" and pass. "files/.." is refused although it leads back to the folder
  // itself.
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
  // Two dots are refused as a whole name, not as the start of one.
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
  // The copy must hold a link with the same target; following it would copy the key from the other
  // folder.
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

  // A source that is not there is an error, not an empty copy.
  auto missing = copy_tree(from.path() + "/nothing", to.path() + "/x");
  EXPECT_FALSE(missing.ok());
}

TEST(CopyTreeTest, ReplacesALinkAtTheDestinationInsteadOfWritingThroughIt) {
  TempFolder from, to, outside;
  from.make_file("picture.png", "new");
  outside.make_file("victim", "keep me");
  fs::create_symlink(outside.path() + "/victim", to.path() + "/picture.png");
  // The source may be a single file as well as a folder. Opening the destination for writing would
  // follow the link and overwrite the victim, so the link has to be replaced as an entry.
  ASSERT_TRUE(copy_tree(from.path() + "/picture.png", to.path() + "/picture.png").ok());
  EXPECT_FALSE(fs::is_symlink(to.path() + "/picture.png"));
  EXPECT_EQ(to.read("picture.png"), "new");
  EXPECT_EQ(outside.read("victim"), "keep me");
  // One entry means that no temporary file was left beside the picture.
  EXPECT_EQ(std::distance(fs::directory_iterator(to.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileTest, ReplacesTheWholeFileOrNothing) {
  TempFolder folder;
  // The folders a and b do not exist yet and are made on the way; the second write finds them
  // there.
  ASSERT_TRUE(write_file(folder.path() + "/a/b/sheet.json", "first"));
  ASSERT_TRUE(write_file(folder.path() + "/a/b/sheet.json", "second"));
  EXPECT_EQ(folder.read("a/b/sheet.json"), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() + "/a/b"), fs::directory_iterator()), 1);
  // A parent that is a file cannot be written into; nothing is left behind.
  EXPECT_FALSE(write_file(folder.path() + "/a/b/sheet.json/inner", "x"));
  EXPECT_EQ(folder.read("a/b/sheet.json"), "second");
}

// The process's creation mask as the system shows it, read without setting it.
mode_t creation_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The line reads like "Umask: 0022". The number after the six characters of the label is octal,
  // and stoul skips the blank before it.
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8));
  // Records a failure but does not stop the test, so the caller goes on with 0.
  ADD_FAILURE() << "no Umask in /proc/self/status";
  return 0;
}

// Writing threads leave the creation mask as it was, and every file and folder they make gets the
// usual mode under it: 0644 and 0755 under the usual 022. (Reading the mask by setting it, two
// threads at once left it at 0, and then everything written was open to every user.) Run again in
// a process of its own started under 022 when this one has another mask.
TEST(CreationMaskTest, ConcurrentWritesKeepTheMaskAndTheUsualModes) {
  const mode_t mask = creation_mask();
  if (mask != 022) {
    // The mask belongs to the whole process, so it is changed in a child and not here. The mask
    // survives exec, so the restarted binary finds 022 and takes the path below; _exit is reached
    // just when exec fails, and its 127 then fails the check on the status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::umask(022);
      ::execl("/proc/self/exe", "core_tests", "--gtest_filter=CreationMaskTest.*",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return;
  }
  TempFolder folder;
  std::vector<std::thread> writers;
  // Atomic because all eight threads count into it, and read after they are joined.
  std::atomic<int> failed{0};
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      // Every sheet gets a folder of its own, so both functions make folders and files while the
      // other threads do the same.
      for (int i = 0; i < 60; ++i) {
        const std::string sheet = "sheet " + std::to_string(t) + "-" + std::to_string(i);
        if (!write_file(folder.path() + "/" + sheet + "/sheet.json", "{}")) ++failed;
        if (!write_below(folder.path(), sheet + "/pictures/a.png", "png")) ++failed;
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(creation_mask(), mask);
  size_t files = 0, folders = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    // The comparison with 07777 takes in the set-id and sticky bits too. Under 022 a file's 0666
    // comes to 0644 and a folder's 0777 to 0755.
    if (S_ISDIR(info.st_mode)) {
      ++folders;
      EXPECT_EQ(info.st_mode & 07777, 0755u) << entry.path();
    } else {
      ++files;
      EXPECT_EQ(info.st_mode & 07777, 0644u) << entry.path();
    }
  }
  // Eight threads make 60 sheets each, with two files (sheet.json and a.png) and two folders (the
  // sheet's own and pictures): 960 of both.
  EXPECT_EQ(files, 8u * 60 * 2);
  EXPECT_EQ(folders, 8u * 60 * 2);
}

// The file keeps its mode across writes (a new one gets the usual mode, not a temporary file's
// 0600), what an interrupted write left beside it goes at the next write, and a failed rename
// leaves the old file and no temporary one.
TEST(WriteFileTest, KeepsTheModeAndClearsWhatInterruptedWritesLeft) {
  TempFolder folder;
  const std::string path = folder.path() + "/sheet.json";
  ASSERT_TRUE(write_file(path, "first"));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0666 & ~creation_mask()));
  // A mode that is neither the usual 0644 nor a temporary file's 0600, so that keeping it cannot
  // be mistaken for either.
  fs::permissions(path, fs::perms(0640));
  // The leftover to be cleared has this file's name between dots and an ending of six characters.
  // The next two differ from it in the ending or in the name, and must stay.
  folder.make_file(".sheet.json.Ab12Cd", "half a save");
  folder.make_file(".sheet.json.kept", "not ours");
  folder.make_file(".other.json.Ab12Cd", "another file's");
  ASSERT_TRUE(write_file(path, "second"));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
  EXPECT_FALSE(folder.has(".sheet.json.Ab12Cd"));
  EXPECT_TRUE(folder.has(".sheet.json.kept"));
  EXPECT_TRUE(folder.has(".other.json.Ab12Cd"));

  // The hook is asked at each step by name and fails the step by returning true. At the rename the
  // new bytes are already written, so this is the last moment at which the old file can still be
  // lost or a temporary one left.
  fail_step = [](std::string_view step, const std::string&) { return step == "rename"; };
  EXPECT_FALSE(write_file(path, "third"));
  fail_step = nullptr;
  EXPECT_EQ(folder.read("sheet.json"), "second");
  // Three entries: the sheet and the two hidden files that are not its leftovers.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

TEST(PrivateFolderTest, MakesOrTightensAFolderOfTheUsersOwn) {
  TempFolder parent;
  auto made = private_folder(parent.path() + "/cache", "Vovadavare Copied");
  ASSERT_TRUE(made);
  // Just the owner may read, write or enter it, whatever the creation mask is.
  EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);

  parent.make_folder("open");
  fs::permissions(parent.path() + "/open", fs::perms::all);
  // A folder that exists is accepted and its mode brought from 0777 down to 0700.
  ASSERT_TRUE(private_folder(parent.path(), "open"));
  EXPECT_EQ(fs::status(parent.path() + "/open").permissions() & fs::perms::all, fs::perms::owner_all);

  TempFolder elsewhere;
  fs::create_symlink(elsewhere.path(), parent.path() + "/linked");
  // A link is refused even though it leads to a folder, since the mode and the files would land
  // somewhere else.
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

  // What is kept is given by name. Everything else in the folder goes, hidden files and filled
  // subfolders included, and a link goes as an entry, with its target left as it was.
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
  // A folder that is not there is no error: the call just has to return.
  prune_folder(dir.path() + "/missing", {});
}

// Writes into a folder that others shape: nothing outside it changes, whatever stands inside it.
TEST(WriteBelowTest, WritesOnlyInsideTheFolderWhateverStandsThere) {
  struct Case {
    const char* what;
    // Sets up the two folders before the write. An ASSERT inside such a function leaves the
    // function alone, not the test.
    std::function<void(const TempFolder& dir, const TempFolder& outside)> shape;
    const char* relative;
    const char* refused;  // a part of the error text, or null for a write that goes through
  };
  const Case cases[] = {
      {"missing folders are made", [](auto&, auto&) {}, "a/b/sheet.md", nullptr},
      {"a link at the name is replaced, not followed",
       [](auto& dir, auto& outside) {
         fs::create_symlink(outside.path() + "/victim", dir.path() + "/preview.png");
       },
       "preview.png", nullptr},
      {"a link to a folder on the way is refused",
       [](auto& dir, auto& outside) { fs::create_symlink(outside.path(), dir.path() + "/files"); },
       "files/victim", "/files: a link stands where a folder is expected"},
      {"a file on the way is refused", [](auto& dir, auto&) { dir.make_file("files", "mine"); }, "files/x",
       "/files: a file stands where a folder is expected"},
      {"a pipe at the name is refused without waiting on it",
       [](auto& dir, auto&) { ASSERT_EQ(::mkfifo((dir.path() + "/sheet.md").c_str(), 0600), 0); }, "sheet.md",
       "/sheet.md: a pipe stands where a file is expected"},
      {"a folder at the name is refused", [](auto& dir, auto&) { dir.make_folder("sheet.md"); }, "sheet.md",
       "/sheet.md: a folder stands where a file is expected"},
      {"a name leaving the folder is refused", [](auto&, auto&) {}, "../victim", "not a file name inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir, outside;
    outside.make_file("victim", "keep me");
    c.shape(dir, outside);
    // Starts as an error, so that a write that did not run cannot pass for one that worked.
    vova::Result<void, std::string> written = vova::err(std::string("not run"));
    // Opening a pipe for writing waits until someone reads it, so without a time limit a mistake
    // here would hang the whole run.
    ASSERT_TRUE(finishes_within(std::chrono::seconds(20),
                                [&] { written = write_below(dir.path(), c.relative, "new"); }));
    EXPECT_EQ(outside.read("victim"), "keep me");
    // Without an expected refusal the name must now be a plain file with the new bytes, also where
    // a link stood before.
    if (!c.refused) {
      ASSERT_TRUE(written.ok()) << written.error();
      EXPECT_FALSE(fs::is_symlink(dir.path() + "/" + c.relative));
      EXPECT_EQ(dir.read(c.relative), "new");
      // Nothing but the file itself is left beside it.
      for (const auto& entry : fs::directory_iterator(fs::path(dir.path() + "/" + c.relative).parent_path()))
        EXPECT_EQ(entry.path().filename().string()[0] != '.', true) << entry.path();
    } else {
      ASSERT_FALSE(written.ok());
      EXPECT_NE(written.error().find(c.refused), std::string::npos) << written.error();
    }
  }
}

TEST(WriteBelowTest, KeepsTheModeAndTheOldFileOnAFailedRename) {
  TempFolder dir;
  dir.make_file("sheet.md", "old");
  fs::permissions(dir.path() + "/sheet.md", fs::perms(0640));
  ASSERT_TRUE(write_below(dir.path(), "sheet.md", "new").ok());
  EXPECT_EQ(fs::status(dir.path() + "/sheet.md").permissions(), fs::perms(0640));
  fail_step = [](std::string_view step, const std::string&) { return step == "rename"; };
  EXPECT_FALSE(write_below(dir.path(), "sheet.md", "newer").ok());
  fail_step = nullptr;
  // The bytes of the first write, as the second one failed at its rename.
  EXPECT_EQ(dir.read("sheet.md"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Short writes, of any length, stopping inside a piece or between pieces, in the first batch of
// pieces the system takes at once or a later one.
size_t write_cap = 0;
size_t write_left = 0;  // more than the file should take is refused as a disk full
// Takes the place of writev and passes on at most write_cap bytes a call, counting down
// write_left. With a cap of 7 and pieces of 0, 1, 5, 12 and 3 bytes it sends 0, 1, 5 and then 1
// byte of the 12, so the caller must go on from inside a piece.
ssize_t capped_writev(int fd, const iovec* pieces, int count) {
  // With the whole file already taken, more bytes mean that the caller sent some twice; the error
  // turns that into a failed write.
  if (write_left == 0 && count > 0 && pieces[0].iov_len > 0) {
    errno = EFBIG;
    return -1;
  }
  std::vector<iovec> some;
  size_t left = write_cap;
  for (int i = 0; i < count && left > 0; ++i) {
    const size_t n = std::min(left, pieces[i].iov_len);
    some.push_back({pieces[i].iov_base, n});
    left -= n;
  }
  if (some.empty()) some.push_back(pieces[0]);
  const ssize_t n = ::writev(fd, some.data(), int(some.size()));
  // The minimum keeps the unsigned count from wrapping round when more was written than was left.
  if (n > 0) write_left -= std::min(write_left, size_t(n));
  return n;
}

// Repeats the list of sizes and fills each piece with a letter chosen by its index, so a piece
// lost, doubled or out of order usually shows in the joined text.
std::vector<std::string> pieces_of(std::initializer_list<size_t> sizes, size_t repeat) {
  std::vector<std::string> pieces;
  for (size_t r = 0; r < repeat; ++r)
    for (size_t size : sizes) pieces.push_back(std::string(size, char('a' + pieces.size() % 26)));
  return pieces;
}

TEST(WriteBelowTest, WritesPiecesWholeThroughShortWrites) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
  };
  Case cases[] = {
      {"none", {}},
      {"empty ones among them", {"", "a", "", "", "bc", ""}},
      {"more than a batch", pieces_of({0, 1, 5, 12, 3}, 700)},
      {"a long one between many", pieces_of({1, 2, 0, 3}, 300)},
  };
  // Index 700 falls between two rounds of four pieces. The long piece brings this case from 1,800
  // to 41,800 bytes and needs several calls of its own under a cap of 4096.
  cases[3].pieces.insert(cases[3].pieces.begin() + 700, std::string(40000, 'L'));
  for (const Case& c : cases) {
    std::string whole;
    for (const std::string& piece : c.pieces) whole += piece;
    // The views point into the strings of c.pieces, which must outlive the write.
    const std::vector<std::string_view> views(c.pieces.begin(), c.pieces.end());
    // 0 stands for no cap and becomes SIZE_MAX below.
    for (size_t cap : {size_t(1), size_t(7), size_t(4096), size_t(0)}) {
      SCOPED_TRACE(std::string(c.what) + ", at most " + std::to_string(cap) + " a call");
      // At one byte a call the long case would take 41,800 calls for nothing new; the case of
      // 3,500 pieces, with 14,700 bytes, still runs.
      if (cap == 1 && whole.size() > 20000) continue;
      TempFolder dir;
      dir.make_file("sheet.json", "old");
      write_cap = cap ? cap : SIZE_MAX;
      // Exactly the size of the file, so a byte sent twice meets the refusal in capped_writev.
      write_left = whole.size();
      write_step = capped_writev;
      auto written = write_below(dir.path(), "sheet.json", std::span(views));
      write_step = ::writev;
      ASSERT_TRUE(written.ok()) << written.error();
      // Compared as a truth value, so a failure does not print tens of thousands of bytes.
      EXPECT_TRUE(dir.read("sheet.json") == whole);
    }
  }
}

// A disk that fills up part-way: the write is reported failed and the old file stays whole, with
// no part of the new one left beside it.
size_t disk_room = 0;
// Takes what still fits and reports a short write; the next call finds no room and fails with
// ENOSPC. So the error comes after part of the file is already written, unless there was no room
// from the start.
ssize_t filling_writev(int fd, const iovec* pieces, int count) {
  if (disk_room == 0) {
    errno = ENOSPC;
    return -1;
  }
  std::vector<iovec> some;
  for (int i = 0; i < count && disk_room > 0; ++i) {
    const size_t n = std::min(disk_room, pieces[i].iov_len);
    some.push_back({pieces[i].iov_base, n});
    disk_room -= n;
  }
  return ::writev(fd, some.data(), int(some.size()));
}

TEST(WriteBelowTest, AFullDiskFailsTheWriteAndLeavesTheOldFile) {
  const std::vector<std::string> pieces = pieces_of({3, 0, 100, 7}, 1000);
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  // The pieces come to 110,000 bytes. The rooms stop before the first byte, inside the first
  // piece, exactly after the third (3 + 0 + 100), midway, and one byte before the end.
  for (size_t room : {size_t(0), size_t(1), size_t(103), size_t(50000), size_t(109999)}) {
    SCOPED_TRACE(room);
    TempFolder dir;
    dir.make_file("sheet.json", "old");
    disk_room = room;
    write_step = filling_writev;
    auto written = write_below(dir.path(), "sheet.json", std::span(views));
    write_step = ::writev;
    ASSERT_FALSE(written.ok());
    // The reason given by the system must reach the caller in the text of the error.
    EXPECT_NE(written.error().find(std::strerror(ENOSPC)), std::string::npos) << written.error();
    EXPECT_EQ(dir.read("sheet.json"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// Reads tell "nothing there" from "something there that is no file", and never wait on a pipe.
TEST(ReadBelowTest, TellsMissingFromWhatIsNoFile) {
  struct Case {
    const char* what;
    std::function<void(const TempFolder& dir, const TempFolder& outside)> shape;
    const char* relative;
    // Left empty together with refused, it means that the read succeeds and reports nothing there.
    std::optional<std::string> bytes;  // when read
    const char* refused;               // a part of the error text
  };
  const Case cases[] = {
      {"a file", [](auto& dir, auto&) { dir.make_file("files/a.txt", "mine"); }, "files/a.txt", "mine",
       nullptr},
      {"nothing", [](auto&, auto&) {}, "a.txt", std::nullopt, nullptr},
      {"no folder on the way", [](auto&, auto&) {}, "files/a.txt", std::nullopt, nullptr},
      {"a link at the name",
       [](auto& dir, auto& outside) {
         fs::create_symlink(outside.path() + "/victim", dir.path() + "/a.txt");
       },
       "a.txt", std::nullopt, "/a.txt: a link stands where a file is expected"},
      {"a link to a folder on the way",
       [](auto& dir, auto& outside) { fs::create_symlink(outside.path(), dir.path() + "/files"); },
       "files/victim", std::nullopt, "/files: a link stands where a folder is expected"},
      {"a pipe", [](auto& dir, auto&) { ASSERT_EQ(::mkfifo((dir.path() + "/a.txt").c_str(), 0600), 0); },
       "a.txt", std::nullopt, "/a.txt: a pipe stands where a file is expected"},
      {"a link to an endless device",
       [](auto& dir, auto&) { fs::create_symlink("/dev/zero", dir.path() + "/a.txt"); }, "a.txt",
       std::nullopt, "/a.txt: a link stands where a file is expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir, outside;
    outside.make_file("victim", "secret");
    c.shape(dir, outside);
    vova::Result<std::optional<std::string>, std::string> below = vova::err(std::string("not run"));
    vova::Result<std::optional<std::string>, std::string> plain = vova::err(std::string("not run"));
    // Both ways of reading run under the time limit, as a pipe without a writer would wait and
    // /dev/zero would not end. Where a refusal is expected, read_plain just has to come back; its
    // result is compared in the other cases.
    ASSERT_TRUE(finishes_within(std::chrono::seconds(20), [&] {
      below = read_below(dir.path(), c.relative);
      plain = read_plain(dir.path() + "/" + c.relative);
    }));
    if (c.refused) {
      ASSERT_FALSE(below.ok());
      EXPECT_NE(below.error().find(c.refused), std::string::npos) << below.error();
    } else {
      ASSERT_TRUE(below.ok()) << below.error();
      // Compares optionals, so a missing file must come back as an empty optional and not as an
      // empty text.
      EXPECT_EQ(*below, c.bytes);
      ASSERT_TRUE(plain.ok()) << plain.error();
      EXPECT_EQ(*plain, c.bytes);
    }
  }
}

TEST(ReadBelowTest, AFileOverTheBoundIsRefused) {
  TempFolder dir;
  dir.make_file("a.txt", "twelve bytes");
  // The file has 12 bytes and the bound is inclusive: 11 refuses it and 12 lets it through.
  for (size_t most : {size_t(11), size_t(12)}) {
    SCOPED_TRACE(most);
    auto below = read_below(dir.path(), "a.txt", most);
    auto plain = read_plain(dir.path() + "/a.txt", most);
    if (most < 12) {
      ASSERT_FALSE(below.ok());
      EXPECT_NE(below.error().find("/a.txt: larger than 11 bytes"), std::string::npos) << below.error();
      EXPECT_FALSE(plain.ok());
    } else {
      ASSERT_TRUE(below.ok() && plain.ok());
      EXPECT_EQ(**plain, "twelve bytes");
    }
  }
}

// A file is read into room for all of it at once, also past 64 MiB: grown by doubling, a big
// sheet's bytes were held twice over at a step.
TEST(ReadBelowTest, ABigFileIsHeldOnceAsItIsRead) {
#if !defined(HEAP_SUPPORT_COUNTS)
  GTEST_SKIP() << "the heap is counted through the address sanitiser's hooks";
#else
  TempFolder dir;
  const size_t size = (size_t(80) << 20) + 17;
  dir.make_file("sheet.json", std::string(size, 'x'));
  // Counting starts after the file is made, so the string used to make it is not counted.
  heap_support::HeldBytes::begin();
  {
    auto plain = read_plain(dir.path() + "/sheet.json");
    ASSERT_TRUE(plain.ok() && *plain);
    EXPECT_EQ((*plain)->size(), size);
  }
  // One MiB is allowed beyond the file's 80 MiB and 17 bytes. Growing a buffer from 64 to 128 MiB
  // would hold 192 MiB during the copy and go far over that.
  EXPECT_LE(heap_support::HeldBytes::end(), size + (size_t(1) << 20));
#endif
}

TEST(ReadBelowTest, AFileThatCannotBeReadIsNeverMissing) {
  // The superuser may read a file whatever its mode, so taking the permissions away would prove
  // nothing there.
  if (!run_here_unprivileged()) return;
  TempFolder dir;
  dir.make_file("notes.md", "mine");
  fs::permissions(dir.path() + "/notes.md", fs::perms::none);
  auto read = read_below(dir.path(), "notes.md");
  // An error and not an empty optional: a caller told "missing" might write a new file over one
  // that is there.
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().find("/notes.md: "), std::string::npos) << read.error();
  EXPECT_FALSE(read_plain(dir.path() + "/notes.md").ok());
  // Nor is one in a folder that cannot be entered.
  dir.make_file("closed/a.md", "mine");
  fs::permissions(dir.path() + "/closed", fs::perms::none);
  EXPECT_FALSE(read_below(dir.path(), "closed/a.md").ok());
  // Given back so that the folder can be entered again and its contents deleted.
  fs::permissions(dir.path() + "/closed", fs::perms::owner_all);
}

TEST(RemoveBelowTest, RemovesALinkItselfAndNothingThroughALinkedFolder) {
  TempFolder dir, outside;
  outside.make_file("victim", "keep me");
  fs::create_symlink(outside.path() + "/victim", dir.path() + "/a.md");
  fs::create_symlink(outside.path(), dir.path() + "/files");
  // The link itself is the entry with that name, so it is removed and the victim behind it stays.
  ASSERT_TRUE(remove_below(dir.path(), "a.md").ok());
  EXPECT_FALSE(dir.has("a.md"));
  // Here the link stands on the way and not at the end. Following it would delete a file outside
  // the folder, so the call fails and names the link.
  auto through = remove_below(dir.path(), "files/victim");
  ASSERT_FALSE(through.ok());
  EXPECT_NE(through.error().find("/files: a link"), std::string::npos) << through.error();
  EXPECT_EQ(outside.read("victim"), "keep me");
}

}  // namespace store_files_test
}  // namespace core::store
