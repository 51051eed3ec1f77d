// How the account view, a published sheet's row and the public page settings look in each of
// their screens, against goldens drawn in the settings window's look (its style and palette).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/account/AccountView.h"
#include "app/account/Session.h"
#include "app/account/SiteSettings.h"
#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/settings/SettingsWindow.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"

namespace account {
namespace account_looks_test {

// Draws account widgets in one state after another and compares each picture with a named golden.
// The fixture builds the defaults, web client and store afresh, with fake secrets and an exchange
// that answers at once, so a picture depends on what the test sets. Tests write the store's stage,
// the widgets' fields or the web client's sheets directly instead of playing a flow. A test reuses
// its widget, so a shot keeps what earlier steps left set.
class AccountLooks : public ::testing::Test {
 public:
  void SetUp() override {
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>((home.path() + "/d.json").toStdString());
    defaults->setText("webHost", "https://vovadavare.test");
    auto session = std::make_shared<Session>(std::make_shared<platform::FakeSecrets>());
    web = std::make_unique<WebClient>(*defaults, session, clock);
    store = std::make_unique<AccountStore>(session, *web, [] {});
    // Nothing leaves the test.
    store->exchange = [](const AccountStore::Request&, std::function<void(AccountStore::Answer)> done) {
      done(std::nullopt);
    };
    // The exchange above serves the account store alone; the web client has its own setting.
    web->reaches = false;
  }
  static QImage shot(QWidget& widget) {
    settings::lightWindow(widget);
    widget.resize(480, widget.sizeHint().height());
    widget.show();
    // Laid out again for the words its buttons were given since.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // The first height came from a hint taken before the widget was shown, so it is taken again
    // once the queued layout work has run.
    widget.resize(480, widget.sizeHint().height());
    return widget.grab().toImage();
  }

  // Members are destroyed in reverse order: the store goes before the web client it was given, and
  // that before the clock and the defaults.
  QTemporaryDir home;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeClock clock;
  std::unique_ptr<WebClient> web;
  std::unique_ptr<AccountStore> store;
};

TEST_F(AccountLooks, AccountScreensMatchTheirGoldens) {
  // The factory returns a plain filled widget and never calls the callback, so no page loads and
  // that area looks the same on every run.
  AccountView view(*store, [](QWidget* parent, const QUrl&, std::function<void(const std::string&)>) {
    auto* stand = new QWidget(parent);
    stand->setAutoFillBackground(true);
    return stand;
  });
  expectGolden(shot(view), "account", "sign_in");
  view.mode = AccountView::Mode::signUp;
  view.email = "ann@example.com";
  view.refresh();
  // No refresh follows a change made through the store, unlike the view's own fields above: the
  // shot also shows that the view follows the store.
  store->setProblem("That email already has an account.");
  expectGolden(shot(view), "account", "make_account");
  store->setProblem(std::nullopt);
  store->setStage(AccountStage::resetting("ann@example.com"));
  store->setNotice("For another code, start the reset again: each new one replaces the last.");
  expectGolden(shot(view), "account", "reset_code");
  store->setNotice(std::nullopt);
  store->setStage(AccountStage::signedIn());
  expectGolden(shot(view), "account", "signed_in");
  view.changing = AccountView::Change::password;
  view.deleting = true;
  view.refresh();
  expectGolden(shot(view), "account", "forms");
}

TEST_F(AccountLooks, PublishingSettingsMatchTheirGoldens) {
  const core::Uuid id = core::Uuid::random();
  shell::VovadavareWeb::PublishedSheet sheet;
  sheet.title = "Field notes";
  sheet.url = "https://vovadavare.test/p/field-notes";
  sheet.visibility = core::publish::PublishVisibility::Public;
  // Put straight into the client's map, so the row finds its sheet without a request.
  web->sheets[id] = sheet;
  PublishedSheetRow row(id, *web, {});
  row.problem = std::string(core::publish::kOffline);
  row.refresh();
  expectGolden(shot(row), "account", "sheet_row");

  SiteSettings page(*web, {});
  expectGolden(shot(page), "account", "page_none");
  page.loaded = true;
  page.site = {"ann",        "Ann's notes", "Sheets about birds.", {{"Blog", "ann.test"}, {"", ""}},
               std::nullopt, std::nullopt};
  // With both copies equal, the page is drawn with no edit waiting to be saved.
  page.saved = page.site;
  page.address = "https://vovadavare.test/@ann";
  page.state = service::PublishDomain{"notes.ann.test", std::nullopt, "pages.vovadavare.test"};
  page.refresh();
  expectGolden(shot(page), "account", "page_waiting");
  // The status is the one thing that differs between the waiting and the live picture.
  page.state->status = "active";
  page.refresh();
  expectGolden(shot(page), "account", "page_live");
}

}  // namespace account_looks_test
}  // namespace account
