// The account store against the loopback fake of the maker's service, and against exchanges set
// by hand for the answers the fake never gives.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <deque>

#include "app/account/AccountStore.h"
#include "app/account/Session.h"
#include "app/account/WebClient.h"
#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"
#include "core/json/writer.h"

namespace account {
namespace account_store_test {

using apptest::waitUntil;
using Kind = AccountStage::Kind;
namespace actions = core::account::action;
namespace outcomes = core::account::outcome;

// Drives the account store through whole flows and checks what it shows (stage, problem, notice,
// account) together with what it leaves behind: the token in the keychain, the published pages,
// the telemetry events and the number of sync stops. make() builds the session, web client and
// store and has to run before a test uses them. After it a test talks to the loopback service, or
// calls fakeExchange() to answer requests from a queue; settle() starts an operation and waits for
// the store to be idle. The desktop keychain test and the device name test do without this
// fixture.
class AccountStoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>((home.path() + "/d.json").toStdString());
    shell::Telemetry::heard = [this](std::string_view event, const shell::Telemetry::Properties& p) {
      // An event is kept as its name, followed by a space and compact JSON if it has properties:
      // signed_out stays as it is, while an offline report becomes account.offline
      // {"where":"account"}.
      events.emplace_back(
          std::string(event) +
          (p.empty() ? "" : " " + core::json::to_text(core::json::Value(p), core::json::Layout::Compact)));
    };
    // Error reports land in the same list, so a test that compares the whole list also notices an
    // unexpected error.
    shell::Telemetry::heardError = shell::Telemetry::heard;
    // The counter belongs to the process and keeps growing across tests, so only the difference
    // from here means anything.
    stoppedBefore = shell::SyncCenter::stopped;
  }
  void TearDown() override {
    // The hooks are static and hold this fixture's address; left in place, an event in a later
    // test would call into a destroyed object.
    shell::Telemetry::heard = nullptr;
    shell::Telemetry::heardError = nullptr;
  }

  void make(const QString& host, std::optional<std::string> token = std::nullopt) {
    // Stored before the session is made, so the session finds it while loading, as it would after
    // a restart.
    if (token) secrets->items[{kSessionService, kSessionKey}] = *token;
    defaults->setText("webHost", host.toStdString());
    auto session = std::make_shared<Session>(secrets);
    web = std::make_unique<WebClient>(*defaults, session, clock);
    store = std::make_unique<AccountStore>(session, *web, [] { shell::SyncCenter::stopAll(); });
    // Set before any sign-in: the name travels as the device in the request body, which the
    // sign-up test checks.
    defaults->setText("syncDeviceName", "Test box");
    // The token may arrive after the constructors return; tests that expect to be signed in right
    // after make() rely on this wait.
    waitUntil([&] { return session->loaded(); });
  }
  // Answers every request from `answers` in turn and keeps what went out.
  void fakeExchange() {
    // The hook sits on the store that make() built, so call this after make(); a further make()
    // brings a new store without it.
    store->exchange = [this](const AccountStore::Request& request,
                             std::function<void(AccountStore::Answer)> done) {
      sent.push_back(request);
      // An empty queue gives an empty answer, the same as a service that cannot be reached.
      AccountStore::Answer answer = answers.empty() ? AccountStore::Answer{} : answers.front();
      if (!answers.empty()) answers.pop_front();
      // The answer is picked when the request goes out, not when it is released, so held calls can
      // run in any order and each still gets its own.
      if (deferred) return held.push_back([done, answer] { done(answer); });
      done(answer);
    };
  }
  // Runs `start` and waits until the store is idle again.
  void settle(const std::function<void()>& start) {
    start();
    // A failed ASSERT leaves only this function: the test is marked as failed, but its next lines
    // still run.
    ASSERT_TRUE(waitUntil([&] { return !store->busy(); }));
  }
  // Reads the fake's items directly, past the session, so a token held only in memory is not
  // mistaken for a kept one.
  std::optional<std::string> keychain() {
    auto found = secrets->items.find({kSessionService, kSessionKey});
    if (found == secrets->items.end()) return std::nullopt;
    return found->second;
  }
  int stops() const { return shell::SyncCenter::stopped - stoppedBefore; }

  QTemporaryDir home;
  std::unique_ptr<shell::Defaults> defaults;
  // Shared with each session make() builds: a token outlives a second make(), and a test can
  // inspect the items or have the fake refuse to keep them.
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  platform::FakeClock clock;
  std::unique_ptr<WebClient> web;
  std::unique_ptr<AccountStore> store;
  std::vector<std::string> events;
  std::vector<AccountStore::Request> sent;
  std::deque<AccountStore::Answer> answers;
  bool deferred = false;
  std::vector<std::function<void()>> held;
  int stoppedBefore = 0;
};

// Wraps a status and a body as an answer that did arrive, in contrast to the empty one.
AccountStore::Answer answer(uint16_t status, std::string body) {
  return std::pair<uint16_t, std::string>{status, std::move(body)};
}

constexpr const char* kAccount = R"({"id":"a1","email":"ann@example.com","created":1,"devices":[]})";

TEST_F(AccountStoreTest, SignUpWithTheCaptchaTokenThenTheCodeSignsIn) {
  apptest::FakeService service;
  make(service.base);
  EXPECT_EQ(store->stage(), AccountStage::signedOut());
  // The leading space and the capitals are there on purpose: the stage below has to hold the
  // trimmed, lower-case address.
  settle([&] { store->signUp(" New@Example.com", "long password", "t2"); });
  EXPECT_EQ(store->stage(), AccountStage::confirming("new@example.com", "long password"));
  settle([&] { store->sendCodeAgain(); });
  EXPECT_EQ(store->notice(), "A new code is on its way to new@example.com.");
  // Spaces and dashes are dropped before sending, so "12 34-56" goes out as "123456", which the
  // log confirms below.
  settle([&] { store->confirm("12 34-56"); });
  EXPECT_EQ(store->stage(), AccountStage::signedIn());
  ASSERT_TRUE(store->account());
  EXPECT_EQ(store->account()->email, "new@example.com");
  // The keychain write may finish after the store is idle, so it is waited for rather than read
  // once.
  EXPECT_TRUE(waitUntil([&] { return keychain().has_value(); }));
  EXPECT_EQ(store->session(), keychain());
  auto log = service.state()["log"].items();
  ASSERT_FALSE(log.empty());
  // The confirmation was the last request, so the newest log entry is the one to look at.
  EXPECT_EQ(log.back()["body"]["code"].as_string(), "123456");
  EXPECT_EQ(log.back()["body"]["device"].as_string(), "Test box");
  EXPECT_EQ(log.back()["body"]["platform"].as_string(), "linux");
  // The full list is compared: asking for a second code adds no event of its own.
  EXPECT_EQ(events, (std::vector<std::string>{"signed_up", "email_confirmed"}));
}

TEST_F(AccountStoreTest, SigningInUnconfirmedWaitsForTheCodeUnderTheFoldedAddress) {
  apptest::FakeService service;
  make(service.base);
  settle([&] { store->signUp("late@example.com", "long password", "t1"); });
  // Only the local stage goes back; the service still holds the unconfirmed account, which is what
  // makes the next sign-in ask for a code.
  store->setStage(AccountStage::signedOut());
  settle([&] { store->signIn("  LATE@Example.com ", "long password"); });
  EXPECT_EQ(store->stage(), AccountStage::confirming("late@example.com", "long password"));
  EXPECT_EQ(store->problem(), "Confirm your email first: a new code is on its way.");
  // The request carried the address as typed.
  auto log = service.state()["log"].items();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back()["body"]["email"].as_string(), "  LATE@Example.com ");
}

TEST_F(AccountStoreTest, ResetPasswordEmailAndDevicesAgainstTheFake) {
  apptest::FakeService service;
  make(service.base, "tok-1");
  EXPECT_EQ(store->stage(), AccountStage::signedIn());
  // A kept token is enough to count as signed in, but the account's details stay unknown until
  // they are read.
  EXPECT_FALSE(store->account());
  settle([&] { store->run(actions::ReadAccount{}); });
  ASSERT_TRUE(store->account());
  ASSERT_EQ(store->account()->devices.size(), 2u);
  // Copied out, because signing the device out changes the list it comes from.
  const std::string phone = store->account()->devices[1].id;
  settle([&] { store->run(actions::SignOutDevice{phone}); });
  EXPECT_EQ(store->account()->devices.size(), 1u);
  EXPECT_TRUE(store->account()->devices[0].current);

  // The password: the account's own address is refused before anything is sent.
  const size_t before = service.requests();
  std::optional<bool> changed;
  store->changePassword("correct horse", " ANN@example.com ", [&](bool ok) { changed = ok; });
  EXPECT_EQ(changed, false);
  EXPECT_EQ(service.requests(), before);
  // Emptied first, so the false of the refusal above cannot pass for the answer of the next
  // attempt.
  changed.reset();
  settle([&] { store->changePassword("wrong horse", "another horse", [&](bool ok) { changed = ok; }); });
  EXPECT_EQ(changed, false);
  EXPECT_EQ(store->problem(), "That password isn't right.");
  settle([&] { store->changePassword("correct horse", "another horse", [&](bool ok) { changed = ok; }); });
  EXPECT_EQ(changed, true);
  EXPECT_EQ(store->notice(), "Password changed. Your other devices were signed out.");

  // The email in two steps.
  settle([&] {
    // The current password is now "another horse", changed just above; the steps of this test
    // build on each other.
    store->run(actions::ChangeEmail{"another horse", " Ann2@Example.com"}, store->afterEmailChange());
  });
  EXPECT_EQ(store->newEmail(), "ann2@example.com");
  settle([&] { store->run(actions::ConfirmEmail{"654321"}, store->afterEmailConfirm()); });
  // A wrong code keeps the pending address, so the user can try another code without starting the
  // change again.
  EXPECT_EQ(store->newEmail(), "ann2@example.com");
  EXPECT_EQ(store->problem(), "That code isn't right.");
  settle([&] { store->run(actions::ConfirmEmail{"123456"}, store->afterEmailConfirm()); });
  EXPECT_FALSE(store->newEmail());
  EXPECT_EQ(store->account()->email, "ann2@example.com");
  EXPECT_EQ(store->notice(), "Your account's email is changed.");

  // The reset signs every device out and this one in again.
  store->signOutLocally();
  settle([&] { store->run(actions::Reset{"ann2@example.com", "t1"}, store->afterReset()); });
  EXPECT_EQ(store->stage(), AccountStage::resetting("ann2@example.com"));
  // The call that fetched a new code while confirming an email only gives advice at this stage.
  settle([&] { store->sendCodeAgain(); });
  EXPECT_EQ(store->notice(), "For another code, start the reset again: each new one replaces the last.");
  settle([&] { store->confirmReset("123456", "third horse!"); });
  EXPECT_EQ(store->stage(), AccountStage::signedIn());
  EXPECT_EQ(store->account()->email, "ann2@example.com");
  // Comparing with "tok-1" makes sure that the token found is the one from the reset and not the
  // one this test started with.
  EXPECT_TRUE(waitUntil([&] { return keychain() && *keychain() != "tok-1"; }));
  // One session is left at the service: the reset ended the others, and this device signed in
  // anew.
  EXPECT_EQ(service.state()["sessions"].items().size(), 1u);
}

TEST_F(AccountStoreTest, ARedirectToAnotherOriginGetsNeitherTheTokenNorAPassword) {
  // 307 sends the body again, so a password would follow it.
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    apptest::FakeService service;
    service.redirectElsewhere(status);
    // The second round would otherwise find the "tok-1" of the first and begin signed in.
    secrets->items.clear();
    make(service.base);
    settle([&] { store->signIn("ann@example.com", "correct horse"); });
    EXPECT_NE(store->stage(), AccountStage::signedIn());
    store.reset();
    make(service.base, "tok-1");
    // The sign-in above carried a password; this request carries the token, the other secret that
    // must not follow a redirect.
    settle([&] { store->run(actions::ReadAccount{}); });
    bool published = false;
    // Publishing goes through the web client instead of the store's account actions, so it is
    // tried separately.
    web->send(service::publish_request(core::publish::call::List{}), std::nullopt,
              [&](WebClient::Answer) { published = true; });
    ASSERT_TRUE(waitUntil([&] { return published; }));
    // Three requests: the sign-in, the account read and the list of published pages.
    EXPECT_EQ(service.requests(), 3u) << "each went to the service and was answered with a redirect";
    EXPECT_TRUE(service.elsewhere().empty());
  }
}

TEST_F(AccountStoreTest, EveryWayTheSessionEndsStopsSyncForgetsPagesAndDeletesTheToken) {
  struct Case {
    const char* name;
    std::function<void(AccountStoreTest&, apptest::FakeService&)> end;
  };
  // Each case ends the session in its own way; the loop below then checks the same aftermath for
  // all of them.
  const Case cases[] = {
      {"a signed-in action answered 401 signedout",
       [](AccountStoreTest& t, apptest::FakeService& s) {
         // The service drops its sessions while this device still holds its token, so the next
         // signed-in action is the one that finds out.
         s.put("/_fake/revoke", "{}");
         t.settle([&] { t.store->run(actions::ChangePassword{"correct horse", "another horse"}); });
         EXPECT_EQ(t.store->problem(), "Your session ended. Sign in again.");
       }},
      {"the header's sign-out with the service gone",
       [](AccountStoreTest& t, apptest::FakeService&) {
         // Changed after the store was built and still obeyed: the address is taken from the
         // defaults at the time of the request.
         t.defaults->setText("webHost", "http://127.0.0.1:9");
         t.settle([&] {
           // This callback ignores the outcome, so the device is signed out even if the service
           // could not be told.
           t.store->run(actions::SignOut{}, {},
                        [&](const AccountStore::Outcome&) { t.store->signOutLocally(); });
         });
         EXPECT_EQ(t.store->problem(),
                   "Vovadavare's server can't be reached. Check the connection and try again.");
         // There is no signed_out event, because the service never accepted the sign-out.
         EXPECT_EQ(t.events, (std::vector<std::string>{R"(account.offline {"where":"account"})"}));
       }},
      {"a deletion",
       [](AccountStoreTest& t, apptest::FakeService& s) {
         t.settle([&] {
           t.store->run(actions::Delete{"correct horse"}, {}, [&](const AccountStore::Outcome& o) {
             // Unlike a sign-out, a deletion signs out locally only once it is done; a refused one
             // must leave the user signed in.
             if (std::holds_alternative<outcomes::Done>(o)) t.store->signOutLocally();
           });
         });
         EXPECT_TRUE(s.state()["accounts"]["ann@example.com"].is_null());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::FakeService service;
    // The cases share one fixture, so events of the case before would spoil the exact comparison.
    events.clear();
    make(service.base, "tok-1");
    const core::Uuid sheet = core::Uuid::random();
    shell::VovadavareWeb::PublishedSheet page;
    page.slug = "s1";
    web->sheets[sheet] = page;
    web->setLive(true, sheet);
    // Checks the starting point: if nothing had been written here, finding "[]" at the end would
    // prove nothing.
    ASSERT_NE(defaults->bytes("publishedSheets"), "[]");
    // Taken again after make(), so only stops caused by this case are counted.
    stoppedBefore = shell::SyncCenter::stopped;
    c.end(*this, service);
    EXPECT_EQ(store->stage(), AccountStage::signedOut());
    // Exactly one: sync must be stopped, and not a second time by another step of the same ending.
    EXPECT_EQ(stops(), 1);
    EXPECT_TRUE(web->sheets.empty());
    EXPECT_EQ(defaults->bytes("publishedSheets"), "[]");
    EXPECT_TRUE(waitUntil([&] { return !keychain(); }));
    EXPECT_FALSE(store->account());
  }
}

TEST_F(AccountStoreTest, ChecksThatSendNothing) {
  make("https://service.test");
  // With the hook in place, any request that slipped past a check would show up in sent.
  fakeExchange();
  struct Case {
    const char* name;
    AccountStage stage;
    std::function<void(AccountStore&)> act;
    // The text expected, or "x" where the case only asks that some problem is told.
    std::optional<std::string> problem;
  };
  const std::string code = AccountStore::kCodeProblem;
  const Case cases[] = {
      {"five digits", AccountStage::confirming("a@b.co", "pw"), [](AccountStore& s) { s.confirm("12345"); },
       code},
      {"seven digits", AccountStage::confirming("a@b.co", "pw"),
       [](AccountStore& s) { s.confirm("1234567"); }, code},
      {"a letter", AccountStage::confirming("a@b.co", "pw"), [](AccountStore& s) { s.confirm("123a56"); },
       code},
      {"a reset code of five", AccountStage::resetting("a@b.co"),
       [](AccountStore& s) { s.confirmReset("12345", "long password"); }, code},
      {"a short new password", AccountStage::resetting("a@b.co"),
       [](AccountStore& s) { s.confirmReset("123456", "short"); }, "x"},
      {"an address without an at", {}, [](AccountStore& s) { s.signIn("ann.example.com", "pw"); }, "x"},
      {"a sign-up password equal to the address",
       {},
       [](AccountStore& s) { s.signUp("ann@example.com", "ann@example.com", "t"); },
       "x"},
      {"a refresh with no session", AccountStage::signedIn(),
       [](AccountStore& s) { s.run(actions::ReadAccount{}); }, "Sign in to Vovadavare first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store->setStage(c.stage);
    // Cleared for each case, so a message left by the one before cannot satisfy the check below.
    store->setProblem(std::nullopt);
    c.act(*store);
    ASSERT_TRUE(waitUntil([&] { return !store->busy(); }));
    EXPECT_TRUE(sent.empty());
    ASSERT_TRUE(store->problem());
    if (*c.problem != "x") EXPECT_EQ(store->problem(), c.problem);
  }
  // The last case began signed in but with no session, so the refused refresh has also put the
  // stage back to signed out.
  EXPECT_EQ(store->stage(), AccountStage::signedOut());

  // The wrong stage does nothing at all, not even clear the lines.
  store->setProblem("kept");
  // The store is signed out here, while confirm belongs to the confirming stage and confirmReset
  // to the resetting one.
  store->confirm("123456");
  store->confirmReset("123456", "long password");
  EXPECT_EQ(store->problem(), "kept");
  EXPECT_TRUE(sent.empty());

  // An address anyone on the way could read gets neither passwords nor the token.
  defaults->setText("webHost", "http://service.test");
  settle([&] { store->signIn("ann@example.com", "long password"); });
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(store->problem(), "Vovadavare's server address isn't secure: use https.");
}

TEST_F(AccountStoreTest, AnswersTheFakeNeverGives) {
  make("https://service.test", "tok-1");
  fakeExchange();
  struct Case {
    const char* name;
    core::account::AccountAction action;
    AccountStore::Answer answer;
    std::vector<std::string> events;
    std::optional<std::string> problem;
    // Whether the stage is still signed in afterwards. An accepted sign-out leaves it so, because
    // run() alone does not sign out locally; its caller does that in a callback.
    bool signedIn;
  };
  // The same "<html>" with status 200 is judged by action: reading the account needs the body and
  // fails, while a password change and a deletion go by the status. A sign-out answered signedout
  // counts as signed out, yet still shows the service's message.
  const Case cases[] = {
      {"a sign-out the service accepts",
       actions::SignOut{},
       answer(200, ""),
       {"signed_out"},
       std::nullopt,
       true},
      {"a sign-out refused",
       actions::SignOut{},
       answer(500, R"({"error":"busy"})"),
       {R"(account.busy {"where":"account"})"},
       "Vovadavare's server didn't answer as it should. Try again in a moment.",
       true},
      {"a sign-out answered signedout",
       actions::SignOut{},
       answer(401, R"({"error":"signedout","message":"Gone."})"),
       {"signed_out"},
       "Gone.",
       false},
      {"an account that is not JSON",
       actions::ReadAccount{},
       answer(200, "<html>"),
       {R"(account.failed {"where":"account"})"},
       "Vovadavare's server didn't answer as it should. Try again in a moment.",
       true},
      {"a password change that is not JSON",
       actions::ChangePassword{"a", "b"},
       answer(200, "<html>"),
       {},
       std::nullopt,
       true},
      {"a deletion that is not JSON", actions::Delete{"a"}, answer(200, "<html>"), {}, std::nullopt, true},
      {"a reset confirmation that signs in",
       actions::ResetConfirm{"a@b.co", "123456", "p", {}},
       answer(200, std::string(R"({"token":"tok-2","account":)") + kAccount + "}"),
       {},
       std::nullopt,
       true},
      {"a sign-in",
       actions::SignIn{"a@b.co", "p", {}},
       answer(200, std::string(R"({"token":"tok-3","account":)") + kAccount + "}"),
       {"signed_in"},
       std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts signed in, even those that sign in, so each result stands apart from the
    // one before.
    store->setStage(AccountStage::signedIn());
    events.clear();
    sent.clear();
    answers = {c.answer};
    settle([&] { store->run(c.action); });
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(store->problem(), c.problem);
    EXPECT_EQ(store->stage().kind == Kind::signedIn, c.signedIn);
    // The signedout answer dropped the token. It is put back, since later actions that need a
    // session would otherwise be refused before they are sent.
    if (!c.signedIn) settle([&] { store->sessionStore().store("tok-1"); });
  }
  ASSERT_FALSE(sent.empty());
  // The last case is the sign-in: it goes out without a bearer token although a session is held.
  EXPECT_EQ(sent.back().bearer, std::nullopt);
}

TEST_F(AccountStoreTest, OverlappingRunsAndARefusedKeychain) {
  make("https://service.test", "tok-1");
  fakeExchange();
  deferred = true;
  answers = {answer(200, kAccount), answer(200, kAccount)};
  // Both runs go out: the second neither waits for the first nor is dropped.
  store->run(actions::ReadAccount{});
  store->run(actions::ReadAccount{});
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(sent[0].bearer, "tok-1");
  EXPECT_EQ(sent[0].url.toString(), "https://service.test/api/account");
  held[0]();
  // The first answer alone makes the store idle, although the second request is still open; busy()
  // does not count requests.
  EXPECT_FALSE(store->busy());
  held[1]();
  // Back to answering at once; otherwise the settle() below would wait for an answer that nobody
  // releases.
  deferred = false;

  // A sign-in whose token the keyring won't keep says so and stays signed out: a session that
  // is gone at the next start is not shown.
  secrets->refuses = true;
  store->signOutLocally();
  answers = {answer(200, std::string(R"({"token":"tok-9","account":)") + kAccount + "}")};
  settle([&] { store->signIn("ann@example.com", "long password"); });
  EXPECT_EQ(store->stage(), AccountStage::signedOut());
  EXPECT_EQ(store->problem(),
            "The keyring couldn't keep your session, so you're not signed in. Unlock or set up the "
            "keyring, then sign in again.");
  // The refused token is not held in memory either, so no later request can use it.
  EXPECT_FALSE(store->session());
  EXPECT_FALSE(store->account());
}

// Under keychain_e2e.py's own session bus: "present" with an unlocked gnome-keyring, "absent" with
// no Secret Service.
TEST(AccountStoreKeychain, ASignInKeepsItsTokenInTheDesktopKeychainUntilTheServiceEndsIt) {
  const char* mode = std::getenv("VOVA_SECRET_SERVICE");
  // An ordinary run has no session bus prepared for it, so the test skips itself unless the
  // variable is set.
  if (!mode) GTEST_SKIP() << "run by keychain_e2e.py";
  apptest::ensureApp();
  apptest::FakeService service;
  QTemporaryDir home;
  shell::Defaults defaults((home.path() + "/d.json").toStdString());
  defaults.setText("webHost", service.base.toStdString());
  platform::FakeClock clock;
  // The desktop's own secret store in place of the fake; the service remains the loopback one.
  auto session = std::make_shared<Session>(platform::desktopSecrets());
  WebClient web(defaults, session, clock);
  AccountStore store(session, web, [] { shell::SyncCenter::stopAll(); });
  auto settle = [&](const std::function<void()>& start) {
    start();
    ASSERT_TRUE(waitUntil([&] { return !store.busy(); }));
  };
  // Opens a new session each time and so reads what the next start would find, not what the
  // running store remembers.
  auto kept = [] {
    Session fresh(platform::desktopSecrets());
    bool ready = false;
    fresh.whenLoaded([&] { ready = true; });
    EXPECT_TRUE(waitUntil([&] { return ready; }));
    return fresh.token();
  };
  settle([&] { store.signUp("e2e@example.com", "long password", "t1"); });
  settle([&] { store.confirm("12 34-56"); });
  if (std::string(mode) == "absent") {
    // Nothing keeps the session, so nothing shows one the next start would not find.
    EXPECT_NE(store.stage(), AccountStage::signedIn());
    EXPECT_EQ(store.problem(),
              "The keyring couldn't keep your session, so you're not signed in. Unlock or set up the "
              "keyring, then sign in again.");
    EXPECT_EQ(kept(), std::nullopt);
    // The remaining steps need a kept session, so the run without a keyring ends here.
    return;
  }
  // Says why, for a keyring that would not keep the session.
  ASSERT_EQ(store.stage(), AccountStage::signedIn()) << store.problem().value_or("no problem told");
  const auto token = kept();
  ASSERT_TRUE(token);
  // The sign-in got a token of its own, not the one the fake service already knows.
  EXPECT_NE(*token, "tok-1");
  settle([&] { store.run(actions::ReadAccount{}); });
  EXPECT_EQ(store.account()->email, "e2e@example.com");
  service.put("/_fake/revoke", "{}");
  const int before = shell::SyncCenter::stopped;
  // The same read that worked above now meets a revoked session, which signs the store out and
  // stops sync once.
  settle([&] { store.run(actions::ReadAccount{}); });
  EXPECT_EQ(store.stage(), AccountStage::signedOut());
  EXPECT_EQ(shell::SyncCenter::stopped, before + 1);
  EXPECT_TRUE(waitUntil([&] { return !kept(); }));
}

TEST(ThisDevice, NamesTheComputerAsItsSettingsDo) {
  QTemporaryDir dir;
  struct Case {
    const char* text;
    std::optional<std::string> name;  // none: the host name
  };
  // Covers double quotes with escapes, single quotes, no quotes, an empty value and an empty file.
  // In the first, PRETTY_HOSTNAME="Ann's \"Box\"" yields Ann's "Box": the outer quotes go and the
  // escaped ones stay. The second shows that the key need not be on the first line.
  const Case cases[] = {
      {"PRETTY_HOSTNAME=\"Ann's \\\"Box\\\"\"\nCHASSIS=laptop\n", "Ann's \"Box\""},
      {"CHASSIS=laptop\nPRETTY_HOSTNAME='Studio 2'\n", "Studio 2"},
      {"PRETTY_HOSTNAME=Plain\n", "Plain"},
      {"PRETTY_HOSTNAME=\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString path = dir.path() + "/machine-info";
    QFile file(path);
    // One path serves all cases; truncating keeps the end of a longer text from surviving under a
    // shorter one.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.text);
    // Closed before the read, so the text is no longer waiting in the file's buffer.
    file.close();
    auto device = thisDevice(path.toStdString());
    EXPECT_EQ(device.platform, "linux");
    // The fallback is the name of the machine running the test, so it can only be checked for not
    // being empty.
    if (c.name)
      EXPECT_EQ(device.name, *c.name);
    else
      EXPECT_FALSE(device.name.empty());
  }
  // A missing file is no error: the device is still described.
  EXPECT_EQ(thisDevice((dir.path() + "/none").toStdString()).platform, "linux");
}

}  // namespace account_store_test
}  // namespace account
