// The sync centre's requests and remote workspaces against app/tests/fake_service.py: where a
// request may go and how it is formed, the listing and invitations, removing and leaving,
// members, and linking a folder to a remote workspace.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <filesystem>

#include "app/account/AccountStore.h"
#include "app/account/Session.h"
#include "app/account/WebClient.h"
#include "app/platform/Fakes.h"
#include "app/sync/SyncStart.h"
#include "app/tests/file_support.h"
#include "app/tests/qt_support.h"
#include "app/tests/sync_device.h"
#include "core/json/reader.h"

namespace syncing {
namespace sync_remote_test {

namespace fs = std::filesystem;
using apptest::FakeService;
using apptest::slurp;
using apptest::spit;
using apptest::waitUntil;
using synctest::await;
using synctest::Device;
using synctest::listRemote;
using synctest::sentCount;
using synctest::settle;

core::json::Value lastRequest(FakeService& fake) {
  auto log = fake.state()["log"].items();
  return log.empty() ? core::json::Value() : log.back();
}

// The id in the folder's workspace file.
std::optional<core::Uuid> fileID(const fs::path& root) {
  auto parsed = core::json::parse(slurp(root / ".vovadavare/workspace.json"));
  if (!parsed) return std::nullopt;
  auto id = core::Uuid::parse((*parsed)["id"].as_string().value_or(""));
  if (!id) return std::nullopt;
  return *id;
}

class SyncRemote : public ::testing::Test {
 protected:
  void SetUp() override { apptest::ensureApp(); }
};

TEST_F(SyncRemote, RequestsGoOnlyWhereTheyAreSafeAndAsFormed) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  std::string id = d.key;
  struct Case {
    std::string what;
    QString base;
    service::SyncHttp request;
    std::optional<std::string> path, contentType, problem;
  };
  std::vector<Case> cases{
      {"plain http elsewhere is refused unsent", "http://example.com", service::workspacesRequest(),
       std::nullopt, std::nullopt, std::string(kNotSecure)},
      {"loopback without a body", fake.base, service::workspacesRequest(), "/api/sync/workspaces",
       std::nullopt, std::nullopt},
      {"a body is JSON", fake.base + "/", service::renameRemoteRequest(id, "New"),
       "/api/sync/workspaces/" + id, "application/json", "That workspace isn't on Vovadavare Sync."},
      {"an address stays encoded", fake.base, service::cancelInviteRequest(id, "b@example.com"),
       "/api/sync/workspaces/" + id + "/invites/b%40example.com", std::nullopt,
       "There's no such invitation."},
      {"a base path keeps its last part", fake.base + "/v1", service::workspacesRequest(),
       "/v1/api/sync/workspaces", std::nullopt, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    QUrl base(c.base);
    d.center->hooks.host = [base] { return base; };
    size_t before = fake.requests();
    auto done = await(d.center->perform(c.request, "tok-1"));
    if (!c.path) {
      EXPECT_EQ(fake.requests(), before);
    } else {
      ASSERT_EQ(fake.requests(), before + 1);
      auto sent = lastRequest(fake);
      EXPECT_EQ(sent["path"].as_string(), *c.path);
      EXPECT_EQ(sent["method"].as_string(), c.request.method);
      EXPECT_EQ(sent["authorization"].as_string(), "Bearer tok-1");
      EXPECT_EQ(sent["contentType"].as_string(), c.contentType);
    }
    if (!c.problem) {
      EXPECT_TRUE(done);
    } else if (!c.problem->empty()) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, *c.problem);
    }
  }
  // A 404 comes back as the service's refusal, with its code.
  d.center->hooks.host = [base = QUrl(fake.base)] { return base; };
  auto gone = await(d.center->perform(service::deleteRemoteRequest(id), "tok-1"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "gone");
}

TEST_F(SyncRemote, ARedirectToAnotherOriginNeverGetsTheToken) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  fake.redirectElsewhere();
  const size_t before = fake.requests();
  EXPECT_FALSE(await(d.center->perform(service::workspacesRequest(), "tok-1")));
  EXPECT_GT(fake.requests(), before);
  EXPECT_TRUE(fake.elsewhere().empty());
}

TEST_F(SyncRemote, TheListingAndInvitations) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  std::string lower = QString::fromStdString(d.key).toLower().toStdString();
  listRemote(fake, lower, false);
  fake.put(
      "/_fake/sync/invites",
      R"([{"workspace":"0A1B2C3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D","name":"Bob's","owner":"bob@example.com"}])");
  QSignalSpy changes(d.center.get(), &SyncCenter::changed);
  settle(d.center->refresh());
  ASSERT_EQ(d.center->remote.size(), 1u);
  EXPECT_EQ(d.center->invitations.size(), 1u);
  EXPECT_EQ(d.center->bytesAllowed, 1e9);
  // Ids match whatever their case; a workspace that does not sync has no remote.
  EXPECT_TRUE(d.center->remoteFor(d.workspace()));
  EXPECT_EQ(d.center->workspaceFor(d.center->remote[0]), std::optional(d.workspace()));
  d.defaults->setBool("sync-" + d.key, false);
  EXPECT_FALSE(d.center->remoteFor(d.workspace()));

  // The same listing again wakes nobody.
  changes.clear();
  settle(d.center->refresh());
  EXPECT_EQ(changes.count(), 0);

  // Signed out nothing is asked.
  d.token.reset();
  size_t before = fake.requests();
  settle(d.center->refresh());
  EXPECT_EQ(fake.requests(), before);
}

TEST_F(SyncRemote, RemovingLeavingInvitationsAndMembers) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  listRemote(fake, d.key, true);
  ASSERT_TRUE(d.connect());
  spit(d.root / "Sheets/s1/sheet.json", "{}");
  fs::path state(*d.center->stateFolder(d.key));
  ASSERT_TRUE(fs::exists(state));

  // Deleting one's own: the service's copy, the password and this device's sync state go; the
  // files stay.
  settle(d.center->removeRemote(d.center->remote.at(0)));
  EXPECT_EQ(sentCount(fake, "DELETE", "/api/sync/workspaces/" + d.key), 1u);
  EXPECT_TRUE(d.center->remote.empty());
  EXPECT_TRUE(d.secrets->items.empty());
  EXPECT_FALSE(d.center->lives(d.key));
  EXPECT_FALSE(d.defaults->boolean("sync-" + d.key).value_or(true));
  EXPECT_FALSE(fs::exists(state));
  EXPECT_TRUE(fs::exists(d.root / "Sheets/s1/sheet.json"));

  // Accepting lists the workspace as shared; leaving it removes this account as a member.
  const std::string shared = "0A1B2C3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D";
  fake.put("/_fake/sync/invites",
           R"([{"workspace":")" + shared + R"(","name":"Bob's","owner":"bob@example.com"}])");
  settle(d.center->refresh());
  ASSERT_EQ(d.center->invitations.size(), 1u);
  service::SyncInvitation invitation = d.center->invitations[0];
  EXPECT_TRUE(await(d.center->answerInvitation(invitation, true)));
  ASSERT_EQ(d.center->remote.size(), 1u);
  EXPECT_TRUE(d.center->remote[0].shared);
  EXPECT_TRUE(d.center->invitations.empty());
  d.center->hooks.accountId = [] { return std::optional<std::string>(); };
  settle(d.center->removeRemote(d.center->remote[0]));
  EXPECT_EQ(d.center->problem, std::string(kSignInFirst));
  d.center->hooks.accountId = [] { return std::optional<std::string>("a1"); };
  settle(d.center->removeRemote(d.center->remote[0]));
  EXPECT_EQ(d.center->problem, std::nullopt);
  EXPECT_TRUE(d.center->remote.empty());
  EXPECT_EQ(sentCount(fake, "DELETE", "/api/sync/workspaces/" + shared + "/members/a1"), 1u);

  // An invitation the service no longer knows: false, its message, and the listing read again.
  size_t before = fake.requests();
  EXPECT_FALSE(await(d.center->answerInvitation(invitation, false)));
  EXPECT_EQ(d.center->problem, "That invitation isn't open any more.");
  EXPECT_EQ(fake.requests(), before + 3);

  // Members: the request the sharing view builds, and the people after it.
  listRemote(fake, d.key, false);
  auto people = await(d.center->people(service::membersRequest(d.key, " cy@example.com ")));
  ASSERT_TRUE(people) << people.error().message;
  EXPECT_EQ(people->invited, std::vector<std::string>{"cy@example.com"});
  people = await(d.center->people(service::cancelInviteRequest(d.key, "cy@example.com")));
  ASSERT_TRUE(people);
  EXPECT_TRUE(people->invited.empty());
  d.token.reset();
  people = await(d.center->people(service::peopleRequest(d.key)));
  ASSERT_FALSE(people);
  EXPECT_EQ(people.error().message, kSignInFirst);
}

TEST_F(SyncRemote, LinkingFoldersToRemoteWorkspaces) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  d.defaults->setBool("sync-" + d.key, false);
  d.center->hooks.reloadWorkspaceFile = [&](const core::Uuid&) {
    d.id = fileID(d.root).value_or(d.id);
    d.key = SyncCenter::key(d.id);
    return d.id;
  };
  spit(d.root / ".vovadavare/workspace.json", R"({"id":")" + d.key + R"(","name":"Ideas"})");
  const std::string other = "1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0";
  listRemote(fake, other, true, "Theirs");
  settle(d.center->refresh());

  // Choosing signed out rewrites the folder's identity and turns sync on, but connects nothing.
  std::string old = d.key;
  d.token.reset();
  settle(d.center->adoptRemote(d.center->remote[0], d.workspace(), false));
  EXPECT_EQ(d.key, other);
  EXPECT_FALSE(d.defaults->boolean("sync-" + old).value_or(true));
  EXPECT_TRUE(d.defaults->boolean("sync-" + other).value_or(false));
  EXPECT_FALSE(d.center->lives(other));

  // Signed in, choosing connects, and empties the refusals of every workspace.
  d.token = "tok-1";
  d.secrets->items[{kPasswordService, other}] = synctest::kPassword;
  d.center->refused.insert("SOMEONE-ELSE");
  auto chosen = await(d.center->chooseRemote(d.workspace(), d.center->remote[0]));
  EXPECT_EQ(chosen, std::optional(*core::Uuid::parse(other)));
  EXPECT_TRUE(d.center->connected.count(other));
  EXPECT_TRUE(d.center->refused.empty());
  EXPECT_TRUE(d.center->timerRunning());

  // Creating for a workspace whose id is listed gives the folder a fresh id.
  auto created = await(d.center->createRemote(d.workspace(), "Mine", std::nullopt));
  ASSERT_TRUE(created);
  EXPECT_NE(d.key, other);
  EXPECT_EQ(created, std::optional(d.id));
  EXPECT_EQ(fake.get("/_fake/sync")["remotes"].if_object()->size(), 2u);

  // A remote workspace comes onto this device only into an empty folder.
  QTemporaryDir dir;
  fs::path folder(dir.path().toStdString());
  spit(folder / "stray.txt", "x");
  std::vector<std::string> added;
  std::optional<core::Uuid> opened;
  d.center->hooks.addWorkspace = [&](const std::string& path) {
    added.push_back(path);
    return std::optional(SyncWorkspace{*fileID(path), "Theirs", ""});
  };
  d.center->openWorkspace = [&](const core::Uuid& id) { opened = id; };
  service::SyncRemote theirs;
  for (const auto& r : d.center->remote)
    if (r.id == other) theirs = r;
  settle(d.center->addAsNewWorkspace(theirs, folder.string()));
  EXPECT_EQ(d.center->problem, "Choose an empty folder for \u201c" + theirs.name +
                                   "\u201d: its files come from your other devices.");
  fs::remove(folder / "stray.txt");
  spit(folder / ".hidden", "");
  settle(d.center->addAsNewWorkspace(theirs, folder.string()));
  EXPECT_EQ(d.center->problem, std::nullopt);
  EXPECT_EQ(added, std::vector<std::string>{folder.string()});
  EXPECT_EQ(opened, std::optional(*core::Uuid::parse(other)));
  EXPECT_TRUE(d.defaults->boolean("sync-start-" + other).value_or(false));
}

// A connect to a remote workspace that fails, before the folder's identity would change or at the
// service's hello, leaves the local workspace with its own id, name and sync switch, and says so.
TEST_F(SyncRemote, AFailedConnectLeavesTheWorkspaceAsItWas) {
  struct Case {
    const char* what;
    bool endToEnd;
    std::optional<std::string> kept;
    bool refuseHello;
    std::string says;
  };
  const std::string asItWas = " \u201cIdeas\u201d is as it was.";
  const Case cases[] = {
      {"end-to-end without its password", true, std::nullopt, false,
       "It's end-to-end encrypted: enter its password on this device." + asItWas},
      {"a wrong password kept", true, "not it", false,
       "That isn't this workspace's password: enter it again." + asItWas},
      {"the service refuses the hello", false, std::nullopt, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeService fake;
    Device d(fake, "D", core::Uuid::random());
    d.center->hooks.reloadWorkspaceFile = [&](const core::Uuid&) {
      d.id = fileID(d.root).value_or(d.id);
      d.key = SyncCenter::key(d.id);
      return d.id;
    };
    const std::string old = d.key;
    const std::string file = R"({"id":")" + old + R"(","name":"Ideas"})";
    spit(d.root / ".vovadavare/workspace.json", file);
    const std::string other = "1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0";
    listRemote(fake, other, c.endToEnd, "Theirs");
    if (c.kept) d.secrets->items[{kPasswordService, other}] = *c.kept;
    if (c.refuseHello)
      fake.put("/_fake/sync/settings",
               R"({"refuse_hello":{"error":"closed","message":"Sync is closed today."}})");
    settle(d.center->refresh());
    ASSERT_EQ(d.center->remote.size(), 1u);

    auto chosen = await(d.center->chooseRemote(d.workspace(), d.center->remote[0]));
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(fileID(d.root), std::optional(*core::Uuid::parse(old)));
    auto kept = core::json::parse(slurp(d.root / ".vovadavare/workspace.json"));
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["name"].as_string(), "Ideas");
    EXPECT_EQ(d.key, old);
    EXPECT_TRUE(d.defaults->boolean("sync-" + old).value_or(false)) << "it syncs as before";
    EXPECT_FALSE(d.defaults->boolean("sync-" + other).has_value());
    EXPECT_FALSE(d.center->lives(other));
    ASSERT_TRUE(d.center->problem);
    if (!c.says.empty()) {
      EXPECT_EQ(*d.center->problem, c.says);
    } else {
      EXPECT_TRUE(d.center->problem->ends_with(asItWas)) << *d.center->problem;
      EXPECT_GT(d.center->problem->size(), asItWas.size()) << "the cause is told";
    }
  }
}

// Signed out, the launch leaves the keep-alive asleep, so an idle application is never woken.
TEST_F(SyncRemote, TheLaunchKeepsAliveOnlyWithASession) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  d.token.reset();
  settle(d.center->start());
  EXPECT_FALSE(d.center->timerRunning());
  d.token = "tok-1";
  settle(d.center->start());
  EXPECT_TRUE(d.center->timerRunning());
}

// Signing out stops sync; signing in again during the run, or linking a folder to a new remote,
// keeps it alive again without waiting for the next launch.
TEST_F(SyncRemote, TheKeepAliveComesBackWithASignInAndANewRemote) {
  FakeService fake;
  Device d(fake, "D", core::Uuid::random());
  d.defaults->setText("webHost", fake.base.toStdString());
  auto keys = std::make_shared<platform::FakeSecrets>();
  keys->items[{account::kSessionService, account::kSessionKey}] = "tok-1";
  auto session = std::make_shared<account::Session>(keys);
  platform::FakeClock clock;
  account::WebClient web(*d.defaults, session, clock);
  account::AccountStore store(session, web, [&] { d.center->stop(); });
  d.center->hooks.session = [&] { return store.session(); };
  followAccount(*d.center, store);
  ASSERT_TRUE(waitUntil([&] { return d.center->timerRunning(); }));

  store.signOutLocally();
  EXPECT_FALSE(d.center->timerRunning());
  store.signIn("ann@example.com", "correct horse");
  ASSERT_TRUE(waitUntil([&] { return d.center->timerRunning(); }));
  EXPECT_NE(store.session(), std::optional<std::string>("tok-1"));

  // Stopped while signed in (as a sign-out on another path would leave it), a new remote starts it.
  ASSERT_TRUE(waitUntil([&] { return d.center->connecting.empty(); }));
  d.center->stop();
  d.secrets->items.clear();  // a new remote whose password the service keeps
  auto created = await(d.center->createRemote(d.workspace(), "Mine", std::nullopt));
  ASSERT_TRUE(created) << d.center->problem.value_or("") << " "
                       << (d.center->problems.count(d.key) ? d.center->problems[d.key] : "");
  EXPECT_TRUE(d.center->connected.count(d.key));
  EXPECT_TRUE(d.center->timerRunning());

  // Edits now cross to another device, with no launch in between.
  Device other(fake, "E", d.id);
  other.secrets->items.clear();  // the service keeps this workspace's password
  ASSERT_TRUE(other.connect());
  await(d.center->resume(d.key));
  await(other.center->resume(other.key));
  spit(d.root / "note.md", "crossed");
  d.flush();
  EXPECT_TRUE(waitUntil(
      [&] { return fs::exists(other.root / "note.md") && slurp(other.root / "note.md") == "crossed"; }));
  // The centre stops before the account it asks for the session goes.
  other.stopCenter();
  d.stopCenter();
}

}  // namespace sync_remote_test
}  // namespace syncing
