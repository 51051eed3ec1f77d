// The published sheets' rows and the public page settings in plain windows, against the loopback
// fake of the maker's service, with a recording opener and confirmations answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/account/Session.h"
#include "app/account/SiteSettings.h"
#include "app/account/WebAddress.h"
#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"
#include "core/json/writer.h"

namespace account {
namespace publishing_settings_test {

using apptest::waitUntil;
using Visibility = core::publish::PublishVisibility;

// Drives the published sheets' list and the page settings as real widgets, and checks what they
// show, what the service receives, what telemetry hears and what would go to the browser. A test
// normally starts a FakeService, calls make() with its address, and builds its widgets on the
// resulting client and on hooks. Clicks start network work that ends later, so tests wait for busy
// to clear or loaded to be set before they look at the outcome. The hooks write to opened and
// asked, and agree is the answer each confirmation gets.
class PublishedSettings : public ::testing::Test {
 public:
  void SetUp() override {
    apptest::ensureApp();
    // Kept in the test's own temporary directory, so a host written by make() doesn't reach
    // another test.
    defaults = std::make_unique<shell::Defaults>((home.path() + "/d.json").toStdString());
    // The session finds its token here, and published() sends the same one in its own
    // Authorization header, which is why the client's refresh lists the sheets posted there.
    secrets->items[{kSessionService, kSessionKey}] = "tok-1";
    // Properties follow the name as compact JSON after one space. An event without properties is
    // recorded as its bare name, as "site_changed" is.
    shell::Telemetry::heard = [this](std::string_view event, const shell::Telemetry::Properties& p) {
      events.emplace_back(
          std::string(event) +
          (p.empty() ? "" : " " + core::json::to_text(core::json::Value(p), core::json::Layout::Compact)));
    };
    // Keeps the address instead of opening it, so no browser starts and a test can tell that
    // nothing was opened.
    hooks.openUrl = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
    // Reads agree when the question is asked, not when the hook is set, so a test can cancel one
    // click and accept the next.
    hooks.confirm = [this](const std::string& title, const std::string& message, const std::string& button) {
      asked.push_back(title + " | " + message + " | " + button);
      return agree;
    };
  }
  // The handler is a static that captures this fixture, so it has to go before the fixture does;
  // an event sent afterwards would call into a destroyed object.
  void TearDown() override { shell::Telemetry::heard = nullptr; }
  // May be called again within a test: the new client replaces the old one. The tests that do so
  // let the widgets built on the earlier client go out of scope first.
  void make(const QString& host) {
    defaults->setText("webHost", host.toStdString());
    web = std::make_unique<WebClient>(*defaults, std::make_shared<Session>(secrets), clock);
  }
  // A sheet published at the fake, as the client knows it after a refresh.
  core::Uuid published(apptest::FakeService& service, const char* title, const char* visibility,
                       bool password) {
    // A random id keeps the sheets of one test apart and is what the test later looks the row up
    // by.
    const core::Uuid id = core::Uuid::random();
    core::json::Object fields{{"sheetId", id.to_string()},
                              {"title", title},
                              {"visibility", visibility},
                              {"notes", false},
                              {"mark", true}};
    // Left out altogether when there is no password. This is what later decides whether the row's
    // menu offers "Protected".
    if (password) fields.set("password", "pw12");
    const std::string body =
        core::json::to_text(core::json::Value(std::move(fields)), core::json::Layout::Compact);
    // Posts to the service directly, past the client, so publishing here records no telemetry and
    // the client first learns of the sheet from the refresh below.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(service.base + "/api/sheets"));
    request.setRawHeader("Authorization", "Bearer tok-1");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    auto* reply = network.post(request, QByteArray::fromStdString(body));
    // The post must be answered before the refresh starts, or the list that comes back might not
    // hold the sheet yet.
    waitUntil([&] { return reply->isFinished(); });
    reply->deleteLater();
    bool done = false;
    web->refresh([&] { done = true; });
    waitUntil([&] { return done; });
    EXPECT_TRUE(web->sheets.contains(id)) << reply->readAll().toStdString();
    return id;
  }
  // Finds an entry by its exact text, looking it up anew at each call. The result is null when the
  // menu has no such entry, which the tests also use to check that one is absent.
  QAction* menuAction(PublishedSheetRow& row, const QString& text) {
    // Announces the menu as if it were about to pop up, so whatever the row does on that signal
    // has happened before the entries are read, with no popup opened.
    Q_EMIT row.menu()->aboutToShow();
    for (auto* a : row.menu()->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  // Matches the text or the object name, so "save" finds the button while it reads "Make My Page".
  // Null means missing or hidden; the callers don't tell the two apart.
  template <class W>
  static W* shown(QWidget& in, const QString& text) {
    for (auto* w : in.findChildren<W*>())
      if ((w->text() == text || w->objectName() == text) && w->isVisible()) return w;
    return nullptr;
  }

  QTemporaryDir home;
  std::unique_ptr<shell::Defaults> defaults;
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  platform::FakeClock clock;
  // Declared after the defaults, secrets and clock it is made from, so it is destroyed before
  // them.
  std::unique_ptr<WebClient> web;
  SettingsHooks hooks;
  std::vector<std::string> events, opened, asked;
  bool agree = true;
};

TEST_F(PublishedSettings, ARowChangesWhoCanOpenItAndUnpublishes) {
  apptest::FakeService service;
  make(service.base);
  // The quotes in the title must come through the JSON to the service and back unchanged, and
  // later into the confirmation's text.
  const core::Uuid open = published(service, "Open \"quoted\" notes", "public", false);
  const core::Uuid kept = published(service, "Kept", "protected", true);
  PublishedSheetList list(*web, hooks);
  list.show();
  ASSERT_EQ(list.rows(), 2u);
  PublishedSheetRow& row = *list.row(open);
  EXPECT_EQ(row.findChild<QLabel*>("title")->text(), "Open \"quoted\" notes");
  EXPECT_EQ(row.findChild<QLabel*>("visibility")->toolTip(), "Anyone can find and open it.");

  // Without a password: "Protected" is off and the hint says where to set one.
  ASSERT_TRUE(menuAction(row, "Protected"));
  EXPECT_FALSE(menuAction(row, "Protected")->isEnabled());
  EXPECT_TRUE(menuAction(row, "Public")->isChecked());
  EXPECT_TRUE(menuAction(row, "Set a password in the sheet's export window (Ctrl+E)."));
  EXPECT_TRUE(menuAction(*list.row(kept), "Protected")->isEnabled());
  EXPECT_FALSE(menuAction(*list.row(kept), "Set a password in the sheet's export window (Ctrl+E)."));

  // The visibility it has already: nothing is sent.
  const size_t before = service.requests();
  menuAction(row, "Public")->trigger();
  // Checked without waiting: a change that is really sent sets busy during the trigger itself, as
  // the "Unlisted" one does next.
  EXPECT_FALSE(row.busy);
  EXPECT_EQ(service.requests(), before);
  menuAction(row, "Unlisted")->trigger();
  EXPECT_TRUE(row.busy);
  // With the menu button off, a second change can't be picked from it while the first is on its
  // way.
  EXPECT_FALSE(row.findChild<QToolButton*>("more")->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !row.busy; }));
  EXPECT_EQ(web->sheets.at(open).visibility, Visibility::Unlisted);
  // Compares the whole list, so it also shows that choosing the current visibility reported
  // nothing.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"(sheet_published {"first":false,"settings_only":true,"visibility":"unlisted"})"}));
  EXPECT_EQ(row.findChild<QLabel*>("visibility")->toolTip(), "Only people with the link can open it.");

  // Copy and open, also while an upload runs; the menu waits for the upload.
  web->progress[open] = "Sending…";
  // The progress text was written into the client by hand to stand for a running upload; the row
  // takes it up on refresh.
  row.refresh();
  EXPECT_FALSE(row.findChild<QToolButton*>("more")->isEnabled());
  shown<QPushButton>(row, "Copy Link")->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), web->sheets.at(open).url);
  shown<QPushButton>(row, "Open")->click();
  EXPECT_EQ(opened, (std::vector<std::string>{web->sheets.at(open).url}));
  web->progress.clear();

  // Cancelling the confirmation sends nothing; agreeing drops the row.
  agree = false;
  // Nothing is waited for after a refusal, since no request is started; the sheet is still in the
  // client straight away.
  menuAction(row, "Unpublish…")->trigger();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(
      asked[0],
      "Take \u201COpen \"quoted\" notes\u201D down? | The link will stop working and visitors' notes will be "
      "deleted. The sheet itself isn't changed. | Unpublish");
  EXPECT_TRUE(web->sheets.contains(open));
  agree = true;
  menuAction(row, "Unpublish…")->trigger();
  // Waits on the list rather than on row.busy, because the row goes away with its sheet. The
  // reference to it must not be used after this.
  ASSERT_TRUE(waitUntil([&] { return list.rows() == 1; }));
  EXPECT_FALSE(list.row(open));
  EXPECT_TRUE(list.row(kept));
  EXPECT_EQ(events.back(), "sheet_unpublished");
}

TEST_F(PublishedSettings, AFailedChangeShowsWhyUntilTheNextStarts) {
  // No fake service is started here. The request to this loopback port fails, which is what
  // produces the offline message.
  make("http://127.0.0.1:9");
  const core::Uuid id = core::Uuid::random();
  // Entered into the client by hand because nothing answers to publish it. The javascript address
  // gives the "Open" click at the end something it has to refuse.
  shell::VovadavareWeb::PublishedSheet sheet;
  sheet.title = "T";
  sheet.url = "javascript:alert(1)";
  sheet.visibility = Visibility::Public;
  web->sheets[id] = sheet;
  PublishedSheetRow row(id, *web, hooks);
  row.show();
  menuAction(row, "Unlisted")->trigger();
  ASSERT_TRUE(waitUntil([&] { return !row.busy; }));
  EXPECT_EQ(row.problem, std::string(core::publish::kOffline));
  EXPECT_TRUE(row.findChild<QLabel*>("problem")->isVisible());
  // The failed change leaves the row showing the visibility it had before.
  EXPECT_EQ(row.findChild<QLabel*>("visibility")->toolTip(), "Anyone can find and open it.");
  EXPECT_TRUE(events.empty());
  menuAction(row, "Unlisted")->trigger();
  // Checked before the wait: the old message goes as the second attempt starts, and that attempt
  // then fails too.
  EXPECT_FALSE(row.problem);
  ASSERT_TRUE(waitUntil([&] { return !row.busy; }));
  // Only http and https go to the browser.
  shown<QPushButton>(row, "Open")->click();
  EXPECT_TRUE(opened.empty());
}

// Takes one page through its whole life: made, given a domain, the domain removed, taken down.
// Each step builds on the state the step before left, so their order matters.
TEST_F(PublishedSettings, MakingThePageAndItsOwnDomain) {
  apptest::FakeService service;
  make(service.base);
  SiteSettings page(*web, hooks);
  page.show();
  ASSERT_TRUE(waitUntil([&] { return page.loaded; }));
  EXPECT_EQ(page.findChild<QLabel*>("caption")->text(),
            "127.0.0.1:" + QString::number(QUrl(service.base).port()) + "/@")
      << "the service's own port";
  // Found once by object name and kept, as the same button later reads "Save" and then "Make My
  // Page" again.
  auto* save = shown<QPushButton>(page, "save");
  EXPECT_EQ(save->text(), "Make My Page");
  EXPECT_FALSE(save->isEnabled());
  EXPECT_FALSE(shown<QPushButton>(page, "Take Down My Page…"));
  EXPECT_FALSE(shown<QLabel>(page, "Your own domain"));

  auto* handle = page.findChild<QLineEdit*>("yourname");
  handle->setText("ann");
  // QLineEdit sends textEdited for typing but not for setText, so the signal is sent by hand to
  // make the page take the name as an edit.
  Q_EMIT handle->textEdited("ann");
  EXPECT_TRUE(save->isEnabled());
  // Three links are added: one named "Blog", one whose address is just blanks, and one left
  // untouched. Saving keeps the first alone.
  page.addLink();
  page.setLinkText(0, SiteSettings::LinkField::name, "Blog");
  page.addLink();
  page.setLinkText(1, SiteSettings::LinkField::url, " \t ");
  page.addLink();
  save->click();
  // Checked before the reply: the blank links are dropped as saving starts. The service's log then
  // shows that the request carried one link too.
  EXPECT_EQ(page.site.links.size(), 1u);
  ASSERT_TRUE(waitUntil([&] { return !page.busy; }));
  auto log = service.state()["log"].items();
  ASSERT_FALSE(log.empty()) << core::json::to_text(service.state(), core::json::Layout::Compact);
  EXPECT_EQ(log.back()["body"]["links"].items().size(), 1u);
  ASSERT_TRUE(page.saved);
  EXPECT_EQ(save->text(), "Save");
  // Everything has been saved and nothing edited since, so there is nothing to press the button
  // for.
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(page.address, (service.base + "/@ann").toStdString());
  shown<QPushButton>(page, "Open Page")->click();
  EXPECT_EQ(opened.back(), *page.address);
  EXPECT_EQ(events, (std::vector<std::string>{"site_changed"}));

  // The own domain: connected, checked until live, removed.
  auto* field = page.findChild<QLineEdit*>("domain");
  ASSERT_TRUE(field->isVisible());
  field->setText("notes.ann.test");
  Q_EMIT field->textEdited("notes.ann.test");
  shown<QPushButton>(page, "Connect")->click();
  ASSERT_TRUE(waitUntil([&] { return !page.busy; }));
  // The field is hidden rather than destroyed while a domain is connected; the same pointer is
  // used again after the removal.
  EXPECT_FALSE(field->isVisible());
  EXPECT_EQ(
      page.findChild<QLabel*>("instruction")->text(),
      "Add a CNAME record for notes.ann.test pointing to pages.fake.test with your DNS provider, then click "
      "Check Again. This can take a few minutes.");
  EXPECT_EQ(page.findChild<QLabel*>("waiting")->text(), "Waiting: pending");
  int checks = 0;
  // The live label is tested first, so checks counts the clicks made: not live, 1, click; not
  // live, 2, click; live, stop at 2. The limit ends the loop after three clicks, with checks at 4,
  // if the domain stays pending.
  while (!shown<QLabel>(page, "Live at https://notes.ann.test") && checks++ < 3) {
    shown<QPushButton>(page, "Check Again")->click();
    ASSERT_TRUE(waitUntil([&] { return !page.busy; }));
  }
  EXPECT_EQ(checks, 2);
  EXPECT_FALSE(shown<QPushButton>(page, "Check Again"));
  EXPECT_EQ(page.findChild<QLabel*>("address")->text(), "https://notes.ann.test");
  shown<QPushButton>(page, "Open Page")->click();
  EXPECT_EQ(opened.back(), "https://notes.ann.test");

  // A new view of the same page checks the domain once as it loads.
  {
    SiteSettings again(*web, hooks);
    again.show();
    ASSERT_TRUE(waitUntil([&] { return again.loaded; }));
    ASSERT_TRUE(again.state);
    // No button was pressed in this view, so the state can have come just from its loading.
    EXPECT_EQ(again.state->status, "active");
  }
  shown<QPushButton>(page, "Remove Domain")->click();
  ASSERT_TRUE(waitUntil([&] { return !page.busy; }));
  EXPECT_TRUE(field->isVisible());
  // The name typed earlier must not linger in the field once the domain is removed.
  EXPECT_TRUE(field->text().isEmpty());

  // Taking the page down, after the confirmation.
  agree = false;
  shown<QPushButton>(page, "Take Down My Page…")->click();
  // A refusal leaves the saved page in place, and no request has to be waited for.
  EXPECT_TRUE(page.saved);
  agree = true;
  shown<QPushButton>(page, "Take Down My Page…")->click();
  ASSERT_TRUE(waitUntil([&] { return !page.busy; }));
  // The domain was removed above, so the question names the service's own address alone.
  EXPECT_EQ(asked.back(), "Take your page down? | " + (service.base + "/@ann").toStdString() +
                              " will stop working, and @ann will be free for others to take. Your published "
                              "sheets stay up. | Take Down");
  EXPECT_EQ(save->text(), "Make My Page");
  EXPECT_FALSE(shown<QPushButton>(page, "Open Page"));
  EXPECT_FALSE(shown<QLabel>(page, "Your own domain"));
  EXPECT_TRUE(service.state()["site"].is_null());
  EXPECT_EQ(events.back(), "site_changed");
}

// The page's address before the name: the service's host with the port it is reached on.
TEST_F(PublishedSettings, TheAddressKeepsTheServicesPort) {
  struct Case {
    QString host, caption;
  };
  // No service runs and the page isn't shown: the caption comes from the stored host at
  // construction. User name, password and path are dropped, a given port is kept, a missing one
  // isn't filled in, and an IPv6 host keeps its brackets.
  for (const Case& c :
       {Case{"https://127.0.0.1:8443", "127.0.0.1:8443/@"}, Case{"https://p.test", "p.test/@"},
        Case{"https://ann:pw@p.test:444/base/", "p.test:444/@"}, Case{"http://[::1]:9000", "[::1]:9000/@"}}) {
    make(c.host);
    SiteSettings page(*web, hooks);
    EXPECT_EQ(page.findChild<QLabel*>("caption")->text(), c.caption) << c.host.toStdString();
  }
}

TEST_F(PublishedSettings, LoadingQuietlyAndWhatThePageSays) {
  apptest::FakeService service;
  make(service.base);
  // A page naming a domain the service no longer checks: the entry row shows, and no problem.
  service.put("/_fake/site", R"({"handle":"bo","title":"","about":"","links":[],"domain":"x.test"})");
  {
    SiteSettings page(*web, hooks);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.loaded; }));
    // The domain named by the page itself isn't enough to count as connected; without a state the
    // entry field is offered again.
    EXPECT_FALSE(page.state);
    EXPECT_FALSE(page.problem);
    EXPECT_TRUE(page.findChild<QLineEdit*>("domain")->isVisible());
  }
  // Without a session nothing is asked and nothing is said.
  secrets->items.clear();
  // Client and session are made anew after the secrets are emptied, so nothing read earlier
  // carries over.
  make(service.base);
  const size_t before = service.requests();
  SiteSettings page(*web, hooks);
  page.show();
  ASSERT_TRUE(waitUntil([&] { return page.loaded; }));
  EXPECT_EQ(service.requests(), before);
  EXPECT_FALSE(page.problem);

  // Links: blank means spaces and tabs only; ten is the most "Add Link" makes.
  page.site.links = {{" ", "\t"}, {"\n", ""}, {"Name", ""}, {"", "a.test"}, {"\u2003", " "}};
  page.site.handle = "bo";
  page.save();
  // Five links go in and three stay. A link is dropped when both parts are blank, and the em space
  // counts as blank while the newline doesn't; one filled part is enough to keep it.
  EXPECT_EQ(page.site.links,
            (std::vector<service::PublishSiteLink>{{"\n", ""}, {"Name", ""}, {"", "a.test"}}));
  ASSERT_TRUE(waitUntil([&] { return !page.busy; }));
  // The links were tidied even though the save then fails for want of a session.
  EXPECT_EQ(page.problem, "Sign in to publish: Settings \u2192 Account.");
  auto* add = shown<QPushButton>(page, "Add Link");
  auto* hint = shown<QLabel>(page, "A link without a name shows its address.");
  EXPECT_TRUE(hint);
  while (page.site.links.size() < 10) add->click();
  // Three links were left from the save, so the loop clicks seven times to reach ten.
  EXPECT_FALSE(add->isEnabled());
  // Index 12 lies past the ten links. Both calls must cope with that, and reading gives an empty
  // text.
  page.removeLink(12);
  EXPECT_EQ(page.linkText(12, SiteSettings::LinkField::name), "");
  page.site.links.clear();
  // The links were changed behind the widget's back, so it has to be told to redraw; without links
  // the hint changes.
  page.refresh();
  EXPECT_TRUE(shown<QLabel>(page, "A website, a profile or an email address."));

  // What the take-down confirmation says, and how the domain shows.
  struct Look {
    std::optional<std::string> address;
    std::optional<service::PublishDomain> state;
    const char* message;
    const char* waiting;  // none: not the waiting look
  };
  const std::string target = defaultDomainTarget();
  // Marks the page as existing without a service, which the domain part and the take-down need.
  // The "@bo" in the messages comes from the handle set above.
  page.saved = page.site;
  // Without an address the message says "Your page". A missing status reads as pending, and
  // "Active" isn't "active", so it still waits and is shown as written. A state without a domain
  // counts as no domain, whatever its status.
  const Look looks[] = {
      {std::nullopt, std::nullopt,
       "Your page will stop working, and @bo will be free for others to take. Your published sheets stay up.",
       nullptr},
      {"https://p.test/@bo", service::PublishDomain{"d.test", "Active", std::nullopt},
       "https://p.test/@bo and d.test will stop working, and @bo will be free for others to take. Your "
       "published sheets stay up.",
       "Waiting: Active"},
      {std::nullopt, service::PublishDomain{"d.test", std::nullopt, "t.test"},
       "Your page and d.test will stop working, and @bo will be free for others to take. Your published "
       "sheets "
       "stay up.",
       "Waiting: pending"},
      {std::nullopt, service::PublishDomain{std::nullopt, "active", std::nullopt},
       "Your page will stop working, and @bo will be free for others to take. Your published sheets stay up.",
       nullptr},
  };
  for (const auto& look : looks) {
    SCOPED_TRACE(look.message);
    page.address = look.address;
    page.state = look.state;
    page.refresh();
    EXPECT_EQ(page.takeDownMessage(), look.message);
    // With no waiting text expected, "-" is searched for instead, which no visible label should
    // carry, so the result is null.
    auto* waiting = shown<QLabel>(page, look.waiting ? look.waiting : "-");
    EXPECT_EQ(waiting != nullptr, look.waiting != nullptr);
    EXPECT_EQ(page.findChild<QLineEdit*>("domain")->isVisible(), !(look.state && look.state->domain));
  }
  // Without a target of its own, the state falls back to the default one, taken above from
  // defaultDomainTarget().
  page.state = service::PublishDomain{"d.test", std::nullopt, std::nullopt};
  page.refresh();
  EXPECT_EQ(page.findChild<QLabel*>("instruction")->text().toStdString(),
            "Add a CNAME record for d.test pointing to " + target +
                " with your DNS provider, then click Check Again. This can take a few minutes.");
  // A domain of spaces may be connected: the service decides.
  page.state.reset();
  page.domain = "   ";
  page.refresh();
  EXPECT_TRUE(shown<QPushButton>(page, "Connect")->isEnabled());
}

}  // namespace publishing_settings_test
}  // namespace account
