// The Sync section hosted alone: a folder list in a throwaway home, an account store whose session
// is "tok-1", a sync centre reading both, and doors that answer from queues and record what they
// were asked. With a service address the centre talks to it; without one nothing leaves the test.
// The application's font is a fixed one meanwhile, for goldens.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/account/AccountStore.h"
#include "app/account/Session.h"
#include "app/account/WebClient.h"
#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/prompts/Prompts.h"
#include "app/settings/SettingsWindow.h"
#include "app/sheets/ZazezFolder.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/SyncCenter.h"
#include "app/syncview/SyncView.h"
#include "app/tests/qt_support.h"

namespace apptest {

// A section or sheet drawn at a fixed size in the settings window's look.
inline QImage syncShot(QWidget& widget, QSize size) {
  settings::lightWindow(widget);
  widget.resize(size);
  widget.show();
  QApplication::processEvents();
  return widget.grab(QRect(QPoint(0, 0), size)).toImage();
}

struct SyncViewFixture {
  explicit SyncViewFixture(const QString& service = {}) {
    ensureApp();
    font = QApplication::font();
    QFont fixed("DejaVu Sans");
    fixed.setPointSizeF(10);
    fixed.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(fixed);
    const std::string root = home.path().toStdString();
    defaults = std::make_unique<shell::Defaults>(root + "/defaults.json");
    defaults->setText("webHost", service.isEmpty() ? "https://vovadavare.test" : service.toStdString());
    std::filesystem::create_directories(root + "/support");
    folder = std::make_unique<sheets::ZazezFolder>(*defaults, root + "/support", trash);
    secrets->items[{account::kSessionService, account::kSessionKey}] = "tok-1";
    auto session = std::make_shared<account::Session>(secrets);
    web = std::make_unique<account::WebClient>(*defaults, session, clock);
    web->reaches = false;
    store = std::make_unique<account::AccountStore>(session, *web, [] {});
    store->exchange = [](const account::AccountStore::Request&,
                         std::function<void(account::AccountStore::Answer)> done) { done(std::nullopt); };
    store->setStage(account::AccountStage::signedIn());
    syncing::SyncHooks hooks;
    auto* list = folder.get();
    hooks.list = [list] { return list->list(); };
    hooks.current = [list] { return list->current(); };
    hooks.folderOf = [list](const sheets::Workspace& w) { return list->workspaces().url(w); };
    hooks.addWorkspace = [list](const std::string& path) { return list->addWorkspace(path, std::nullopt); };
    hooks.switchTo = [list](const core::Uuid& id) { list->switchTo(id); };
    hooks.reloadWorkspaceFile = [list](const core::Uuid& id) { return list->folderID(id); };
    hooks.rename = [list](const core::Uuid& id, const std::string& name) { list->rename(id, name); };
    const bool online = !service.isEmpty();
    hooks.accountId = [] { return std::optional<std::string>("a1"); };
    hooks.session = [online] { return online ? std::optional<std::string>("tok-1") : std::nullopt; };
    QUrl host(service);
    hooks.host = [host] { return host; };
    hooks.defaults = defaults.get();
    hooks.secrets = secrets;
    hooks.machineInfo = root + "/machine-info";
    std::ofstream(hooks.machineInfo) << "PRETTY_HOSTNAME=\"Test Laptop\"\n";
    hooks.support = root + "/support";
    center = std::make_unique<syncing::SyncCenter>(hooks);
  }
  ~SyncViewFixture() {
    view.reset();
    center.reset();
    QApplication::setFont(font);
  }

  // A workspace in its own folder under the home; the first becomes the open one.
  sheets::Workspace addWorkspace(const std::string& name, bool withSheets = false) {
    const std::string path = home.path().toStdString() + "/" + name;
    std::filesystem::create_directories(path + "/Sheets");
    if (withSheets) std::filesystem::create_directories(path + "/Sheets/First");
    if (!folder->current()) {
      folder->choose(path);
      folder->rename(folder->current()->id, name);
      return *folder->current();
    }
    return *folder->addWorkspace(path, name);
  }
  void syncOn(const sheets::Workspace& w, bool on = true) {
    defaults->setBool("sync-" + syncing::SyncCenter::key(w.id), on);
  }

  syncview::SyncView& make() {
    syncview::SyncDoors doors;
    doors.alert = [this](const shell::Alert& a) {
      alerts.push_back(a);
      if (alertAnswers.empty()) return a.buttons.size() - 1;
      size_t answer = alertAnswers.front();
      alertAnswers.pop_front();
      return answer;
    };
    doors.chooseFolder = [this](const std::string& message) {
      folderMessages.push_back(message);
      return chosenFolder;
    };
    doors.password = [this](const shell::PasswordPrompt& p) {
      prompts.push_back(p);
      std::optional<std::string> typed;
      if (!passwords.empty()) {
        typed = passwords.front();
        passwords.pop_front();
      }
      return typed;
    };
    view = std::make_unique<syncview::SyncView>(
        syncview::SyncView::Inputs{*center, *folder, *store, clock, doors});
    return *view;
  }

  QFont font;  // the application's, restored at the end
  QTemporaryDir home;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeTrash trash;
  platform::FakeClock clock;
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  std::unique_ptr<sheets::ZazezFolder> folder;
  std::unique_ptr<account::WebClient> web;
  std::unique_ptr<account::AccountStore> store;
  std::unique_ptr<syncing::SyncCenter> center;
  std::unique_ptr<syncview::SyncView> view;

  std::vector<shell::Alert> alerts;
  std::deque<size_t> alertAnswers;  // none left: the last button (Cancel)
  std::vector<std::string> folderMessages;
  std::optional<std::string> chosenFolder;
  std::vector<shell::PasswordPrompt> prompts;
  std::deque<std::string> passwords;  // none left: the prompt is cancelled
};

}  // namespace apptest
