// The controller's side of sync: what the sync centre is given, and version history (the sheet
// browser's "Version History…" and its window).
#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cctype>

#include "app/account/AccountStore.h"
#include "app/canvas/CanvasView.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/SyncStart.h"
#include "app/synclists/HistoryWindow.h"
#include "service/vault.h"
#include "service/zazez_store.h"

namespace shell {

syncing::SyncNeeds ZazezController::syncNeeds() {
  return {
      .context = this,
      .store = sheets_->store(),
      .account = findChild<account::AccountStore*>(),
      .openWorkspace = [this](const core::Uuid& id) { openWorkspace(id); },
      .arrived = [this](const std::vector<std::string>& paths) { syncArrived(paths); },
  };
}

bool ZazezController::historyOn() const {
  auto* folder = sheets::ZazezFolder::shared();
  if (!folder || !folder->current()) return false;
  return desktop_.defaults.boolean("sync-" + SyncCenter::key(folder->current()->id)).value_or(false);
}

void ZazezController::showVersionHistory(const sheets::Uuid& id) {
  // The newest state goes to disk first, so it is among the versions listed, even when nothing
  // changed since the last save. An empty sheet keeps no folder: one wiped since is saved as such.
  if (id == sheets_->current().id) {
    if (!sheets_->canvasIsEmpty()) canvasCommands().setDirty(true);
    saveSheet();
  }
  auto where = sheets_->store().store().folder(id.to_string());
  if (!where || !*where) {
    showHint("Draw on it first: then it has versions");
    return;
  }
  Telemetry::send("history_shown");
  std::string title;
  auto listed =
      std::find_if(sheets_->list().begin(), sheets_->list().end(), [&](const auto& s) { return s.id == id; });
  if (listed != sheets_->list().end() && listed->name && !listed->name->empty()) {
    title = *listed->name;
  } else {
    auto created = listed != sheets_->list().end() ? listed->created.time_since_epoch().count()
                                                   : QDateTime::currentSecsSinceEpoch();
    int offset = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromSecsSinceEpoch(created));
    title = service::sheet_title(std::nullopt, static_cast<double>(created), offset);
  }
  std::string folder = **where;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  folder = folder.substr(folder.find_last_of('/') + 1);
  // One history window at a time.
  delete findChild<synclists::HistoryWindow*>(QString(), Qt::FindDirectChildrenOnly);
  new synclists::HistoryWindow(SyncCenter::shared(), folder, title, this);
}

}  // namespace shell
