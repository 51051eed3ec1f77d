// Sync against the desktop's own services, run by keychain_e2e.py on a private session bus:
// workspace passwords in the Secret Service, and a stand-in logind whose PrepareForSleep gets one
// flushing pass per workspace before the inhibitor lock goes. Skipped without them.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <cstdlib>

#include "app/platform/SessionBus.h"
#include "app/sync/SleepWatch.h"
#include "app/tests/file_support.h"
#include "app/tests/qt_support.h"
#include "app/tests/sync_device.h"

namespace syncing {
namespace sync_desktop_test {

using apptest::FakeService;
using apptest::spit;
using apptest::waitUntil;
using synctest::await;
using synctest::Device;
using synctest::kPassword;
using synctest::listRemote;
using synctest::settle;

TEST(SyncKeychain, WorkspacePasswordsLiveInTheSecretService) {
  const char* mode = std::getenv("VOVA_SECRET_SERVICE");
  if (!mode || std::string(mode) != "present") GTEST_SKIP() << "no Secret Service of our own";
  apptest::ensureApp();
  FakeService fake;
  auto id = core::Uuid::random();
  Device a(fake, "A", id);
  a.center->hooks.secrets = platform::desktopSecrets();
  a.secrets->items.clear();
  auto created = await(a.center->createRemote(a.workspace(), "", std::string(kPassword)));
  ASSERT_EQ(created, std::optional(id)) << a.center->problems[a.key];
  // One item per workspace, whatever the letter case of its id.
  std::string lower = QString::fromStdString(a.key).toLower().toStdString();
  EXPECT_EQ(await(a.center->syncPassword(lower)), std::optional<std::string>(kPassword));

  // A device without it waits for the password, and keeps the right one.
  Device b(fake, "B", id);
  b.center->hooks.secrets = platform::desktopSecrets();
  EXPECT_TRUE(await(b.center->setSyncPassword(std::nullopt, b.key)));
  settle(b.center->turnOn(b.workspace()));
  EXPECT_TRUE(b.center->needsPassword.count(b.key));
  EXPECT_TRUE(b.center->refused.count(b.key));
  EXPECT_FALSE(await(b.center->unlock(b.workspace(), "not it")));
  EXPECT_EQ(await(b.center->syncPassword(b.key)), std::nullopt);
  EXPECT_TRUE(await(b.center->unlock(b.workspace(), kPassword)));
  EXPECT_TRUE(b.center->connected.count(b.key));
  EXPECT_EQ(await(b.center->syncPassword(b.key)), std::optional<std::string>(kPassword));
  EXPECT_TRUE(await(b.center->setSyncPassword(std::nullopt, b.key)));
}

// logind's Inhibit and PrepareForSleep as far as the sleep watch uses them: each lock is a pipe
// whose far end the test reads.
class FakeLogin : public QDBusVirtualObject {
 public:
  std::vector<int> locks;
  std::vector<QString> modes;
  ~FakeLogin() override {
    for (int fd : locks) ::close(fd);
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    if (message.member() != QLatin1String("Inhibit")) return false;
    int ends[2];
    if (::pipe(ends) != 0) return false;
    locks.push_back(ends[0]);
    modes.push_back(message.arguments().value(3).toString());
    bus.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
    ::close(ends[1]);
    return true;
  }
  QString introspect(const QString&) const override { return {}; }
  // Whether every holder of the lock let it go.
  static bool released(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, 0) == 1 && ::read(fd, &byte, 1) == 0;
  }
};

TEST(SyncSleep, EachWorkspaceFlushesBeforeTheLockGoesAndWakeReconnects) {
  apptest::ensureApp();
  // Asking for a bus that isn't there would still start Qt's D-Bus thread (see SessionBus.h).
  if (!platform::sessionBusReachable()) GTEST_SKIP() << "no session bus";
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
  QDBusConnection loginBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-login");
  FakeLogin login;
  ASSERT_TRUE(loginBus.registerVirtualObject("/org/freedesktop/login1", &login));
  ASSERT_TRUE(loginBus.registerService("org.freedesktop.login1"));

  FakeService fake;
  Device a(fake, "A", core::Uuid::random());
  listRemote(fake, a.key, true);
  ASSERT_TRUE(a.connect());
  await(a.center->resume(a.key));
  auto* watch = watchSleep(*a.center, bus);
  ASSERT_TRUE(waitUntil([&] { return watch->holdsLock(); }, 10));
  ASSERT_EQ(login.modes, std::vector<QString>{"delay"});

  // A change that would settle for seconds goes out before the machine may sleep.
  spit(a.root / "late.md", "written just before sleeping");
  auto sleeping = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                             "PrepareForSleep");
  loginBus.send(sleeping << true);
  ASSERT_TRUE(waitUntil([&] { return FakeLogin::released(login.locks[0]); }, 10));
  EXPECT_FALSE(watch->holdsLock());
  EXPECT_EQ(fake.get("/_fake/sync")["blobs"].as_u64(), 1u);

  // Waking takes the lock again and connects what dropped meanwhile.
  await(inside<bool>(a.center->actor(a.key), [](WorkspaceSync& actor, auto answer) {
    actor.closeSocket();
    answer(true);
  }));
  auto waking = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                           "PrepareForSleep");
  loginBus.send(waking << false);
  ASSERT_TRUE(waitUntil([&] { return fake.get("/_fake/sync")["sockets"].items().size() == 2; }, 10));
  EXPECT_TRUE(waitUntil([&] { return watch->holdsLock() && login.locks.size() == 2; }, 10));
  EXPECT_TRUE(waitUntil([&] { return a.center->connected.count(a.key) > 0; }, 10));
  loginBus.unregisterService("org.freedesktop.login1");
  loginBus.unregisterObject("/org/freedesktop/login1");
}

}  // namespace sync_desktop_test
}  // namespace syncing
