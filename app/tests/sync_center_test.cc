// Two sync centres, each with its own support folder, sync two folders of one workspace through
// app/tests/fake_service.py: arrivals with their times, merged edits, deletions with backups,
// restarts from state.json, and a hostile service that points at links, folders and endless blobs.
// Then the centre's own operations against the same service.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/platform/LinuxDesktop.h"
#include "app/sync/SyncCenter.h"
#include "app/sync/SyncFolder.h"
#include "app/tests/fake_service.h"
#include "app/tests/file_support.h"
#include "app/tests/qt_support.h"
#include "app/tests/sync_device.h"
#include "core/json/writer.h"

namespace syncing {
namespace sync_center_test {

namespace fs = std::filesystem;
using apptest::FakeService;
using apptest::slurp;
using apptest::spit;
using apptest::waitUntil;
using synctest::await;
using synctest::Device;
using synctest::keys;
using synctest::kPassword;
using synctest::kSalt;
using synctest::listRemote;
using synctest::settle;

// What the fake service was sent: the pushes, and the blobs it holds.
struct Sent {
  size_t pushes = 0, blobs = 0;
  bool operator==(const Sent&) const = default;
};
Sent sent(FakeService& fake) {
  auto state = fake.get("/_fake/sync");
  Sent out;
  for (auto& frame : state["frames"].items())
    if (frame["op"].as_string() == "push") ++out.pushes;
  out.blobs = static_cast<size_t>(state["blobs"].as_u64().value_or(0));
  return out;
}

int64_t mtimeOf(const fs::path& p) {
  struct stat info;
  if (::lstat(p.c_str(), &info) != 0) return 0;
  return millisecondsOf(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

void setTime(const fs::path& p, int64_t ms) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1000000}};
  ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

size_t times(const std::vector<std::vector<std::string>>& arrivals, const std::string& path) {
  size_t n = 0;
  for (auto& paths : arrivals) n += std::count(paths.begin(), paths.end(), path);
  return n;
}

std::vector<std::string> backupsOf(const Device& device) {
  std::vector<std::string> out;
  fs::path folder = fs::path(device.support) / "Sync" / device.key / "Backups";
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out.push_back(slurp(it->path()));
  return out;
}

class SyncCenterTest : public ::testing::Test {
 protected:
  void SetUp() override { apptest::ensureApp(); }
};

TEST_F(SyncCenterTest, TwoDevicesSyncOneWorkspace) {
  // One workspace whose password the service keeps, one whose password stays on the devices: the
  // devices' part is the same.
  for (auto [id, endToEnd] : {std::pair{"6F0E2B1C-3D4A-4B5C-8D6E-7F8091A2B3C4", false},
                              std::pair{"0A1B2C3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D", true}}) {
    SCOPED_TRACE(id);
    FakeService fake;
    auto uuid = *core::Uuid::parse(id);
    Device a(fake, "A", uuid), b(fake, "B", uuid);
    listRemote(fake, a.key, endToEnd);
    if (!endToEnd) a.secrets->items.clear(), b.secrets->items.clear();
    ASSERT_TRUE(a.connect() && b.connect());
    // A client without saved state starts paused, for the user to look the folder over.
    EXPECT_TRUE(await(a.center->refreshStatus(a.key)) && a.center->statuses[a.key].paused);
    await(a.center->resume(a.key));
    await(b.center->resume(b.key));
    EXPECT_EQ(a.center->connected, std::set<std::string>{a.key});

    // A sheet made on A arrives on B with its time.
    const std::string sheet = "Sheets/2025-03-04 0915/sheet.json";
    spit(a.root / sheet, R"({"title":"Ideas"})");
    setTime(a.root / sheet, 1700000000123);
    a.flush();
    // The arrival is told once the file stands with its time.
    ASSERT_TRUE(waitUntil([&] { return !b.arrived.empty(); }));
    EXPECT_EQ(slurp(b.root / sheet), R"({"title":"Ideas"})");
    EXPECT_EQ(mtimeOf(b.root / sheet), 1700000000123);
    // The account's listing then gives the size the workspace holds, not the 0 it began with.
    settle(a.center->refresh());
    ASSERT_EQ(a.center->remote.size(), 1u);
    EXPECT_GE(a.center->remote[0].bytes, std::string_view(R"({"title":"Ideas"})").size());
    EXPECT_EQ(a.center->bytesUsed, static_cast<double>(a.center->remote[0].bytes));

    // Edits on both sides merge.
    spit(a.root / "notes.md", "one\ntwo\nthree\nfour\nfive\n");
    a.flush();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(b.root / "notes.md"); }));
    spit(a.root / "notes.md", "ONE\ntwo\nthree\nfour\nfive\n");
    spit(b.root / "notes.md", "one\ntwo\nthree\nfour\nFIVE\n");
    a.flush();
    b.flush();
    const std::string merged = "ONE\ntwo\nthree\nfour\nFIVE\n";
    EXPECT_TRUE(waitUntil([&] {
      b.flush();
      return slurp(a.root / "notes.md") == merged && slurp(b.root / "notes.md") == merged;
    })) << slurp(a.root / "notes.md")
        << "|" << slurp(b.root / "notes.md");

    // A delete on A removes the file on B, keeps a copy and clears the emptied folders.
    fs::remove_all(a.root / "Sheets");
    a.flush();
    // (The arrival is told after the pass, so the folders are cleared by then.)
    ASSERT_TRUE(waitUntil([&] { return times(b.arrived, sheet) == 2; }));
    EXPECT_FALSE(fs::exists(b.root / "Sheets"));
    EXPECT_TRUE(fs::is_directory(b.root));
    auto copies = backupsOf(b);
    EXPECT_NE(std::find(copies.begin(), copies.end(), R"({"title":"Ideas"})"), copies.end());

    // Each pass reported its arrivals once: the sheet when it came and when it went.
    for (auto& paths : b.arrived)
      EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
    EXPECT_TRUE(b.logged("Downloaded: " + sheet));

    // A restart resumes from state.json and sends nothing again.
    b.flush();
    Sent before = sent(fake);
    b.center.reset();
    b.arrived.clear();
    b.start(fake, "B");
    ASSERT_TRUE(b.connect());
    EXPECT_FALSE(await(b.center->refreshStatus(b.key)) && b.center->statuses[b.key].paused);
    b.flush();
    EXPECT_EQ(sent(fake), before);
    EXPECT_TRUE(b.arrived.empty());
    EXPECT_EQ(slurp(b.root / "notes.md"), merged);
  }
}

TEST_F(SyncCenterTest, ASheetFolderGoneFromTheWorkspaceIsDeletedOnTheOtherDevice) {
  FakeService fake;
  auto uuid = core::Uuid::random();
  Device a(fake, "A", uuid), b(fake, "B", uuid);
  listRemote(fake, a.key, false);
  a.secrets->items.clear(), b.secrets->items.clear();
  ASSERT_TRUE(a.connect() && b.connect());
  await(a.center->resume(a.key));
  await(b.center->resume(b.key));
  // Two sheets and a note that stays, written long enough ago to go at once.
  spit(a.root / "notes.md", "kept");
  setTime(a.root / "notes.md", 1700000000123);
  const fs::path trashed = "Sheets/2025-03-04 0915", removed = "Sheets/2025-03-05 1000";
  for (const fs::path& sheet : {trashed, removed}) {
    spit(a.root / sheet / "sheet.json", R"({"title":")" + sheet.filename().string() + R"("})");
    setTime(a.root / sheet / "sheet.json", 1700000000123);
  }
  a.flush();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(b.root / removed / "sheet.json"); }));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(b.root / trashed / "sheet.json"); }));

  // Nothing tells sync of either: the folder itself is watched.
  platform::QtTrash trash(a.dir.path().toStdString() + "/data");
  ASSERT_TRUE(trash.moveToTrash((a.root / trashed).string()));
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(b.root / trashed); }));
  fs::remove_all(a.root / removed);
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(b.root / removed); }));
  EXPECT_EQ(slurp(b.root / "notes.md"), "kept");
}

// A sheet deleted on A leaves nothing of itself on B: the files B wrote from it (sheet.md, the
// preview, the handwriting) go to B's Trash with its folder, as a sheet deleted there would.
TEST_F(SyncCenterTest, ASheetDeletedOnOneDeviceGoesToTheTrashWholeOnTheOther) {
  FakeService fake;
  auto uuid = core::Uuid::random();
  Device a(fake, "A", uuid), b(fake, "B", uuid);
  listRemote(fake, a.key, false);
  a.secrets->items.clear(), b.secrets->items.clear();
  ASSERT_TRUE(a.connect() && b.connect());
  await(a.center->resume(a.key));
  await(b.center->resume(b.key));
  const fs::path deleted = "Sheets/2025-03-04 0915", kept = "Sheets/2025-03-05 1000";
  for (const fs::path& file : {deleted / "sheet.json", deleted / "pictures/A.png", kept / "sheet.json"}) {
    spit(a.root / file, file.string());
    setTime(a.root / file, 1700000000123);
  }
  a.flush();
  ASSERT_TRUE(waitUntil([&] {
    return fs::exists(b.root / deleted / "pictures/A.png") && fs::exists(b.root / deleted / "sheet.json") &&
           fs::exists(b.root / kept / "sheet.json");
  }));
  const char* written[] = {"sheet.md", "preview.png", "handwriting.json"};
  for (const fs::path& sheet : {deleted, kept})
    for (const char* name : written) spit(b.root / sheet / name, name);

  ASSERT_TRUE(a.trash.moveToTrash((a.root / deleted).string()));
  ASSERT_TRUE(waitUntil([&] { return !fs::exists(b.root / deleted); }));
  fs::path trash = fs::path(b.dir.path().toStdString()) / "data/Trash";
  const std::string name = deleted.filename().string();
  for (const char* file : written) EXPECT_EQ(slurp(trash / "files" / name / file), file);
  EXPECT_FALSE(fs::exists(trash / "files" / name / "sheet.json"));
  EXPECT_TRUE(fs::exists(trash / "info" / (name + ".trashinfo")));
  auto copies = backupsOf(b);
  EXPECT_NE(std::find(copies.begin(), copies.end(), (deleted / "sheet.json").string()), copies.end());
  for (const char* file : written) EXPECT_EQ(slurp(b.root / kept / file), file);
  EXPECT_EQ(slurp(b.root / kept / "sheet.json"), (kept / "sheet.json").string());
}

TEST_F(SyncCenterTest, AHostileServiceCannotReachOutOfTheWorkspace) {
  FakeService fake;
  fake.put("/_fake/sync/settings", R"({"file_size": 1048576})");
  auto uuid = *core::Uuid::parse("1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0");
  Device b(fake, "B", uuid);
  listRemote(fake, b.key, true);
  fs::path canary = fs::path(b.dir.path().toStdString()) / "canary";
  spit(canary / "canary.txt", "untouched");
  fs::create_directory_symlink(canary, b.root / "link");
  spit(b.root / "Sheets/kept/sheet.json", "{}");
  ASSERT_TRUE(b.connect());
  await(b.center->resume(b.key));
  b.flush();
  auto push = [&](const std::string& fields) {
    fake.post("/_fake/sync/push", R"({"workspace":")" + b.key + R"(","password":")" + kPassword +
                                      R"(","salt":")" + kSalt + R"(",)" + fields + "}");
  };
  auto resident = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
    return 0LL;
  };
  long long before = resident();
  push(R"("path":"link/canary.txt","content":"6576696c")");
  push(R"("path":"Sheets","deleted":true)");
  push(R"("path":"big.bin","content":"00","endless":true)");
  ASSERT_TRUE(waitUntil([&] { return b.logged(std::string(kTooLarge)); }))
      << testing::PrintToString(b.log()) << " streamed "
      << core::json::to_text(fake.get("/_fake/sync")["streamed"], core::json::Layout::Compact);
  EXPECT_EQ(slurp(canary / "canary.txt"), "untouched");
  EXPECT_TRUE(fs::exists(b.root / "Sheets/kept/sheet.json"));
  EXPECT_FALSE(fs::exists(b.root / "big.bin"));
  auto streamed = fake.get("/_fake/sync")["streamed"];
  ASSERT_EQ(streamed.if_object() ? streamed.if_object()->size() : 0u, 1u);
  for (auto& [name, bytes] : *streamed.if_object()) EXPECT_LT(bytes.as_f64().value_or(0), 64 << 20) << name;
  EXPECT_LT(resident() - before, 256LL << 20);
}

TEST_F(SyncCenterTest, QuittingSendsWhatIsPending) {
  FakeService fake;
  auto uuid = *core::Uuid::parse("2C3D4E5F-6071-4283-94A5-B6C7D8E9F0A1");
  Device a(fake, "A", uuid);
  listRemote(fake, a.key, true);
  auto& shared = SyncCenter::shared();
  shared.hooks = a.center->hooks;
  a.center.reset();
  settle(shared.connect(a.workspace()));
  ASSERT_TRUE(shared.connected.count(a.key));
  await(shared.resume(a.key));
  // A change that would otherwise settle for seconds first.
  spit(a.root / "late.md", "written just before quitting");
  Sent before = sent(fake);
  EXPECT_TRUE(waitUntil([] { return SyncCenter::flushed(); }));
  EXPECT_EQ(sent(fake).pushes, before.pushes + 1);
  SyncCenter::stopAll();
  EXPECT_TRUE(shared.connected.empty());
  EXPECT_FALSE(shared.lives(a.key));
}

TEST_F(SyncCenterTest, VersionsDeletedFilesAndRecentChanges) {
  FakeService fake;
  auto uuid = *core::Uuid::parse("3D4E5F60-7182-4394-A5B6-C7D8E9F0A1B2");
  Device a(fake, "A", uuid);
  listRemote(fake, a.key, true);
  auto on = [&](bool on) { a.defaults->setBool("sync-" + a.key, on); };
  // Nothing is asked of a workspace that is not connected.
  auto notYet = await(a.center->deletedFiles(a.key));
  ASSERT_FALSE(notYet);
  EXPECT_EQ(notYet.error().message, kConnectFirst);
  auto notRead = await(a.center->largestFiles(a.key, 5));
  ASSERT_FALSE(notRead);
  EXPECT_EQ(notRead.error().message, kConnectFirst);
  EXPECT_TRUE(await(a.center->logEntries(a.key)).empty());
  EXPECT_FALSE(await(a.center->selective(a.key)));
  EXPECT_EQ(fake.get("/_fake/sync")["sockets"].items().size(), 0u);

  ASSERT_TRUE(a.connect());
  await(a.center->resume(a.key));
  const std::string sheet = "Sheets/s1/sheet.json";
  // (A folder emptied of everything it synced pauses its sync instead of deleting it all.)
  spit(a.root / "keep.md", "stays");
  spit(a.root / sheet, R"({"v":1})");
  a.flush();
  spit(a.root / sheet, R"({"v":2})");
  a.flush();

  // The version list waits for the sync switch; restoring does not.
  on(false);
  auto off = await(a.center->versions("s1"));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message, kHistoryNeedsSync);
  on(true);
  auto versions = await(a.center->versions("s1"));
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_EQ((*versions)[0].path, sheet);
  on(false);
  ASSERT_TRUE(await(a.center->restoreVersion((*versions)[1])));
  a.flush();
  EXPECT_EQ(slurp(a.root / sheet), R"({"v":1})");
  EXPECT_TRUE(a.logged("Restored: " + sheet));
  // The restored file's change is ours: told once, for that file only.
  EXPECT_FALSE(SyncCenter::restoredHere((a.root / "Sheets/other/sheet.json").string()));
  EXPECT_TRUE(SyncCenter::restoredHere((a.root / sheet).string()));
  EXPECT_FALSE(SyncCenter::restoredHere((a.root / sheet).string()));

  // Recent changes leave the log as it is.
  auto log = a.log();
  auto recent = await(a.center->recentChanges(a.key, std::nullopt));
  ASSERT_TRUE(recent);
  EXPECT_GE(recent->items.size(), 3u);
  EXPECT_FALSE(recent->more);
  EXPECT_EQ(a.log(), log);

  // A deleted file comes back from its last version that is not the deletion.
  // (A path just sent waits a moment before it is sent again, deletion included.)
  fs::remove_all(a.root / "Sheets");
  a.flush();
  SyncCenter::Answer<std::vector<service::SyncDeleted>> deleted = vova::err(SyncCenter::Problem{});
  ASSERT_TRUE(waitUntil([&] {
    deleted = await(a.center->deletedFiles(a.key));
    return deleted && !deleted->empty();
  }));
  ASSERT_EQ(deleted->size(), 1u);
  EXPECT_EQ((*deleted)[0].path, sheet);
  ASSERT_TRUE(await(a.center->restoreDeleted(*deleted, a.key)));
  a.flush();
  EXPECT_EQ(slurp(a.root / sheet), R"({"v":1})");
  EXPECT_TRUE(await(a.center->restoreDeleted({}, a.key)));

  auto largest = await(a.center->largestFiles(a.key, 5));
  ASSERT_TRUE(largest);
  ASSERT_EQ(largest->size(), 2u);
  EXPECT_EQ((*largest)[0].path, sheet);
}

TEST_F(SyncCenterTest, PruneStopsAtTheFirstRefusal) {
  FakeService fake;
  Device a(fake, "A", core::Uuid::random());
  auto listings = [&] { return synctest::sentCount(fake, "GET", "/api/sync/workspaces"); };
  EXPECT_EQ(await(a.center->prune()), std::optional<uint64_t>(0));
  EXPECT_EQ(listings(), 1u);

  fake.put("/_fake/sync/settings", R"({"refuse_prune":["w2"],"freed":{"w1":100,"w3":7}})");
  for (const char* id : {"w1", "w2", "w3"}) a.center->remote.push_back(service::SyncRemote{.id = id});
  EXPECT_EQ(await(a.center->prune()), std::nullopt);
  EXPECT_EQ(a.center->problem, "Only the owner prunes this workspace.");
  EXPECT_EQ(listings(), 1u);
  auto pruned = fake.get("/_fake/sync")["pruned"].items();
  std::vector<std::string> asked;
  for (auto& p : pruned) asked.push_back(std::string(p.as_string().value_or("")));
  EXPECT_EQ(asked, (std::vector<std::string>{"w1", "w2"}));

  fake.put("/_fake/sync/settings", R"({"refuse_prune":[]})");
  a.center->remote.clear();
  for (const char* id : {"w1", "w2", "w3"}) a.center->remote.push_back(service::SyncRemote{.id = id});
  EXPECT_EQ(await(a.center->prune()), std::optional<uint64_t>(107));
  EXPECT_EQ(a.center->problem, std::nullopt);

  // Signed out: nothing is asked and no problem shows.
  a.center->hooks.session = [] { return std::optional<std::string>(); };
  size_t asks = fake.get("/_fake/sync")["pruned"].items().size();
  EXPECT_EQ(await(a.center->prune()), std::nullopt);
  EXPECT_EQ(a.center->problem, std::nullopt);
  EXPECT_EQ(fake.get("/_fake/sync")["pruned"].items().size(), asks);
}

TEST_F(SyncCenterTest, ReportPauseAndResume) {
  FakeService fake;
  auto uuid = *core::Uuid::parse("4E5F6071-8293-44A5-B6C7-D8E9F0A1B2C3");
  Device a(fake, "A", uuid);
  listRemote(fake, a.key, true);
  a.defaults->remove("syncDeviceName");
  a.defaults->setBool("sync-" + a.key, false);
  std::string report = await(a.center->statusReport(a.workspace()));
  auto lines = QString::fromStdString(report).split('\n');
  ASSERT_EQ(lines.size(), 5) << report;
  EXPECT_TRUE(lines[0].startsWith("Vovadavare "));
  EXPECT_EQ(lines[1].toStdString(), "Device: " + QSysInfo::machineHostName().toStdString() + " · linux · " +
                                        QSysInfo::prettyProductName().toStdString());
  EXPECT_EQ(lines[2].toStdString(), "Workspace: Ideas · " + a.key);
  EXPECT_EQ(lines[3].toStdString(), "Connected: false · on: false · problem: none");
  EXPECT_EQ(lines[4], "Log:");

  a.defaults->setBool("sync-" + a.key, true);
  ASSERT_TRUE(a.connect());
  await(a.center->resume(a.key));
  await(a.center->pause(a.key));
  EXPECT_TRUE(a.center->connected.count(a.key));
  EXPECT_TRUE(a.center->statuses[a.key].paused);
  EXPECT_EQ(a.center->statuses[a.key].pause_reason, "Paused");
  report = await(a.center->statusReport(a.workspace()));
  EXPECT_NE(report.find("\nStatus: version "), std::string::npos) << report;
  EXPECT_NE(report.find(" · paused true · "), std::string::npos) << report;
  EXPECT_NE(report.find("\nSkipped: \nLog:"), std::string::npos) << report;

  // While paused nothing comes in; resuming fetches it at once.
  fake.post("/_fake/sync/push", R"({"workspace":")" + a.key + R"(","password":")" + kPassword +
                                    R"(","salt":")" + kSalt +
                                    R"(","path":"from-elsewhere.md","content":"6869"})");
  QThread::msleep(300);
  EXPECT_FALSE(fs::exists(a.root / "from-elsewhere.md"));
  await(a.center->resume(a.key));
  EXPECT_EQ(slurp(a.root / "from-elsewhere.md"), "hi");
  EXPECT_FALSE(a.center->statuses[a.key].paused);
}

}  // namespace sync_center_test
}  // namespace syncing
