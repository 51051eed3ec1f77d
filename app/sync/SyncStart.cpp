/*
 * Joins the shared SyncCenter to the running application. startSync fills the centre's hooks with
 * lambdas over the folder list, the account and the settings, then links the sheet store's saves
 * to the centre and the centre's arrivals back to the application. Only after that does it follow
 * the machine and the account, because following the account may start the centre, which should
 * find its hooks filled. endSync goes the other way: it stops the centre first and then empties
 * the hooks.
 */
#include "app/sync/SyncStart.h"

#include <QDBusConnection>
#include <QNetworkInformation>
#include <QPointer>

#include "app/account/AccountStore.h"
#include "app/account/Session.h"
#include "app/account/WebAddress.h"
#include "app/platform/SessionBus.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sheetstore/SheetStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/SleepWatch.h"
#include "app/sync/SyncCenter.h"

namespace syncing {

// The hooks keep plain pointers to the folder, the account and the store and a reference to
// `defaults`, so these must live until endSync has replaced the hooks.
void startSync(SyncNeeds needs, shell::Defaults& defaults, std::shared_ptr<platform::SecretStore> secrets) {
  auto* folder = sheets::ZazezFolder::shared();
  auto* account = needs.account;
  if (!folder) return;
  auto& center = SyncCenter::shared();
  SyncHooks& hooks = center.hooks;
  hooks.list = [folder] { return folder->list(); };
  hooks.current = [folder] { return folder->current(); };
  hooks.folderOf = [folder](const SyncWorkspace& w) { return folder->workspaces().url(w); };
  hooks.reloadWorkspaceFile = [folder](const core::Uuid& id) { return folder->folderID(id); };
  hooks.addWorkspace = [folder](const std::string& path) { return folder->addWorkspace(path, std::nullopt); };
  hooks.rename = [folder](const core::Uuid& id, const std::string& name) { folder->rename(id, name); };
  hooks.switchTo = [folder](const core::Uuid& id) { folder->switchTo(id); };
  // Without an account these three hooks stay unset and followAccount is not called below, so
  // nothing here starts the centre.
  if (account) {
    hooks.session = [account] { return account->session(); };
    hooks.accountId = [account]() -> std::optional<std::string> {
      if (!account->account()) return std::nullopt;
      return account->account()->id;
    };
    // `done` runs whatever the read gave; its result is not looked at.
    hooks.loadAccount = [account](std::function<void()> done) {
      account->run(core::account::action::ReadAccount{}, {}, [done](const auto&) { done(); });
    };
  }
  // The setting is read at each call, so a changed host is seen without wiring the hook again.
  hooks.host = [&defaults] { return account::webHost(defaults.text("webHost")); };
  hooks.defaults = &defaults;
  hooks.secrets = std::move(secrets);
  hooks.trash = &needs.store.trash();
  hooks.support = sheets::ZazezFolder::standardSupportFolder();
  center.openWorkspace = std::move(needs.openWorkspace);
  folder->onSwitched = [&center] { center.updateWatching(); };
  folder->onRenamed = [&center](const sheets::Workspace& w) { center.workspaceRenamed(w); };
  sheets::SheetStore* store = &needs.store;
  QObject::connect(store, &sheets::SheetStore::sheetSaved, &center, [&center](const QString& saved) {
    center.sheetSaved(saved.isEmpty() ? std::nullopt : std::optional(saved.toStdString()));
  });
  auto arrived = needs.arrived;
  if (!arrived) arrived = [store](const std::vector<std::string>& paths) { store->syncArrived(paths); };
  QObject::connect(&center, &SyncCenter::syncArrived, needs.context,
                   [arrived, folder](const QString& workspace, const QStringList& paths) {
                     // The store keeps the current workspace's sheets; the open sheet follows its
                     // own file.
                     auto current = folder->current();
                     // Arrivals for another workspace stop here: if a pass for one workspace ends
                     // after the user has switched to a second, its paths must not reach the
                     // store, which by then holds the second one's sheets.
                     if (!current || SyncCenter::key(current->id) != workspace.toStdString()) return;
                     std::vector<std::string> taken;
                     for (const auto& path : paths) taken.push_back(path.toStdString());
                     arrived(taken);
                   });

  watchMachine(center);

  if (account) followAccount(center, *account);
}

void watchMachine(SyncCenter& center) {
  // Both ask the system bus; without one they would only start Qt's D-Bus thread for nothing.
  if (!platform::systemBusReachable()) return;
  // The network: without a backend the machine counts as online.
  if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    if (auto* network = QNetworkInformation::instance())
      QObject::connect(network, &QNetworkInformation::reachabilityChanged, &center,
                       [&center](QNetworkInformation::Reachability reach) {
                         // Unknown counts as online, so a backend that cannot tell does not hold
                         // sync back; Disconnected, Local and Site count as offline.
                         center.pathChanged(reach == QNetworkInformation::Reachability::Online ||
                                            reach == QNetworkInformation::Reachability::Unknown);
                       });
  }
  watchSleep(center, QDBusConnection::systemBus());
}

void followAccount(SyncCenter& center, account::AccountStore& account) {
  QPointer<account::AccountStore> store(&account);
  auto begin = [&center, store] {
    // The session may load later than this call, so the store is checked again inside the
    // callback. The timer check keeps a repeated signedIn stage from starting a running centre
    // twice.
    store->sessionStore().whenLoaded([&center, store] {
      if (store && store->session() && !center.timerRunning()) center.start();
    });
  };
  QObject::connect(&account, &account::AccountStore::stageChanged, &center, [store, begin] {
    if (store && store->stage().kind == account::AccountStage::Kind::signedIn) begin();
  });
  begin();
}

void endSync() {
  auto& center = SyncCenter::shared();
  center.stop();
  // Fresh hooks let go of what the lambdas captured, the secret store's shared pointer included.
  center.hooks = SyncHooks{};
  center.hooks.support = sheets::ZazezFolder::standardSupportFolder();
  center.openWorkspace = nullptr;
  // findChildren returns a list of its own, so deleting a watch, which also takes it out of the
  // centre's children, does not disturb the loop.
  for (auto* watch : center.findChildren<SleepWatch*>()) delete watch;
}

}  // namespace syncing
