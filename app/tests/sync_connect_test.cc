// The sync centre turning sync on against app/tests/fake_service.py: creating standard and
// end-to-end remote workspaces, a second device that needs the password, final refusals, the
// reconnect back-off and the keep-alive on a clock the test moves, turning off during a connect,
// saves and arrivals, and the device name on the socket.
#include <gtest/gtest.h>

#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/telemetry/Telemetry.h"
#include "app/tests/file_support.h"
#include "app/tests/qt_support.h"
#include "app/tests/sync_device.h"

namespace syncing {
namespace sync_connect_test {

namespace fs = std::filesystem;
using apptest::FakeService;
using apptest::slurp;
using apptest::spit;
using apptest::waitUntil;
using synctest::await;
using synctest::Device;
using synctest::kPassword;
using synctest::listRemote;
using synctest::ManualClock;
using synctest::settle;

// Drives the sync centre through whole connects against the fake service and judges each outcome
// from two sides: the centre's own sets and maps, and the state the service reports under
// /_fake/sync. The fixture records telemetry by name, so a test can also tell how many failures
// were reported. Tests about waiting give the device a manual clock and start it again before
// connecting, then move time themselves; real waits only let the event loop and the service
// answer. Tests that need an existing remote list it before the first connect.
core::json::Value remoteOn(FakeService& fake, const std::string& key) {
  return fake.get("/_fake/sync")["remotes"][key];
}

// Counts the sockets opened so far, closed ones included: a reconnect takes the count from 1 to 2,
// so an unchanged count proves that nothing connected again.
size_t sockets(FakeService& fake) { return fake.get("/_fake/sync")["sockets"].items().size(); }

class SyncConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    // The hooks are static and capture this fixture, so TearDown has to clear them: a later report
    // would otherwise write into a destroyed test.
    shell::Telemetry::heard = [this](std::string_view name, const auto&) { events.emplace_back(name); };
    shell::Telemetry::heardError = [this](std::string_view type, const auto&) { errors.emplace_back(type); };
  }
  void TearDown() override {
    shell::Telemetry::heard = nullptr;
    shell::Telemetry::heardError = nullptr;
  }
  // Names in the order they were reported, without their details. They add up over a whole test,
  // across its devices.
  std::vector<std::string> events, errors;
};

TEST_F(SyncConnect, TurningOnCreatesAStandardRemoteAndStartsPaused) {
  FakeService fake;
  // The line break in the name would start a header of its own if it reached the socket's request
  // unchanged.
  Device a(fake, "Desk\r\nX-Evil: 1", core::Uuid::random());
  // Emptied first, so that the keychain check further down proves that turning on wrote nothing
  // there.
  a.secrets->items.clear();
  // There is a file to send, so the count of 0 blobs below shows the pause at work and not an
  // empty folder.
  spit(a.root / "Sheets/s1/sheet.json", R"({"v":1})");
  settle(a.center->turnOn(a.workspace()));
  ASSERT_TRUE(a.center->connected.count(a.key)) << a.center->problems[a.key];

  // The remote is made with the password the service keeps; nothing goes to the keychain.
  auto made = remoteOn(fake, a.key);
  EXPECT_EQ(made["encryption"].as_string(), "standard");
  EXPECT_EQ(made["name"].as_string(), "Ideas");
  EXPECT_TRUE(made["password"].as_string());
  EXPECT_TRUE(a.secrets->items.empty());
  EXPECT_EQ(a.center->remote.size(), 1u);

  // The socket carries the session and the device name, without its line break.
  auto opened = fake.get("/_fake/sync")["sockets"].items();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["authorization"].as_string(), "Bearer tok-1");
  EXPECT_EQ(opened[0]["device"].as_string(), "DeskX-Evil: 1");

  // A first connect waits, paused, for the user to look the folder over.
  EXPECT_TRUE(a.center->statuses[a.key].paused);
  EXPECT_EQ(fake.get("/_fake/sync")["blobs"].as_u64(), 0u);
  EXPECT_EQ(events, std::vector<std::string>{"sync_turned_on"});
  EXPECT_TRUE(a.center->connecting.empty());
}

TEST_F(SyncConnect, TheStartFlagSendsTheFilesAtOnceAndIsUsedOnce) {
  FakeService fake;
  Device a(fake, "A", core::Uuid::random());
  listRemote(fake, a.key, false);
  a.secrets->items.clear();
  spit(a.root / "notes.md", "hello");
  // The flag lifts the pause of a first connect. Connecting removes it, so it cannot lift a later
  // one.
  a.defaults->setBool("sync-start-" + a.key, true);
  ASSERT_TRUE(a.connect());
  EXPECT_FALSE(a.defaults->has("sync-start-" + a.key));
  EXPECT_FALSE(a.center->statuses[a.key].paused);
  EXPECT_TRUE(waitUntil([&] { return fake.get("/_fake/sync")["blobs"].as_u64() == 1u; }, 10));
}

TEST_F(SyncConnect, AnEndToEndRemoteKeepsItsPasswordAndASecondDeviceAsksForIt) {
  FakeService fake;
  auto id = core::Uuid::random();
  Device a(fake, "A", id), b(fake, "B", id);
  a.secrets->items.clear();
  b.secrets->items.clear();
  // Passing a password is what makes the remote end-to-end; turnOn, given none, makes a standard
  // one. The remote takes the workspace's own id, which is how the second device finds it.
  auto created = await(a.center->createRemote(a.workspace(), "  ", std::string(kPassword)));
  ASSERT_EQ(created, std::optional(id)) << a.center->problems[a.key];
  EXPECT_EQ(remoteOn(fake, a.key)["encryption"].as_string(), "e2e");
  EXPECT_FALSE(remoteOn(fake, a.key)["password"].as_string());
  EXPECT_EQ((a.secrets->items[{kPasswordService, a.key}]), kPassword);
  EXPECT_TRUE(a.center->newPasswords.empty());
  // This marker outlives the connection. It is what lets a later connect refuse a listing that
  // calls the same workspace standard.
  EXPECT_TRUE(fs::exists(fs::path(*a.center->stateFolder(a.key)) / "end-to-end"));

  // The other device has no password: it waits for one and is not retried.
  settle(b.center->turnOn(b.workspace()));
  EXPECT_EQ(b.center->needsPassword, std::set<std::string>{b.key});
  EXPECT_TRUE(b.center->refused.count(b.key));
  EXPECT_EQ(b.center->problems[b.key], "It's end-to-end encrypted: enter its password on this device.");
  EXPECT_FALSE(b.center->reconnectPending(b.key));
  EXPECT_FALSE(b.center->lives(b.key));
  // Only B has failed so far, and only once: creating the remote on A reported nothing.
  EXPECT_EQ(errors, std::vector<std::string>{"sync.e2e"});
  settle(b.center->reconnectAll());
  // The one socket is A's. reconnectAll passes over a refused workspace, so B opened none.
  EXPECT_EQ(sockets(fake), 1u);

  // A wrong password changes nothing; the right one is kept and connects.
  EXPECT_FALSE(await(b.center->unlock(b.workspace(), "not it")));
  EXPECT_TRUE(b.center->needsPassword.count(b.key));
  EXPECT_TRUE(b.secrets->items.empty());
  EXPECT_TRUE(await(b.center->unlock(b.workspace(), kPassword)));
  EXPECT_TRUE(b.center->connected.count(b.key));
  EXPECT_TRUE(b.center->needsPassword.empty() && b.center->refused.empty());
  EXPECT_EQ((b.secrets->items[{kPasswordService, b.key}]), kPassword);

  // A kept password that no longer fits is dropped after one refusal.
  Device c(fake, "C", id);
  // Replaces whatever the device began with, so the connect finds a password and tries it, unlike
  // B, which had none to try.
  c.secrets->items[{kPasswordService, c.key}] = "stale";
  settle(c.center->connect(c.workspace()));
  EXPECT_EQ(c.center->problems[c.key], "That isn't this workspace's password: enter it again.");
  EXPECT_TRUE(c.secrets->items.empty());
}

TEST_F(SyncConnect, FinalRefusalsScheduleNothing) {
  struct Case {
    const char* what;
    // Runs after the restart on the manual clock and before the connect, to set up the service and
    // the state folder.
    std::function<void(FakeService&, Device&)> arrange;
    // The telemetry type without its "sync." prefix.
    std::string code;
    bool gone;
  };
  std::vector<Case> cases{
      {"synced before, no longer listed",
       [](FakeService&, Device& d) { spit(fs::path(*d.center->stateFolder(d.key)) / "state.json", "{}"); },
       "gone", true},
      {"marked end-to-end, listed standard",
       [](FakeService& fake, Device& d) {
         listRemote(fake, d.key, false);
         spit(fs::path(*d.center->stateFolder(d.key)) / "end-to-end", "");
         d.secrets->items.clear();
       },
       "downgrade", false},
      {"written by a newer version",
       [](FakeService& fake, Device& d) {
         fake.put("/_fake/sync/remote", R"({"id":")" + d.key + R"(","name":"Ideas","version":2})");
       },
       "update", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeService fake;
    Device d(fake, "D", core::Uuid::random());
    auto clock = std::make_shared<ManualClock>();
    d.clock = clock;
    // The device already started a centre when it was constructed. The clock has to be set before
    // this second start, which builds the centre that uses it.
    d.start(fake, "D");
    c.arrange(fake, d);
    // The cases share one fixture, so the errors of the case before would still be here.
    errors.clear();
    settle(d.center->connect(d.workspace()));
    EXPECT_TRUE(d.center->refused.count(d.key));
    EXPECT_EQ(d.center->gone.count(d.key) > 0, c.gone);
    EXPECT_FALSE(d.center->reconnectPending(d.key));
    // With false, asked gives every wait ever requested, fired ones too. An empty list therefore
    // means that no retry was scheduled at any time.
    EXPECT_TRUE(clock->asked(d.center.get(), false).empty());
    EXPECT_EQ(errors, std::vector<std::string>{"sync." + c.code});
    EXPECT_EQ(sockets(fake), 0u);
  }
}

TEST_F(SyncConnect, FailuresBackOffOnTheClock) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  auto clock = std::make_shared<ManualClock>();
  d.clock = clock;
  d.start(fake, "D");
  // Nothing listens here: every connect fails without a refusal code.
  d.center->hooks.host = [] { return QUrl("http://127.0.0.1:9"); };
  settle(d.center->connect(d.workspace()));
  EXPECT_FALSE(d.center->refused.count(d.key));
  EXPECT_EQ(errors.size(), 1u);
  const QObject* center = d.center.get();
  // The wait doubles from one second and stops at a minute: attempt 0 asks for 1000, attempt 5 for
  // 32000, and attempt 6 would ask for 64000 but gets 60000. Eight rounds fire eight waits, and
  // the last failure asks for the ninth.
  for (size_t attempt = 0; attempt < 8; ++attempt) {
    ASSERT_TRUE(waitUntil([&] { return clock->asked(center, false).size() == attempt + 1; }, 10)) << attempt;
    // A drop while one is pending neither waits again nor counts.
    d.center->scheduleReconnect(d.key);
    EXPECT_EQ(clock->asked(center, false).size(), attempt + 1);
    EXPECT_EQ(d.center->backoff[d.key], attempt);
    // Without false, asked gives only the waits still pending. Moving the clock by exactly that
    // much fires the reconnect, which fails and schedules the next one.
    clock->advance(clock->asked(center).at(0));
  }
  ASSERT_TRUE(waitUntil([&] { return clock->asked(center, false).size() == 9; }, 10));
  EXPECT_EQ(clock->asked(center, false),
            (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));

  // Turned off, the pending reconnect connects nothing.
  ASSERT_TRUE(d.center->reconnectPending(d.key));
  settle(d.center->turnOff(d.key));
  EXPECT_FALSE(d.center->reconnectPending(d.key));
  size_t failures = errors.size();
  // A minute covers the longest back-off. A reconnect that was still alive would fire here, fail
  // and add an error.
  clock->advance(60000);
  QTest::qWait(200);
  EXPECT_EQ(errors.size(), failures);
  EXPECT_TRUE(d.center->problems.empty());
}

TEST_F(SyncConnect, SilentSocketsCloseAtTenSecondsAndDropsReconnect) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  listRemote(fake, d.key, true);
  auto clock = std::make_shared<ManualClock>();
  d.clock = clock;
  d.start(fake, "D");
  ASSERT_TRUE(d.connect());
  d.center->startTimer();
  // The second call adds no second tick: one wait of 30000 is pending below.
  d.center->startTimer();
  const QObject* center = d.center.get();
  // The centre asks for the tick and the actor for each ping's deadline, so the waits are told
  // apart by who asked.
  const QObject* actor = d.center->actor(d.key);
  EXPECT_EQ(clock->asked(center), std::vector<int64_t>{30000});

  // An answered ping keeps the socket.
  clock->advance(30000);
  ASSERT_TRUE(waitUntil([&] { return clock->asked(actor, false) == std::vector<int64_t>{10000}; }, 10));
  // Real time for the answer to arrive, while the manual clock stands still and the deadline
  // cannot pass.
  QTest::qWait(200);
  EXPECT_TRUE(d.center->connected.count(d.key));
  // The next tick is asked for once the ping has settled, so ticks do not pile up.
  EXPECT_EQ(clock->asked(center), std::vector<int64_t>{30000});

  // One that stays silent closes it at the deadline.
  fake.put("/_fake/sync/settings", R"({"mute_pings": true})");
  clock->advance(30000);
  ASSERT_TRUE(waitUntil([&] { return clock->asked(actor, false).size() == 2; }, 10));
  QTest::qWait(200);
  // The ping is unanswered, but its ten seconds have not passed on the manual clock, so the socket
  // stays.
  EXPECT_TRUE(d.center->connected.count(d.key));
  // The tick goes on once the ping has settled: its reconnect opens a new socket.
  fake.put("/_fake/sync/settings", R"({"mute_pings": false})");
  clock->advance(10000);
  ASSERT_TRUE(waitUntil([&] { return sockets(fake) == 2 && d.center->connected.count(d.key) > 0; }, 20));
  EXPECT_FALSE(d.center->backoff.count(d.key));
  EXPECT_FALSE(d.center->reconnectPending(d.key));
}

TEST_F(SyncConnect, TurningOffDuringAConnectLeavesNoActor) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  listRemote(fake, d.key, true);
  // Left unawaited, so that turning off meets a connect still under way. Both are settled before
  // the checks, since the connect could otherwise still leave an actor behind.
  auto connecting = d.center->connect(d.workspace());
  EXPECT_TRUE(d.center->connecting.count(d.key));
  settle(d.center->turnOff(d.key));
  settle(connecting);
  EXPECT_FALSE(d.center->lives(d.key));
  EXPECT_TRUE(d.center->connected.empty());
  EXPECT_TRUE(d.center->connecting.empty());
  // The connect may have sent frames before it was stopped, so the later count is compared with
  // this one and not with 0.
  size_t frames = fake.get("/_fake/sync")["frames"].items().size();
  spit(d.root / "later.md", "not sent");
  QTest::qWait(300);
  EXPECT_EQ(fake.get("/_fake/sync")["frames"].items().size(), frames);
  // Turning off stores an explicit false: a missing value would read as true here and fail.
  EXPECT_FALSE(d.defaults->boolean("sync-" + d.key).value_or(true));
}

TEST_F(SyncConnect, ArrivalsSavesAndRenames) {
  FakeService fake;
  auto id = core::Uuid::random();
  Device a(fake, "A", id), b(fake, "B", id);
  listRemote(fake, a.key, true);
  std::vector<core::Uuid> reloaded;
  b.center->hooks.reloadWorkspaceFile = [&](const core::Uuid& id) {
    reloaded.push_back(id);
    return id;
  };
  ASSERT_TRUE(a.connect() && b.connect());
  await(a.center->resume(a.key));
  await(b.center->resume(b.key));

  // A save is sent at once, without waiting for the file to settle.
  spit(a.root / "Sheets/s1/sheet.json", R"({"v":1})");
  // Names the sheet that was saved; the workspace record below belongs to no sheet and is passed
  // as nullopt.
  settle(a.center->sheetSaved(std::string("s1")));
  ASSERT_TRUE(waitUntil([&] { return !b.arrived.empty(); }, 2));
  EXPECT_EQ(b.arrived, (std::vector<std::vector<std::string>>{{"Sheets/s1/sheet.json"}}));
  EXPECT_EQ(slurp(b.root / "Sheets/s1/sheet.json"), R"({"v":1})");
  // Only the workspace record calls for a reload; a sheet's arrival does not.
  EXPECT_TRUE(reloaded.empty());

  // The workspace's own record is taken back in before the arrival is told.
  spit(a.root / ".vovadavare/workspace.json", R"({"id":")" + a.key + R"(","name":"Renamed"})");
  settle(a.center->sheetSaved(std::nullopt));
  EXPECT_TRUE(waitUntil(
      [&] {
        settle(a.center->flushAll());
        return b.arrived.size() == 2;
      },
      20));
  // Exactly one reload, already recorded when the second arrival was seen, so listeners hear of
  // the arrival with the new record in place.
  EXPECT_EQ(reloaded, std::vector<core::Uuid>{id});
}

TEST_F(SyncConnect, StartingOverWhenTheRemoteWentMakesItAnew) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  d.secrets->items.clear();
  settle(d.center->turnOn(d.workspace()));
  ASSERT_TRUE(d.center->connected.count(d.key));
  fs::path state(*d.center->stateFolder(d.key));
  // What lies behind a link in the state folder is not the folder's to remove.
  QTemporaryDir outside;
  fs::path canary = fs::path(outside.path().toStdString()) / "canary.txt";
  spit(canary, "untouched");
  fs::create_directory_symlink(canary.parent_path(), state / "linked");

  // Deleted on another device: this one is refused for good, and turning off keeps the state.
  EXPECT_TRUE(await(d.center->perform(service::deleteRemoteRequest(d.key), "tok-1")));
  settle(d.center->turnOff(d.key));
  // Turning off stored the switch as false, so it is set again before connecting.
  d.defaults->setBool("sync-" + d.key, true);
  settle(d.center->connect(d.workspace()));
  // Same rule as the "gone" refusal: the saved state is there and the listing is not.
  EXPECT_TRUE(d.center->gone.count(d.key) && d.center->refused.count(d.key));
  EXPECT_TRUE(fs::exists(state / "state.json"));

  // Starting over clears the refusal and the old state, then creates the remote again. With no
  // saved state left, the workspace counts as a first connect and waits paused.
  settle(d.center->startOver(d.workspace()));
  EXPECT_TRUE(d.center->connected.count(d.key)) << d.center->problems[d.key];
  EXPECT_TRUE(d.center->gone.empty() && d.center->refused.empty());
  EXPECT_EQ(remoteOn(fake, d.key)["name"].as_string(), "Ideas");
  EXPECT_TRUE(d.center->statuses[d.key].paused);
  // The link itself was removed, and the file behind it was not touched.
  EXPECT_FALSE(fs::exists(state / "linked"));
  EXPECT_EQ(slurp(canary), "untouched");
}

TEST_F(SyncConnect, TheDeviceNameIsTrimmedAndEveryWorkspaceReconnects) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  listRemote(fake, d.key, true);
  ASSERT_TRUE(d.connect());
  // Trimmed, the name is empty and is stored so; the socket then carries the fallback name. The
  // change alone makes the connected workspace open a second socket.
  d.center->setDeviceName(" \t ");
  EXPECT_EQ(d.defaults->text("syncDeviceName"), "");
  ASSERT_TRUE(waitUntil([&] { return sockets(fake) == 2 && d.center->connected.count(d.key); }, 20));
  auto opened = fake.get("/_fake/sync")["sockets"].items();
  EXPECT_EQ(opened[1]["device"].as_string(), QSysInfo::machineHostName().toStdString());
}

// The stored name comes first, then the machine-info file, then the host name, and "Linux" if that
// is empty too.
TEST(SyncDeviceName, FallsBackAndDropsControlCharacters) {
  QTemporaryDir dir;
  std::string info = dir.path().toStdString() + "/machine-info";
  spit(info, "PRETTY_HOSTNAME=\"Ann's Desk\"\n");
  std::string host = QSysInfo::machineHostName().toStdString();
  struct Case {
    std::optional<std::string> stored;
    std::string machineInfo, named;
  };
  // Control characters are dropped before the name is judged empty: "\n" leaves nothing and falls
  // back just as "" does, while "A\r\nB\tC\x7f" keeps its letters and becomes "ABC". The ".none"
  // path does not exist, which leads on to the host name.
  for (const auto& c : std::vector<Case>{{"Studio", info, "Studio"},
                                         {"", info, "Ann's Desk"},
                                         {std::nullopt, info + ".none", host.empty() ? "Linux" : host},
                                         {"A\r\nB\tC\x7f", info, "ABC"},
                                         {"\n", info, "Ann's Desk"}}) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    EXPECT_EQ(syncDeviceName(c.stored, c.machineInfo), c.named);
  }
}

}  // namespace sync_connect_test
}  // namespace syncing
