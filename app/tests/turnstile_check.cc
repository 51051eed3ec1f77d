// The captcha in a real web view over the fake service's page, which posts "", 42, {}, "t1" and
// "t2"; and the account view making an account with the token it hands over.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>

#include "app/account/AccountView.h"
#include "app/account/Session.h"
#include "app/account/TurnstileView.h"
#include "app/account/WebClient.h"
#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"
#include "app/viewers/ViewerWidgets.h"

namespace account {
namespace turnstile_check {

using apptest::waitUntil;

class Turnstile : public ::testing::Test {
 protected:
  // Runs once, ahead of the tests. Web views are prepared only while no application object exists
  // yet, so this has to come before ensureApp.
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) cards::prepareWebViews();
    apptest::ensureApp();
  }
};

TEST_F(Turnstile, OnlyTextsReachTheOwnerInOrderAndEachShowingLoadsAnew) {
  apptest::FakeService service;
  std::vector<std::string> tokens;
  QWidget window;
  window.resize(400, 100);
  window.show();
  QWidget* view =
      makeTurnstile(QUrl(service.base), &window, [&](const std::string& t) { tokens.push_back(t); });
  // Waits for a count, not for the values, so a wrongly passed 42 or empty text would count too
  // and fail the comparison below.
  ASSERT_TRUE(waitUntil([&] { return tokens.size() >= 2; }, 60));
  QCoreApplication::processEvents();
  EXPECT_EQ(tokens, (std::vector<std::string>{"t1", "t2"}));
  // The first view is gone before the second is made, so tokens three and four can only come from
  // the new one.
  delete view;
  view = makeTurnstile(QUrl(service.base), &window, [&](const std::string& t) { tokens.push_back(t); });
  ASSERT_TRUE(waitUntil([&] { return tokens.size() >= 4; }, 60));
  EXPECT_EQ(service.state()["turnstileLoads"].as_i64(), 2);
  delete view;
}

TEST_F(Turnstile, MakingAnAccountWithTheFakeCaptchaReachesTheCodeAndSignsIn) {
  apptest::FakeService service;
  QTemporaryDir home;
  shell::Defaults defaults((home.path() + "/d.json").toStdString());
  // The client is pointed at the fake service before it is built.
  defaults.setText("webHost", service.base.toStdString());
  // Shared with the session, so the test can look at what signing in stored.
  auto secrets = std::make_shared<platform::FakeSecrets>();
  auto session = std::make_shared<Session>(secrets);
  platform::FakeClock clock;
  WebClient web(defaults, session, clock);
  AccountStore store(session, web, {});
  // The hook is static, so it is set before the click that brings up the captcha, and cleared at
  // the end so later tests don't inherit it.
  AccountView::desktopCaptcha = [](QWidget* parent, const QUrl& host,
                                   std::function<void(const std::string&)> passed) {
    return makeTurnstile(host, parent, std::move(passed));
  };
  AccountView view(store);
  view.resize(480, 500);
  view.show();
  view.findChild<QPushButton*>("Make an account")->click();
  ASSERT_TRUE(view.captcha());
  view.email = "fresh@example.com";
  view.password = "long password";
  view.refresh();
  auto* main = view.findChild<QPushButton*>("main");
  // Email and password alone are not enough: the button waits for a token.
  EXPECT_FALSE(main->isEnabled());
  // The page posts t1 first, so waiting for t2 shows that a newer token replaces the one held.
  ASSERT_TRUE(waitUntil([&] { return view.turnstile == "t2"; }, 60));
  ASSERT_TRUE(main->isEnabled());
  main->click();
  ASSERT_TRUE(waitUntil([&] { return store.stage().kind == AccountStage::Kind::confirming; }));
  // Once the account is waiting for its code, the token is dropped and the captcha taken down.
  EXPECT_FALSE(view.turnstile);
  EXPECT_FALSE(view.captcha());
  // Spaces and hyphens in a typed code must not stop it from being accepted.
  view.code = "12 34-56";
  view.refresh();
  view.findChild<QPushButton*>("confirm")->click();
  ASSERT_TRUE(waitUntil([&] { return store.stage().kind == AccountStage::Kind::signedIn; }));
  // Waited for separately, since the stored key may arrive after the stage has changed.
  EXPECT_TRUE(waitUntil([&] { return secrets->items.contains({kSessionService, kSessionKey}); }));
  EXPECT_EQ(service.state()["turnstileLoads"].as_i64(), 1);
  AccountView::desktopCaptcha = nullptr;
}

}  // namespace turnstile_check
}  // namespace account
