/*
 * Wires the search and archive panels to the controller and turns a chosen result into a move to
 * its place. Choosing one runs openResult, which closes search, then either brings up the
 * workspace and sheet through the controller or hands the name to the archive panel. Both panels
 * are held as plain pointers that stay null until first use, so the queries and close test them
 * first.
 */
#include "app/shell/SearchDesk.h"

#include <variant>

#include "app/archive/ArchivePanel.h"
#include "app/canvas/CanvasView.h"
#include "app/importing/ImportPanel.h"
#include "app/panels/PanelNeeds.h"
#include "app/search/SearchPanel.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/telemetry/Telemetry.h"

namespace shell {

SearchDesk::SearchDesk(ZazezController& zazez, platform::Trash& trash) : zazez_(zazez), trash_(trash) {}

void SearchDesk::start() {
  // Running start again keeps the panel, so `changed` is not connected to it twice; the callbacks
  // below are just set anew.
  if (!searchPanel_) {
    searchPanel_ = new search::SearchPanel(zazez_.panelNeeds());
    QObject::connect(&zazez_, &ZazezController::changed, searchPanel_,
                     [panel = searchPanel_] { panel->moveTab(); });
  }
  searchPanel_->onShowing = [this] {
    if (auto* importer = zazez_.services().importer()) importer->close();
  };
  searchPanel_->onOpen = [this](const search::Entry& entry) { openResult(entry); };
  searchPanel_->onHandBack = [this] {
    // The keyboard stays with the zazez only while it is open with a tool in hand.
    if (zazez_.slider().isOpen() && zazez_.state().tool())
      zazez_.focusKeyPanel();
    else
      zazez_.giveKeyboardBack();
  };
  auto& host = searchPanel_->model().host;
  host.canvasSheet = [this] { return zazez_.canvasSheet(); };
  host.sheetsFolder = [this] { return zazez_.desktopZazezFolder() + "/Sheets"; };
  host.archiveFolder = [this] {
    if (auto* folder = sheets::ZazezFolder::shared()) return folder->sharedSubfolder("Archive");
    return zazez_.desktopZazezFolder() + "/Archive";
  };
  host.openSheetFolder = [this]() -> std::optional<std::string> {
    return zazez_.store().folder(zazez_.sheets().current());
  };
  searchPanel_->onArchiveItem = [this](const std::string& name) { archivePanel().showItem(name); };
  searchPanel_->start();
}

void SearchDesk::show() {
  if (!searchPanel_) start();
  searchPanel_->show();
}

void SearchDesk::close() {
  if (searchPanel_) searchPanel_->close();
}

void SearchDesk::toggle() {
  if (showing())
    close();
  else
    show();
}

bool SearchDesk::showing() const { return searchPanel_ && searchPanel_->showing(); }

bool SearchDesk::key(int keyCode, long long flags) {
  return searchPanel_ && searchPanel_->key(keyCode, flags);
}

void SearchDesk::openResult(const search::Entry& entry) {
  Telemetry::send("search_result_opened");
  close();
  if (auto* place = std::get_if<search::SheetPlace>(&entry.place)) {
    auto* folder = sheets::ZazezFolder::shared();
    // True only when the result names a workspace and it is the current one. A result that names
    // none opens no workspace and goes straight to its sheet.
    bool here = folder && folder->current() && place->workspace && folder->current()->id == *place->workspace;
    if (place->workspace && !here) zazez_.openWorkspace(*place->workspace);
    // Compared after any change of workspace, so it is checked against the sheet current by then.
    if (place->sheet != zazez_.sheets().current().id) zazez_.openSheet(place->sheet);
    zazez_.closeSheets(true);
    showThing(entry.thing);
  } else if (auto* archive = std::get_if<search::ArchivePlace>(&entry.place)) {
    if (searchPanel_ && searchPanel_->onArchiveItem) searchPanel_->onArchiveItem(archive->name);
  }
}

void SearchDesk::showThing(const std::optional<core::Uuid>& thing) {
  zazez_.tweezersInOpenPanel();
  auto& model = zazez_.canvasCommands();
  model.setTool(DrawingTool::lasso);
  // Without a thing the lasso is still taken up, with nothing picked.
  if (thing) model.showThing(*thing);
}

archive::ArchivePanel& SearchDesk::archivePanel() {
  if (archivePanel_) return *archivePanel_;
  auto* panel = new archive::ArchivePanel(zazez_.panelNeeds(), zazez_.desktopZazezFolder(), trash_);
  archivePanel_ = panel;
  panel->onOpening = [this] { zazez_.closeSheets(true); };
  panel->pointerAt = [this]() -> std::optional<Point> {
    if (zazez_.standIns().pointerAt) return zazez_.standIns().pointerAt();
    return std::nullopt;
  };
  // With the panel as the context object, Qt drops this connection when the panel is destroyed.
  QObject::connect(&zazez_, &ZazezController::changed, panel, [panel] { panel->moveTab(); });
  return *panel;
}

bool SearchDesk::showingArchive() const { return archivePanel_ && archivePanel_->showing(); }

void SearchDesk::closeDown() {
  delete searchPanel_;
  // Null again, so close, showing and key do nothing from here on instead of touching the deleted
  // panel.
  searchPanel_ = nullptr;
}

}  // namespace shell
