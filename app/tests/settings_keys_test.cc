// The Zotero and Readwise sections' key forms against the services' fake: a key kept in the
// keychain only after the service took it, the service's problems in the form, and Remove Key and
// Disconnect forgetting the key (and the saved highlights).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/readwise/Readwise.h"
#include "app/services/Outside.h"
#include "app/settings/pages/ServiceSections.h"
#include "app/tests/outside_fake.h"
#include "app/tests/shell_fixture.h"
#include "app/zotero/Zotero.h"

namespace settings::pages {
namespace settings_keys_test {

namespace fs = std::filesystem;

class KeysTest : public shelltest::ShellFixture {
 protected:
  KeysTest() {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root + "/data"));
    secrets = store;
    defaults->setText("zoteroWebAddress", fake.base);
    defaults->setText("readwiseAddress", fake.base);
    make();
  }
  ~KeysTest() override { qunsetenv("XDG_DATA_HOME"); }
  const std::string* kept(const char* service, const char* key) {
    auto found = store->items.find({service, key});
    return found == store->items.end() ? nullptr : &found->second;
  }
  std::shared_ptr<platform::FakeSecrets> store = std::make_shared<platform::FakeSecrets>();
  apptest::OutsideFake fake;
};

TEST_F(KeysTest, ZoteroKeyIsKeptOnlyOnceTheWebApiTookIt) {
  ASSERT_GT(fake.port, 0);
  fake.queue(R"({"GET /keys/BAD1": [{"status": 403}],
                 "GET /keys/GOOD2": [{"status": 200, "json": {"userID": 7, "username": "grace"}}]})");
  // The source picker shows the form only for the web.
  ZoteroSection section(zazez->settingsNeeds(), zazez->outside());
  auto keyView = [&] { return dynamic_cast<ZoteroKeyView*>(section.findChild<QWidget*>("zoteroKey")); };
  EXPECT_FALSE(keyView());
  Q_EMIT section.findChild<QComboBox*>("source")->activated(1);
  EXPECT_EQ(defaults->text("zoteroSource"), "web");
  auto* form = keyView();
  ASSERT_TRUE(form);

  form->field()->setText("   ");
  EXPECT_FALSE(form->connectButton()->isEnabled());
  form->connectKey();
  EXPECT_FALSE(form->checking());

  form->field()->setText("BAD1");
  form->connectKey();
  EXPECT_EQ(form->connectButton()->text(), "Checking…");
  EXPECT_FALSE(form->connectButton()->isEnabled());
  ASSERT_TRUE(apptest::waitUntil([&] { return !form->checking(); }));
  EXPECT_EQ(
      form->problem()->text(),
      "zotero.org didn't take the key · make a new one, with access to your library, and add it in Settings");
  EXPECT_EQ(form->field()->text(), "BAD1");
  EXPECT_FALSE(kept(zotero::kAccountService, zotero::kAccountKey));

  form->field()->setText(" GOOD2 ");
  form->connectKey();
  EXPECT_TRUE(form->problem()->isHidden());
  ASSERT_TRUE(apptest::waitUntil([&] { return !form->checking(); }));
  EXPECT_TRUE(form->connected());
  EXPECT_EQ(form->connectedLine()->text(), "Connected to grace");
  ASSERT_TRUE(kept(zotero::kAccountService, zotero::kAccountKey));
  EXPECT_EQ(zotero::Account::read(*kept(zotero::kAccountService, zotero::kAccountKey))->key, "GOOD2");

  form->removeKey();
  EXPECT_FALSE(form->connected());
  EXPECT_FALSE(kept(zotero::kAccountService, zotero::kAccountKey));
  // A new form after the source went to the app and back starts empty.
  Q_EMIT section.findChild<QComboBox*>("source")->activated(0);
  Q_EMIT section.findChild<QComboBox*>("source")->activated(1);
  QCoreApplication::processEvents();
  ASSERT_TRUE(keyView());
  EXPECT_NE(keyView(), form);
  EXPECT_FALSE(keyView()->connected());
}

TEST_F(KeysTest, TheSourceRowSaysWhatEachSourceNeeds) {
  ZoteroSection section(zazez->settingsNeeds(), zazez->outside());
  auto shown = [&](const QString& words) {
    for (auto* label : section.findChildren<QLabel*>())
      if (label->text() == words) return !label->isHidden();
    return false;
  };
  // With nothing stored the app is the source.
  EXPECT_TRUE(shown("Works offline. Zotero must be open."));
  EXPECT_TRUE(shown("Allow access in Zotero"));
  Q_EMIT section.findChild<QComboBox*>("source")->activated(1);
  EXPECT_TRUE(shown("Works without the app. Needs a key and the internet."));
  EXPECT_FALSE(shown("Works offline. Zotero must be open."));
  Q_EMIT section.findChild<QComboBox*>("source")->activated(0);
  EXPECT_TRUE(shown("Works offline. Zotero must be open."));
}

TEST_F(KeysTest, TheStyleIsStoredOnlyWhenItChanges) {
  defaults->setText("zoteroStyle", "no-such-style");
  ZoteroSection section(zazez->settingsNeeds(), zazez->outside());
  auto* styles = section.findChild<QComboBox*>("style");
  ASSERT_TRUE(styles);
  EXPECT_EQ(styles->currentText(), "APA 7th");
  // Picked again as the user picks: the index stays, the picker reports the pick.
  auto pick = [&](int at) {
    styles->setCurrentIndex(at);
    Q_EMIT styles->activated(at);
  };
  pick(0);
  EXPECT_EQ(defaults->text("zoteroStyle"), "no-such-style");
  pick(4);
  EXPECT_EQ(defaults->text("zoteroStyle"), "ieee");
}

TEST_F(KeysTest, ReadwiseTokenProblemsAndDisconnect) {
  ASSERT_GT(fake.port, 0);
  fake.queue(R"({"GET /api/v2/auth/": [{"status": 429}, {"status": 204}]})");
  ReadwiseKeyView form(zazez->outside());
  EXPECT_FALSE(form.connected());
  form.field()->setText("tok");
  form.connectKey();
  ASSERT_TRUE(apptest::waitUntil([&] { return !form.checking(); }));
  EXPECT_EQ(form.problem()->text(), "Readwise is busy · try again in 30 seconds");
  EXPECT_FALSE(kept(readwise::kTokenService, readwise::kTokenKey));
  form.connectKey();
  ASSERT_TRUE(apptest::waitUntil([&] { return !form.checking(); }));
  EXPECT_TRUE(form.connected());
  ASSERT_TRUE(kept(readwise::kTokenService, readwise::kTokenKey));
  EXPECT_EQ(*kept(readwise::kTokenService, readwise::kTokenKey), "tok");
  EXPECT_EQ(form.savedLine()->text(),
            "Your highlights download the first time you open the import box (Ctrl+I).");

  // Disconnect forgets the token and deletes the saved highlights.
  std::string saved = zazez->outside().library.file();
  fs::create_directories(fs::path(saved).parent_path());
  std::ofstream(saved) << "{}";
  form.disconnectKey();
  EXPECT_FALSE(form.connected());
  EXPECT_FALSE(kept(readwise::kTokenService, readwise::kTokenKey));
  EXPECT_FALSE(fs::exists(saved));
  // Known to be none for the rest of the run.
  EXPECT_EQ(zazez->outside().readwise.knownToken(),
            std::optional<std::optional<std::string>>(std::optional<std::string>()));
}

// What the desktop's Secret Service holds under (service, key) now, read through a store of its own.
std::optional<std::string> inDesktopStore(const char* service, const char* key) {
  std::optional<std::optional<std::string>> answer;
  platform::desktopSecrets()->read(service, key,
                                   [&](std::optional<std::string> s) { answer = std::move(s); });
  EXPECT_TRUE(apptest::waitUntil([&] { return answer.has_value(); }));
  return answer ? *answer : std::nullopt;
}

// A file under `folder` holding `text`, links not followed; the empty path when none does.
std::string fileHolding(const std::string& folder, const std::string& text) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (held.find(text) != std::string::npos) return it->path().string();
  }
  return {};
}

// The forms over the desktop's Secret Service, run by keychain_e2e.py under its own session bus:
// "present" with an unlocked gnome-keyring, "absent" with no Secret Service on the bus. The key
// never lands in the settings or any other file of ours either way.
TEST_F(KeysTest, TheFormsKeepKeysInTheDesktopsSecretService) {
  const char* mode = std::getenv("VOVA_SECRET_SERVICE");
  if (!mode) GTEST_SKIP() << "run by keychain_e2e.py";
  const bool present = std::string(mode) == "present";
  ASSERT_GT(fake.port, 0);
  secrets = platform::desktopSecrets();
  make();
  fake.queue(R"({"GET /keys/ZFORMKEY7": [{"status": 200, "json": {"userID": 5, "username": "ada"}}],
                 "GET /api/v2/auth/": [{"status": 204}]})");
  ZoteroSection section(zazez->settingsNeeds(), zazez->outside());
  Q_EMIT section.findChild<QComboBox*>("source")->activated(1);
  auto* zotero = dynamic_cast<ZoteroKeyView*>(section.findChild<QWidget*>("zoteroKey"));
  ASSERT_TRUE(zotero);
  zotero->field()->setText("ZFORMKEY7");
  zotero->connectKey();
  ASSERT_TRUE(apptest::waitUntil([&] { return !zotero->checking(); }));
  EXPECT_TRUE(zotero->connected());
  auto account = inDesktopStore(zotero::kAccountService, zotero::kAccountKey);
  EXPECT_EQ(account ? zotero::Account::read(*account) : std::nullopt,
            present ? std::optional<zotero::Account>(zotero::Account{"ZFORMKEY7", 5, "ada"}) : std::nullopt);

  ReadwiseKeyView readwise(zazez->outside());
  readwise.field()->setText("rwFormToken42");
  readwise.connectKey();
  ASSERT_TRUE(apptest::waitUntil([&] { return !readwise.checking(); }));
  EXPECT_TRUE(readwise.connected());
  EXPECT_EQ(inDesktopStore(readwise::kTokenService, readwise::kTokenKey),
            present ? std::optional<std::string>("rwFormToken42") : std::nullopt);

  defaults->sync();
  for (const char* secret : {"ZFORMKEY7", "rwFormToken42"}) {
    EXPECT_EQ(fileHolding(root, secret), "") << secret;
    if (const char* home = std::getenv("HOME")) EXPECT_EQ(fileHolding(home, secret), "") << secret;
  }

  zotero->removeKey();
  readwise.disconnectKey();
  EXPECT_TRUE(apptest::waitUntil([&] {
    return !inDesktopStore(zotero::kAccountService, zotero::kAccountKey) &&
           !inDesktopStore(readwise::kTokenService, readwise::kTokenKey);
  }));
}

}  // namespace settings_keys_test
}  // namespace settings::pages
