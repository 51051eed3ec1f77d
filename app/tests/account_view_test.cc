// The account view and its forms hosted in a plain window, over a store whose exchanges answer by
// path from a table, with a stand-in captcha.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/account/AccountView.h"
#include "app/account/Session.h"
#include "app/account/WebClient.h"
#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"

namespace account {
namespace account_view_test {

using apptest::waitUntil;
using Kind = AccountStage::Kind;

// An account body with two devices: d1 is the current one and has an empty name, d2 is named and
// not current, so one answer covers both kinds of row.
constexpr const char* kAnn =
    R"({"id":"a1","email":"ann@example.com","created":1,"devices":[)"
    R"({"id":"d1","name":"","platform":"linux","created":1,"seen":1,"current":true},)"
    R"({"id":"d2","name":"Phone","platform":"iphone","created":1,"seen":1000,"current":false}]})";

// Members are declared in the order they depend on each other, so destruction runs backwards: the
// view goes before the store it shows, the store before the web client. Each test must call make()
// itself, since SetUp builds no view.
class AccountViewTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Qt needs an application object before any widget is built.
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>((home.path() + "/d.json").toStdString());
    defaults->setText("webHost", "https://service.test");
  }
  // Builds the whole chain from secrets to a shown view. A test that starts signed in sets its
  // account route before calling this, because the account is fetched without a click. The token
  // goes into the secrets before the Session is made over them.
  void make(bool signedIn) {
    if (signedIn) secrets->items[{kSessionService, kSessionKey}] = "tok-1";
    auto session = std::make_shared<Session>(secrets);
    web = std::make_unique<WebClient>(*defaults, session, clock);
    store = std::make_unique<AccountStore>(session, *web, [this] { ++stops; });
    // Requests are answered at once, before exchange returns. The key is method and path, such as
    // "POST /api/account/reset", so host and query play no part. The request is logged with its
    // body before the lookup, so one with no route still shows in sent, and gets a 404.
    store->exchange = [this](const AccountStore::Request& r, std::function<void(AccountStore::Answer)> done) {
      const std::string key = r.method + " " + r.url.path().toStdString();
      sent.push_back(key + (r.body ? " " + *r.body : ""));
      auto found = routes.find(key);
      if (found == routes.end()) return done(std::pair<uint16_t, std::string>{404, "{}"});
      done(found->second);
    };
    view = std::make_unique<AccountView>(
        *store, [this](QWidget* parent, const QUrl&, std::function<void(const std::string&)> p) {
          passed = std::move(p);
          ++captchas;
          return new QWidget(parent);
        });
    view->resize(480, 600);
    // The finders below test isVisible(), which is false for every child until the window itself
    // is shown.
    view->show();
    waitUntil([&] { return !store->busy(); });
  }
  // Finds by caption or object name; the name serves where the caption varies or repeats. Hidden
  // matches are skipped, and null means none is on screen, which tests use to assert absence.
  QPushButton* shownButton(const QString& text) {
    for (auto* b : view->findChildren<QPushButton*>())
      if ((b->text() == text || b->objectName() == text) && b->isVisible()) return b;
    return nullptr;
  }
  // The whole text must match, so "Signed in on" does not find "Signed in on this computer".
  QLabel* shownLabel(const QString& text) {
    for (auto* l : view->findChildren<QLabel*>())
      if (l->text() == text && l->isVisible()) return l;
    return nullptr;
  }
  // setText does not emit textEdited, which Qt keeps for the user's own edits, so it is emitted by
  // hand. A failed ASSERT here leaves this helper but not the calling test.
  void type(const char* field, const QString& text) {
    auto* edit = view->findChild<QLineEdit*>(field);
    ASSERT_TRUE(edit && edit->isVisible()) << field;
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
  }
  void click(const QString& text) {
    auto* b = shownButton(text);
    ASSERT_TRUE(b) << text.toStdString();
    // A click on a disabled button does nothing in Qt, so without this check a later failure would
    // point at the wrong place.
    ASSERT_TRUE(b->isEnabled()) << text.toStdString();
    b->click();
    ASSERT_TRUE(waitUntil([&] { return !store->busy(); }));
  }

  QTemporaryDir home;
  std::unique_ptr<shell::Defaults> defaults;
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  platform::FakeClock clock;
  std::unique_ptr<WebClient> web;
  std::unique_ptr<AccountStore> store;
  std::unique_ptr<AccountView> view;
  // Read afresh at each request, so a test can change an answer between two clicks.
  std::map<std::string, AccountStore::Answer> routes;
  std::vector<std::string> sent;
  // Empty until a captcha has been built; calling it earlier would throw.
  std::function<void(const std::string&)> passed;
  int captchas = 0, stops = 0;
};

TEST_F(AccountViewTest, TheMainButtonWantsWhatItsModeNeeds) {
  make(false);
  struct Case {
    const char* mode;  // the segment or link pressed
    const char* email;
    const char* password;
    bool token;
    bool enabled;
  };
  // The blank sign-in row shows that spaces count as filled in: only emptiness disables the
  // button. The last two rows show that a reset depends on the captcha and not on the password.
  const Case cases[] = {
      {"Sign in", "a@b.co", "pw", false, true},
      {"Sign in", "a@b.co", "", false, false},
      {"Sign in", " ", " ", false, true},
      {"Make an account", "a@b.co", "pw", false, false},
      {"Make an account", "a@b.co", "pw", true, true},
      {"Make an account", "", "pw", true, false},
      {"forgot", "a@b.co", "left over", false, false},
      {"forgot", "a@b.co", "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.email + "/" + c.password);
    // Compared as string_view because == on two const char* would compare addresses.
    view->mode = std::string_view(c.mode) == "forgot"    ? AccountView::Mode::forgot
                 : std::string_view(c.mode) == "Sign in" ? AccountView::Mode::signIn
                                                         : AccountView::Mode::signUp;
    view->email = c.email;
    view->password = c.password;
    // A token left from the row before would enable the button in the rows that expect it to wait
    // for one.
    view->turnstile.reset();
    // The fields were set directly, with no edit signal, so the view must be redrawn. This also
    // comes before passed(), as the captcha may be built here.
    view->refresh();
    if (c.token) passed("tok");
    EXPECT_EQ(shownButton("main")->isEnabled(), c.enabled);
    EXPECT_EQ(view->findChild<QLineEdit*>("password")->isVisible(), view->mode != AccountView::Mode::forgot);
    EXPECT_EQ(view->captcha() != nullptr, view->mode != AccountView::Mode::signIn);
  }
  EXPECT_TRUE(sent.empty());
}

TEST_F(AccountViewTest, ForgottenPasswordFlowAndItsLinks) {
  make(false);
  store->setNotice("kept notice");
  store->setProblem("old problem");
  click("Forgot your password?");
  EXPECT_FALSE(store->problem());
  EXPECT_EQ(store->notice(), "kept notice");
  // The notice line is drawn a little faint, at 0.8.
  double faint = 1;
  // Opacity multiplies down the tree, so the label's effect and those of its parents are combined.
  // Two nested 0.8 effects would give 0.64 and fail, as would a missing label, which leaves 1.
  for (QWidget* w = shownLabel("kept notice"); w && w != view.get(); w = w->parentWidget())
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect())) faint *= effect->opacity();
  EXPECT_DOUBLE_EQ(faint, 0.8);
  EXPECT_EQ(shownLabel("We'll send a code to reset it. Every device will be signed out.") != nullptr, true);
  EXPECT_EQ(captchas, 1);
  type("email", "ann.example.com");
  passed("t1");
  click("Send a Code");
  EXPECT_EQ(store->problem(), "That doesn't look like an email address.");
  EXPECT_TRUE(sent.empty());
  // The address without an @ is refused before anything is sent, yet the token is spent, so the
  // button waits for a new pass.
  EXPECT_FALSE(view->turnstile);
  EXPECT_FALSE(shownButton("main")->isEnabled());

  routes["POST /api/account/reset"] = std::pair<uint16_t, std::string>{200, R"({"email":"ann@example.com"})"};
  type("email", "Ann@Example.com");
  passed("t2");
  click("Send a Code");
  EXPECT_EQ(sent.back(), R"(POST /api/account/reset {"email":"Ann@Example.com","turnstile":"t2"})");
  // The stage takes the address from the service's answer, in lower case, while the request
  // carried it as typed.
  EXPECT_EQ(store->stage(), AccountStage::resetting("ann@example.com"));
  EXPECT_TRUE(shownLabel("Enter the 6-digit code sent to ann@example.com. It expires in 15 minutes."));
  EXPECT_FALSE(view->captcha());
  EXPECT_FALSE(shownButton("Send another"));
  // The code screen's button: six characters, and for a reset a new password too.
  for (auto [code, password, enabled] :
       {std::tuple{"12345", "new password", false}, std::tuple{"123456", "", false},
        std::tuple{"123456", "np", true}, std::tuple{"1234567", "np", true}}) {
    type("code", code);
    type("newPassword", password);
    EXPECT_EQ(shownButton("Change Password")->isEnabled(), enabled) << code << "/" << password;
  }
  // Return in either field presses the screen's default button, as it does in the code field.
  for (const char* field : {"code", "newPassword"}) {
    type("code", "123456");
    type("newPassword", "a new password");
    // Counting from here catches a Return that submits twice, for instance through both the field
    // and the default button.
    const size_t before = sent.size();
    QTest::keyClick(view->findChild<QLineEdit*>(field), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !store->busy(); }));
    ASSERT_EQ(sent.size(), before + 1) << field;
    EXPECT_TRUE(sent.back().starts_with("POST /api/account/reset")) << sent.back();
  }
  click("Start over");
  EXPECT_EQ(store->stage(), AccountStage::signedOut());
  EXPECT_TRUE(view->code.empty());
  EXPECT_EQ(view->email, "Ann@Example.com");
  EXPECT_FALSE(store->problem() || store->notice());
  click("Back to signing in");
  EXPECT_EQ(view->mode, AccountView::Mode::signIn);
  EXPECT_FALSE(view->captcha());
}

TEST_F(AccountViewTest, TheSignedInScreenShowsDevicesAndSignsThemOut) {
  routes["GET /api/account"] = std::pair<uint16_t, std::string>{200, kAnn};
  make(true);
  ASSERT_TRUE(waitUntil([&] { return store->account().has_value(); }));
  EXPECT_TRUE(shownLabel("ann@example.com"));
  EXPECT_TRUE(shownLabel("Signed in on this computer"));
  // The text shown for d1, whose name is empty.
  EXPECT_TRUE(shownLabel("A device"));
  EXPECT_TRUE(shownLabel("This device"));
  // The icon label's object name is its symbol. Lower-case "linux" gives "pc", while "Linux" in
  // the table below falls to the default, so the match minds case.
  EXPECT_TRUE(view->findChild<QWidget*>("device d1")->findChild<QLabel*>("pc"));
  EXPECT_FALSE(shownButton("signOut d1"));
  bool lastUsed = false;
  for (auto* l : view->findChildren<QLabel*>()) lastUsed |= l->text().startsWith("Last used ");
  EXPECT_TRUE(lastUsed);
  // The answer to the DELETE is itself the account, now without devices. The view redraws from it
  // with no further GET, which is why the DELETE is still the last request.
  routes["DELETE /api/account/sessions/d2"] = std::pair<uint16_t, std::string>{
      200, R"({"id":"a1","email":"ann@example.com","created":1,"devices":[]})"};
  click("signOut d2");
  EXPECT_EQ(sent.back(), "DELETE /api/account/sessions/d2");
  EXPECT_FALSE(shownLabel("Signed in on"));
  // The header's sign-out ends the session here whatever the service says.
  click("signOut");
  EXPECT_EQ(store->stage(), AccountStage::signedOut());
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(secrets->items.contains({kSessionService, kSessionKey}));

  struct Platform {
    const char* platform;
    const char* symbol;
  };
  for (auto [platform, symbol] :
       {Platform{"mac", "laptopcomputer"}, Platform{"ipad", "ipad"}, Platform{"windows", "pc"},
        Platform{"web", "globe"}, Platform{"Linux", "desktopcomputer"}, Platform{"", "desktopcomputer"}})
    EXPECT_EQ(AccountView::deviceSymbol(platform), symbol) << platform;
}

TEST_F(AccountViewTest, TheChangeFormsOpenCheckAndClose) {
  routes["GET /api/account"] = std::pair<uint16_t, std::string>{200, kAnn};
  make(true);
  ASSERT_TRUE(waitUntil([&] { return store->account().has_value(); }));
  EXPECT_TRUE(shownLabel("Signed in on"));

  // The delete form, then the password form beside it: one shared password field.
  click("Delete Account…");
  type("deletePassword", "typed for delete");
  click("Change Password…");
  // Opening the second form empties the shared field, so text typed for deletion cannot pass as
  // the current password.
  EXPECT_TRUE(view->password.empty());
  EXPECT_TRUE(view->findChild<QWidget*>("deleteForm")->isVisible());
  EXPECT_FALSE(shownButton("Delete Account…"));
  type("currentPassword", "correct horse");
  type("changedPassword", "7letter");
  click("submitPassword");
  EXPECT_EQ(store->problem(), "A password needs at least 8 letters.");
  EXPECT_TRUE(sent.size() == 1);  // the refresh only
  routes["POST /api/account/password"] = std::pair<uint16_t, std::string>{200, ""};
  type("changedPassword", "eight letters");
  click("submitPassword");
  EXPECT_EQ(view->changing, AccountView::Change::none);
  EXPECT_EQ(store->notice(), "Password changed. Your other devices were signed out.");
  EXPECT_EQ(view->newPassword, "eight letters");
  // The password form closed on success, so this caption now belongs to one visible button.
  click("Cancel");  // the delete form's
  EXPECT_FALSE(view->deleting);

  // The email, in two steps.
  click("Change Email…");
  type("newEmail", "ann@example");
  type("emailPassword", "correct horse");
  const size_t before = sent.size();
  click("submitEmail");
  // An address with no dot after the @ is refused locally, and the form stays open.
  EXPECT_EQ(sent.size(), before);
  EXPECT_TRUE(shownButton("submitEmail"));
  routes["POST /api/account/email"] = std::pair<uint16_t, std::string>{200, "{}"};
  // The answer "{}" holds no address, so the one shown next comes from this text, trimmed and put
  // in lower case.
  type("newEmail", " NEW@Example.com");
  click("submitEmail");
  EXPECT_TRUE(shownLabel("Enter the code sent to new@example.com to confirm it."));
  EXPECT_FALSE(shownButton("Change Password…"));
  for (auto [code, enabled] : {std::pair{"12345", false}, std::pair{"123 456", true}}) {
    type("emailCode", code);
    EXPECT_EQ(shownButton("submitEmailCode")->isEnabled(), enabled) << code;
  }
  // Six characters are enough to enable the button, but the letter is refused on submitting.
  type("emailCode", "12345a");
  click("submitEmailCode");
  EXPECT_EQ(store->problem(), AccountStore::kCodeProblem);
  routes["POST /api/account/email/confirm"] =
      std::pair<uint16_t, std::string>{400, R"({"message":"Wrong code."})"};
  type("emailCode", "123-456");
  click("submitEmailCode");
  // The dash is dropped from what is sent, while the field keeps the code as typed after the
  // failure.
  EXPECT_EQ(sent.back(), R"(POST /api/account/email/confirm {"code":"123456"})");
  EXPECT_EQ(store->problem(), "Wrong code.");
  EXPECT_EQ(view->code, "123-456");
  // Signing out here drops the waiting change: signed in again, the buttons show.
  store->signOutLocally();
  store->setStage(AccountStage::signedIn());
  EXPECT_TRUE(shownButton("Change Password…"));
}

TEST_F(AccountViewTest, DeletingTheAccount) {
  routes["GET /api/account"] = std::pair<uint16_t, std::string>{200, kAnn};
  make(true);
  ASSERT_TRUE(waitUntil([&] { return store->account().has_value(); }));
  click("Delete Account…");
  EXPECT_FALSE(shownButton("submitDelete")->isEnabled());
  routes["DELETE /api/account"] =
      std::pair<uint16_t, std::string>{403, R"({"message":"That password isn't right."})"};
  type("deletePassword", "wrong");
  click("submitDelete");
  EXPECT_EQ(store->problem(), "That password isn't right.");
  EXPECT_EQ(view->password, "wrong");
  EXPECT_TRUE(view->deleting);
  routes["DELETE /api/account"] = std::pair<uint16_t, std::string>{200, "{}"};
  // Nothing is retyped: the refusal left the form open and the password in place, so a second
  // click is enough.
  click("submitDelete");
  EXPECT_EQ(store->stage(), AccountStage::signedOut());
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(view->password.empty());
  // The sign-in field must come up empty as well, since it shows the same password text the delete
  // form used.
  EXPECT_TRUE(view->findChild<QLineEdit*>("password")->text().isEmpty());
  store->setStage(AccountStage::signedIn());
  EXPECT_FALSE(view->findChild<QWidget*>("deleteForm")->isVisible());
}

}  // namespace account_view_test
}  // namespace account
