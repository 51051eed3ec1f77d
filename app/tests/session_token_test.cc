/*
 * Checks that the token a session reports agrees with what its secret store holds, after writes,
 * refusals, deletion and a restart. Store answers come through callbacks, so the helpers turn the
 * event loop until one arrives. A restart is played by a second session built over the same store.
 * One test runs a table of cases on a fake store, the other uses the desktop's own store when the
 * environment names a mode.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>

#include "app/account/Session.h"
#include "app/platform/SecretStore.h"
#include "app/tests/qt_support.h"

namespace account {
namespace session_token_test {

// The condition is tested before the deadline, so one that already holds passes without turning
// the loop. The short sleep stops a spin, since processEvents returns at once when nothing is
// pending.
bool settle(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

std::optional<std::string> loaded(std::shared_ptr<platform::SecretStore> store) {
  Session session(std::move(store));
  bool ready = false;
  session.whenLoaded([&] { ready = true; });
  EXPECT_TRUE(settle([&] { return ready; }));
  return session.token();
}

// The callback's result is ignored, so a refused write ends the wait too; callers judge by token()
// afterwards.
void store(Session& session, std::optional<std::string> token) {
  bool over = false;
  session.store(std::move(token), [&](bool) { over = true; });
  EXPECT_TRUE(settle([&] { return over; }));
}

TEST(SessionToken, TheMirrorFollowsOnlyWhatTheStoreConfirmed) {
  apptest::ensureApp();
  const std::pair<std::string, std::string> item{kSessionService, kSessionKey};
  struct Case {
    const char* name;
    std::optional<std::string> held;  // bytes in the store before
    bool refuses;
    std::optional<std::string> stored;  // what is then stored; "-" stores nothing
    std::optional<std::string> reads;
  };
  const Case cases[] = {
      {"stored and read back", std::nullopt, false, "tok-α", "tok-α"},
      {"none stored reads none", "old", false, std::nullopt, std::nullopt},
      {"a refused write reads as no session", "old", true, "new", std::nullopt},
      {"bytes that are not UTF-8", std::string("\xff\xfe", 2), false, "-", std::nullopt},
      {"kept from before", "kept", false, "-", "kept"},
  };
  for (const auto& c : cases) {
    auto secrets = std::make_shared<platform::FakeSecrets>();
    if (c.held) secrets->items[item] = *c.held;
    secrets->refuses = c.refuses;
    Session session(secrets);
    bool ready = false;
    session.whenLoaded([&] { ready = true; });
    // No event loop is turned here: the fake has to have answered by the time whenLoaded returns.
    ASSERT_TRUE(ready) << c.name;
    // An empty optional differs from "-", so the "none stored" case does call store, with no
    // token, and "old" must go.
    if (c.stored != "-") store(session, c.stored);
    EXPECT_EQ(session.token(), c.reads) << c.name;
    EXPECT_EQ(loaded(secrets), c.reads) << c.name << ": as read after a restart";
  }
}

// The desktop's Secret Service, run by keychain_e2e.py under its own session bus: "present" with
// an unlocked gnome-keyring, "absent" with no Secret Service on the bus.
TEST(SessionToken, TheDesktopStoreKeepsTheTokenAcrossARestartAndDeletesIt) {
  const char* mode = std::getenv("VOVA_SECRET_SERVICE");
  if (!mode) GTEST_SKIP() << "run by keychain_e2e.py";
  apptest::ensureApp();
  const std::string token = "tok-e2e-5b1f0c";
  if (std::string(mode) == "absent") {
    Session session(platform::desktopSecrets());
    store(session, token);
    EXPECT_EQ(session.token(), std::nullopt);
    EXPECT_EQ(loaded(platform::desktopSecrets()), std::nullopt);
    return;
  }
  {
    Session session(platform::desktopSecrets());
    store(session, token);
    EXPECT_EQ(session.token(), token);
  }
  EXPECT_EQ(loaded(platform::desktopSecrets()), token) << "after a restart";
  {
    Session session(platform::desktopSecrets());
    store(session, std::nullopt);
  }
  EXPECT_EQ(loaded(platform::desktopSecrets()), std::nullopt);
  bool over = false, none = false;
  // Asks the store directly, because a session also reads as no token when the item exists but is
  // not UTF-8.
  platform::desktopSecrets()->read(kSessionService, kSessionKey, [&](std::optional<std::string> read) {
    none = !read;
    over = true;
  });
  ASSERT_TRUE(settle([&] { return over; }));
  EXPECT_TRUE(none) << "no item is left";
}

}  // namespace session_token_test
}  // namespace account
