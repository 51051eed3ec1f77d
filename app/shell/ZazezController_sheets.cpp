// The open sheet and the workspace's sheets: the controller's calls into its SheetDesk.
#include "app/shell/ZazezController.h"

#include "app/storedsettings/Defaults.h"

namespace shell {

// Passes the controller's sheet operations on to the object behind sheets_, which holds the open
// sheet and does the saving, loading and switching. Results come back unchanged, so callers can
// act on whether a save or a removal succeeded. Two calls do something else: publishing the
// handoff, and the expanded state of the sheets list, which is kept in the settings.
sheets::Sheet ZazezController::canvasSheet() const { return sheets_->canvasSheet(); }
// putBack relies on this result: it removes a recovered copy only after true.
bool ZazezController::saveSheet(Saving saving) { return sheets_->save(saving); }
void ZazezController::openSheet(const sheets::Uuid& id) { sheets_->open(id); }
// Taken by value and moved on, so a caller that passes a temporary pays for no extra copy.
void ZazezController::loadSheet(sheets::Sheet sheet, bool reframe) {
  sheets_->load(std::move(sheet), reframe);
}
void ZazezController::showSheet(const sheets::Sheet& sheet) { sheets_->show(sheet); }
void ZazezController::newSheet() { sheets_->newSheet(); }
void ZazezController::newSheetFromCanvas() { sheets_->newFromCanvas(); }
bool ZazezController::deleteSheet(const sheets::Uuid& id) { return sheets_->remove(id); }
void ZazezController::flipSheet(int direction) { sheets_->flip(direction); }
void ZazezController::renameSheet(const sheets::Uuid& id, const std::optional<std::string>& name) {
  sheets_->rename(id, name);
}
void ZazezController::finishNaming(const std::optional<std::string>& name) { sheets_->finishNaming(name); }
void ZazezController::duplicateSheet(const sheets::Uuid& id) { sheets_->duplicate(id); }
void ZazezController::revealSheet(const sheets::Uuid& id) { sheets_->reveal(id); }
void ZazezController::restoreSheetView() { sheets_->restoreView(); }
void ZazezController::rememberSheetView(double zoom, double x, double y) {
  sheets_->rememberView(zoom, x, y);
}
void ZazezController::scheduleAutosave() { sheets_->scheduleAutosave(); }
void ZazezController::sheetFileChanged() { sheets_->fileChanged(); }
void ZazezController::syncArrived(const std::vector<std::string>& paths) { sheets_->syncArrived(paths); }
void ZazezController::publishHandoff() {
  // Does nothing while there is no handoff object.
  if (handoff_) handoff_->publish();
}

void ZazezController::toggleSheetsExpanded() {
  // Flipped in memory first, so the stored value and the listeners of changed both get the new
  // state.
  settings_.sheetsExpanded = !settings_.sheetsExpanded;
  desktop_.defaults.setBool("sheetsExpanded", settings_.sheetsExpanded);
  Q_EMIT changed();
}

}  // namespace shell
