// The controller's side of search: the panel it owns, and going where a chosen result lives.
#include "app/archive/ArchivePanel.h"
#include "app/canvas/CanvasView.h"
#include "app/search/SearchPanel.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/PanelNeeds.h"
#include "app/shell/Telemetry.h"
#include "app/shell/ZazezController.h"

namespace shell {

// Builds the search panel on first use, connects it to the controller through callbacks, and takes
// a chosen result to where it lives. A sheet result goes through a fixed order: search closes, the
// workspace switches if needed, then the sheet, and the thing is shown on the canvas last. An
// archive result goes through the callback set on the search panel to the archive panel, which is
// also made on first request. Both panels receive the same set of callbacks into the controller,
// so they read its state when they ask and keep no copy.
void ZazezController::startSearch() {
  if (!searchPanel_) {
    searchPanel_ = new search::SearchPanel(panelNeeds());
    // Connected only when the panel is made; a second start would otherwise add another connection
    // and move the tab twice for one change.
    connect(this, &ZazezController::changed, searchPanel_, [panel = searchPanel_] { panel->moveTab(); });
  }
  searchPanel_->onOpen = [this](const search::Entry& entry) { openSearchResult(entry); };
  // The keyboard goes to the key panel only while the slide is open with a tool in hand; otherwise
  // it is given back.
  searchPanel_->onHandBack = [this] {
    if (slide_->isOpen() && tool)
      focusKeyPanel();
    else
      giveKeyboardBack();
  };
  // These are functions rather than values, so a search started after a change of sheet or
  // workspace gets the present one.
  auto& host = searchPanel_->model().host;
  host.canvasSheet = [this] { return canvasSheet(); };
  host.sheetsFolder = [this] { return desktop_.zazezFolder + "/Sheets"; };
  host.archiveFolder = [this] {
    if (auto* folder = sheets::ZazezFolder::shared()) return folder->sharedSubfolder("Archive");
    return desktop_.zazezFolder + "/Archive";
  };
  host.openSheetFolder = [this]() -> std::optional<std::string> {
    return sheets_->store().folder(sheets_->current());
  };
  searchPanel_->onArchiveItem = [this](const std::string& name) { archivePanel().showItem(name); };
  searchPanel_->start();
}

void ZazezController::showSearch() {
  if (!searchPanel_) startSearch();
  searchPanel_->show();
}

void ZazezController::closeSearch() {
  if (searchPanel_) searchPanel_->close();
}

void ZazezController::toggleSearch() {
  if (showingSearch())
    closeSearch();
  else
    showSearch();
}

bool ZazezController::showingSearch() const { return searchPanel_ && searchPanel_->showing(); }

bool ZazezController::searchKey(int keyCode, long long flags) {
  // False while no panel has been made, so a key press never creates one.
  return searchPanel_ && searchPanel_->key(keyCode, flags);
}

void ZazezController::openSearchResult(const search::Entry& entry) {
  Telemetry::send("search_result_opened");
  closeSearch();
  if (auto* place = std::get_if<search::SheetPlace>(&entry.place)) {
    auto* folder = sheets::ZazezFolder::shared();
    // True only when a folder is installed, it has a current workspace, and the result names that
    // same one.
    bool here = folder && folder->current() && place->workspace && folder->current()->id == *place->workspace;
    // A result without a workspace is looked for in the one already open.
    if (place->workspace && !here) openWorkspace(*place->workspace);
    // Compared after the workspace switch, which may have changed the current sheet. A result on
    // the sheet already open skips the reopening.
    if (place->sheet != sheets_->current().id) openSheet(place->sheet);
    closeSheets(true);
    showThing(entry.thing);
  } else if (auto* archive = std::get_if<search::ArchivePlace>(&entry.place)) {
    if (searchPanel_ && searchPanel_->onArchiveItem) searchPanel_->onArchiveItem(archive->name);
  }
}

void ZazezController::showThing(const std::optional<sheets::Uuid>& thing) {
  tweezersInOpenPanel();
  // The lasso is taken up even when the result names no thing inside the sheet.
  canvas_->model.setTool(DrawingTool::lasso);
  if (thing) canvas_->model.showThing(*thing);
}

archive::ArchivePanel& ZazezController::archivePanel() {
  if (archivePanel_) return *archivePanel_;
  auto* panel = new archive::ArchivePanel(panelNeeds(), desktop_.zazezFolder, desktop_.trash);
  archivePanel_ = panel;
  panel->onOpening = [this] { closeSheets(true); };
  panel->pointerAt = [this]() -> std::optional<Point> {
    // The controller's own pointerAt is a function that may be unset; the panel then gets no
    // position.
    if (pointerAt) return pointerAt();
    return std::nullopt;
  };
  connect(this, &ZazezController::changed, panel, [panel] { panel->moveTab(); });
  return *panel;
}

bool ZazezController::showingArchive() const { return archivePanel_ && archivePanel_->showing(); }

PanelNeeds ZazezController::panelNeeds() {
  return {
      .owner = this,
      .clock = desktop_.clock,
      .panels = [this] { return panels(); },
      .settings = [this]() -> const StoredSettings& { return settings; },
      .openness = [this] { return slide_->openness(); },
      .isOpen = [this] { return slide_->isOpen(); },
      .visibleFrame = [this] { return visibleFrame; },
      .hint = [this](const std::string& text) { showHint(text); },
  };
}

}  // namespace shell
