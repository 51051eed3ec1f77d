// Coordinated writes, the agents guide and cloud folder names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/CoordinatedFiles.h"
#include "app/sheets/AgentsGuide.h"
#include "app/sheets/CloudFolders.h"

namespace sheets {
namespace folder_files_test {

namespace fs = std::filesystem;

// Checks what a sheet folder holds on disk, using real temporary directories: whole-file writes
// and reads, the guide kept in AGENTS.md, and the naming and download state of cloud folders. The
// two helpers use plain streams, so setup and expectations do not depend on the code being tested.
// A missing file reads back as an empty string here, which is why existence is checked separately
// where it matters.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends. The parent
// folder must already exist.
void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST(CoordinatedFiles, WritesWholeFiles) {
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  platform::coordinatedWrite("", (root / "empty").string());
  EXPECT_TRUE(fs::exists(root / "empty"));
  EXPECT_EQ(fs::file_size(root / "empty"), 0u);
  // The old text is longer on purpose: writing over it in place without truncating would leave
  // "new and long".
  spit(root / "f", "old and long");
  platform::coordinatedWrite("new", (root / "f").string());
  EXPECT_EQ(slurp(root / "f"), "new");
  // Only the core's writer makes missing folders.
  platform::coordinatedWrite("x", (root / "missing/f").string());
  EXPECT_FALSE(fs::exists(root / "missing"));
  platform::CoordinatedFiles files;
  EXPECT_TRUE(files.write((root / "made/deeper/f").string(), "y"));
  EXPECT_EQ(files.read((root / "made/deeper/f").string()), "y");
  EXPECT_EQ(files.read((root / "none").string()), std::nullopt);
}

// A sheet.json handed over in pieces is written whole and known afterwards as this process's own
// write, as the joined bytes would be.
TEST(CoordinatedFiles, WritesPiecesAsTheJoinedBytes) {
  QTemporaryDir dir;
  const std::string path = (fs::path(dir.path().toStdString()) / "s/sheet.json").string();
  std::vector<std::string> many;
  // Piece i has i % 5 bytes, so every fifth one is empty and the total is 6000 bytes. 3000 pieces
  // is more than the 1024 buffers Linux takes in one writev call.
  for (int i = 0; i < 3000; ++i) many.push_back(std::string(size_t(i % 5), char('a' + i % 26)));
  const std::vector<std::vector<std::string>> cases = {{}, {"{", "", "}"}, many};
  platform::CoordinatedFiles files;
  for (const auto& pieces : cases) {
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    const std::vector<std::string_view> views(pieces.begin(), pieces.end());
    ASSERT_TRUE(files.write_pieces(path, views));
    EXPECT_TRUE(slurp(path) == whole);
    EXPECT_TRUE(platform::CoordinatedFiles::isOwnWrite(path, whole));
    // One extra byte is enough to make the content foreign. The path is the same for each case, so
    // the answer has to follow the latest write.
    EXPECT_FALSE(platform::CoordinatedFiles::isOwnWrite(path, whole + " "));
  }
}

// Links and pipes in a folder that came from elsewhere: nothing is written through them and
// nothing waits on them.
TEST(CoordinatedFiles, NeverWritesThroughALinkOrWaitsOnAPipe) {
  QTemporaryDir dir, elsewhere;
  fs::path root = dir.path().toStdString(), outside = elsewhere.path().toStdString();
  spit(outside / "victim", "keep me");
  fs::create_symlink(outside / "victim", root / "handwriting.json");
  ASSERT_EQ(::mkfifo((root / "sheet.md").c_str(), 0600), 0);
  // Opening a pipe that has no other end can block forever, so the calls run on their own thread
  // and the wait for them is bounded.
  auto done = std::async(std::launch::async, [&] {
    platform::coordinatedWrite("{}", (root / "handwriting.json").string());
    platform::coordinatedWrite("# text", (root / "sheet.md").string());
    platform::CoordinatedFiles files;
    return files.read((root / "sheet.md").string()).has_value();
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(done.get());
  // symlink_status looks at the entry itself. Following links would report a regular file even if
  // the link were still there.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "handwriting.json")));
  EXPECT_EQ(slurp(root / "handwriting.json"), "{}");
  EXPECT_EQ(slurp(outside / "victim"), "keep me");
  // The pipe is left alone and is no file to read.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root / "sheet.md")));
  // The write above replaced the link with a regular file, so the link is put back to test
  // reading. Its target is readable, yet the read must still give nothing.
  fs::remove(root / "handwriting.json");
  fs::create_symlink(outside / "victim", root / "handwriting.json");
  platform::CoordinatedFiles files;
  EXPECT_FALSE(files.read((root / "handwriting.json").string()));
}

TEST(AgentsGuide, MarkerRules) {
  // With the original executable's line the guide is the 40 lines it was made as: 2006 bytes, and
  // 10 more where it names the file manager for the Mac's own.
  std::string mac = agentsGuide("/Applications/Vovadavare.app/Contents/MacOS/mac zazez");
  EXPECT_EQ(mac.size(), 2016u);
  // 39 newlines with none at the end make 40 lines.
  EXPECT_EQ(std::count(mac.begin(), mac.end(), '\n'), 39);
  EXPECT_NE(mac.back(), '\n');

  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::path file = root / "AGENTS.md";
  std::string guide = agentsGuide("/usr/bin/vovadavare");
  struct Case {
    const char* name;
    std::optional<std::string> before;
    bool replaced;
  };
  // The marker decides whether the file may be replaced: without it the text belongs to the user
  // and stays. Bytes that are not UTF-8 keep the file even when the marker is present.
  const Case cases[] = {
      {"no file", std::nullopt, true},
      {"marker removed", std::string("# My own notes\n"), false},
      {"line added", guide + "\nmore", true},
      {"marker then text on its line", std::string(kGuideMarker) + " and more", true},
      {"not UTF-8", std::string(kGuideMarker) + "\n\xff\xfe", false},
  };
  for (const auto& c : cases) {
    fs::remove(file);
    if (c.before) spit(file, *c.before);
    writeAgentsGuide(root.string(), "/usr/bin/vovadavare");
    // Only the first case has no earlier content, and it expects the guide, so `before` is never
    // dereferenced empty.
    EXPECT_EQ(slurp(file), c.replaced ? guide : *c.before) << c.name;
  }
  // Equal to the guide: not written again.
  auto stamp = fs::last_write_time(file) - std::chrono::hours(1);
  // The content goes in before the time is set back, since writing would move the time to now. An
  // hour's gap makes any rewrite show.
  spit(file, guide);
  fs::last_write_time(file, stamp);
  writeAgentsGuide(root.string(), "/usr/bin/vovadavare");
  EXPECT_EQ(fs::last_write_time(file), stamp);
  EXPECT_NE(agentsGuide(thisExecutable()).find(thisExecutable()), std::string::npos);
}

TEST(CloudFolders, NamesAndMarkers) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
    bool synced;
  };
  // The name comes from the last part of the container, with its first letter raised and
  // "Documents" dropped: "myBoards" becomes "MyBoards". No name does not mean not synced, and the
  // Dropbox folder itself does not count while one below it does.
  const Case cases[] = {
      {"/home/u/Library/Mobile Documents/iCloud~com~example~notes/Documents/Ideas/2026",
       "iCloud Drive \u203a Notes \u203a Ideas \u203a 2026", true},
      {"/home/u/Library/Mobile Documents/iCloud~org~example~myBoards/Documents",
       "iCloud Drive \u203a MyBoards", true},
      {"/home/u/Library/Mobile Documents/com~apple~CloudDocs/Boards", std::nullopt, true},
      {"/home/u/Library/CloudStorage/Provider/Boards", std::nullopt, true},
      {"/home/u/Dropbox/Boards", std::nullopt, true},
      {"/home/u/Dropbox", std::nullopt, false},
      {"/home/u/Boards", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cloudFolderName(c.path), c.name) << c.path;
    EXPECT_EQ(isCloudSynced(c.path), c.synced) << c.path;
  }

  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::create_directories(root / "a");
  spit(root / "a/sheet.json", "{}");
  // A clock that moves only when `wait` is called, so a 180-second limit passes without real
  // waiting.
  double t = 0;
  int waits = 0;
  auto now = [&] { return t; };
  auto wait = [&] {
    ++waits;
    t += 1;
  };
  EXPECT_TRUE(waitForDownloads(root.string(), 180, now, wait));
  EXPECT_EQ(waits, 0);
  spit(root / "a/.sheet.json.icloud", "");
  spit(root / "a/b.ICLOUD", "");
  // Two files were added but one is counted: the first has a leading dot and a lower-case suffix,
  // the second has neither.
  EXPECT_EQ(missingDownloads(root.string()), 1);
  EXPECT_FALSE(waitForDownloads(root.string(), 180, now, wait));
  // The clock still stood at 0, as the first call never waited. Giving up comes when it reaches
  // 180, not one step later.
  EXPECT_EQ(waits, 180);
}

}  // namespace folder_files_test
}  // namespace sheets
