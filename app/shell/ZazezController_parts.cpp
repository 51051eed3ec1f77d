// The controller's names for operations of the parts it owns: each a call into the part.
#include "app/shell/ZazezController.h"

namespace shell {

// Passes calls made on the controller to the part that does the work, such as the slide, the side
// panels, the search, the export desk or the services. The bodies add no checks and keep no state,
// so a rule about when something may happen belongs in the part. A part is reached through its
// pointer without a test, so it has to be made before the first call that needs it. The bundles of
// needs and the layout code use these names, which lets a part change without its callers
// changing.
sheets::SheetStore& ZazezController::store() { return sheets_->store(); }
// The shell:: prefix is needed: inside the class the bare name finds this member, which takes no
// arguments, and hides the free function that works out the frame from place().
Rect ZazezController::zazezFrame() const { return shell::zazezFrame(place()); }

void ZazezController::slide(double target) { slide_->slide(target); }
void ZazezController::setOpenness(double value) { slide_->setOpenness(value); }
// lookNeeds hands out this call and the two below it, so the view that shows the zip can report a
// drag, a release or a tap without knowing the slide.
void ZazezController::zipDragged(Point pointer) { slide_->zipDragged(pointer); }
void ZazezController::zipReleased() { slide_->zipReleased(); }
void ZazezController::zipTapped() { slide_->zipTapped(); }
// arrangePanels calls this first, ahead of its test for panels_, so it also runs before the panels
// are built.
void ZazezController::refreshRest() { slide_->refreshRest(); }
void ZazezController::setShownAlpha(double alpha) { slide_->setShownAlpha(alpha); }
void ZazezController::slideFromMenu(double target) { slide_->slideFromMenu(target); }

void ZazezController::passThrough() { side_->passThrough(); }
void ZazezController::armPassThrough() { side_->armPassThrough(); }
void ZazezController::endPassThrough() { side_->endPassThrough(); }
void ZazezController::gestureElsewhere() { side_->gestureElsewhere(); }
void ZazezController::togglePads() { side_->togglePads(); }
void ZazezController::hidePads() { side_->hidePads(); }
// Ends in the same call as hidePads, so the two names cannot drift apart as long as both stay
// plain calls.
void ZazezController::closePads() { side_->hidePads(); }
Rect ZazezController::controlsFrame() const { return side_->controlsFrame(); }
// The caller gives only the size it wants, for example 260 by 380 for the layers panel; where that
// rectangle stands is settled in side_.
Rect ZazezController::sidePanelFrame(double width, double height) const {
  return side_->sidePanelFrame(width, height);
}
void ZazezController::placeControls() { side_->placeControls(); }
void ZazezController::dragControls(Point pointer) { side_->dragControls(pointer); }
void ZazezController::putControlsBack() { side_->putControlsBack(); }
// Besides the menu, arrangePanels calls this when a tool is taken after a step back and the stored
// sheetsOpen is true.
void ZazezController::openSheets() { side_->openSheets(); }
void ZazezController::tearOffSheet() { side_->tearOff(); }
void ZazezController::showCheatSheet(bool show) { side_->showCheatSheet(show); }
// remember is passed on as given: screenParametersChanged gives true, while lookNeeds leaves the
// choice to its own caller.
void ZazezController::closeSheets(bool remember) { side_->closeSheets(remember); }
Rect ZazezController::sheetsPanelFrame() const { return side_->sheetsFrame(); }

bool ZazezController::showingLayers() const { return layers_->showing(); }
// The reference reaches into the list the layers part keeps, and a refresh may replace those rows.
// A caller that needs a row beyond that has to copy it first.
const std::vector<sheets::LayerRow>& ZazezController::layerRows() const { return layers_->rows(); }
void ZazezController::toggleLayers() { layers_->toggle(); }
void ZazezController::showLayers() { layers_->show(); }
void ZazezController::hideLayers(bool remember) { layers_->hide(remember); }
void ZazezController::refreshLayerRows() { layers_->refreshRows(); }
void ZazezController::toggleLayerGroup(const core::Uuid& group) { layers_->toggleGroup(group); }
void ZazezController::pickLayerGroup(const core::Uuid& group) { layers_->pickGroup(group); }
void ZazezController::moveLayerRow(const sheets::LayerRow& row, size_t offset) {
  layers_->moveRow(row, offset);
}

void ZazezController::attach() { attaching_->attach(); }
void ZazezController::attachChosen(bool accepted, const QStringList& files,
                                   std::optional<DrawingTool> toolBefore) {
  attaching_->chosen(accepted, files, toolBefore);
}
void ZazezController::autoGrouped(const std::string& name) { attaching_->autoGrouped(name); }
void ZazezController::checkAddedSources(const std::vector<sheets::SheetImage>& added) {
  attaching_->checkAddedSources(added);
}
void ZazezController::installDropTargets() { attaching_->installDropTargets(); }
bool ZazezController::dropOnZazez(const QMimeData& data, bool ownDrag) {
  return attaching_->dropOnZazez(data, ownDrag);
}
// Both collections are taken by value and moved on, so the part can keep them for a search that
// outlasts this call without copying them again.
void ZazezController::findSourceElsewhere(std::vector<std::string> folders, std::set<std::string> sources) {
  attaching_->findSourceElsewhere(std::move(folders), std::move(sources));
}
std::string ZazezController::placeName(const sheets::Uuid& sheet) const {
  return attaching_->placeName(sheet);
}

void ZazezController::pickSticker(const std::string& id) { strips_->pickSticker(id); }

void ZazezController::showWelcomeTour() { welcome_->showTour(); }
welcome::WelcomeWindow* ZazezController::welcomeWindow() const { return welcome_->window(); }
void ZazezController::startQuests(welcome::Quest at, bool newSheet) { welcome_->startQuests(at, newSheet); }
void ZazezController::closeQuests() { welcome_->closeQuests(); }
welcome::QuestTour* ZazezController::quests() const { return welcome_->quests(); }
Rect ZazezController::questPanelFrame() const { return welcome_->questPanelFrame(); }
void ZazezController::putSampleCard() { welcome_->putSampleCard(); }

void ZazezController::showSearch() { search_->show(); }
void ZazezController::closeSearch() { search_->close(); }
void ZazezController::toggleSearch() { search_->toggle(); }
bool ZazezController::searchKey(int keyCode, long long flags) { return search_->key(keyCode, flags); }
void ZazezController::openSearchResult(const search::Entry& entry) { search_->openResult(entry); }
void ZazezController::showThing(const std::optional<sheets::Uuid>& thing) { search_->showThing(thing); }

// The same standing_ supplies lastOtherApp, which giveKeyboardBack uses to choose the window it
// activates when the zazez lets go of the keyboard.
void ZazezController::appActivated(uint64_t window) { standing_->appActivated(window); }
void ZazezController::followPointerScreen() { standing_->followPointerScreen(); }

// Opens the desk with no tab named. openExport is the same call with the caller's tab, and an
// empty one there comes to the same thing as this.
void ZazezController::showExport() { exportDesk_->open(std::nullopt); }
void ZazezController::openExport(std::optional<exporting::ExportModel::Tab> tab) { exportDesk_->open(tab); }
void ZazezController::closeExport() { exportDesk_->close(); }
void ZazezController::exportToFile() { exportDesk_->toFile(); }
void ZazezController::copyExport(exporting::ExportModel::Copy kind) { exportDesk_->copy(kind); }
// done and write are moved into the desk because the panel's end is reported by a separate call,
// savePanelEnded, when the caller's own variables may be gone. The name, type and message are
// references, certain to be valid only during this call.
void ZazezController::saveWithPanel(const std::string& name, const std::optional<FileType>& type,
                                    const std::string& message, std::function<void(const std::string&)> done,
                                    std::function<bool(const std::string&)> write) {
  exportDesk_->saveWithPanel(name, type, message, std::move(done), std::move(write));
}
void ZazezController::savePanelEnded(bool accepted, const std::string& path) {
  exportDesk_->savePanelEnded(accepted, path);
}
void ZazezController::sendToZotero() { exportDesk_->sendToZotero(); }
void ZazezController::linkSourceToZotero(const exporting::Source& source) {
  exportDesk_->linkSourceToZotero(source);
}
void ZazezController::linkCardsToZotero(const exporting::Source& source, const service::ZoteroItem& item) {
  exportDesk_->linkCardsToZotero(source, item);
}
void ZazezController::sendToReadwise() { exportDesk_->sendToReadwise(); }

// settingsNeeds hands out this reference too, so the settings and the card actions work with the
// same clients.
services::Outside& ZazezController::outside() { return services_->outside(); }
void ZazezController::showInZotero(const std::string& key) { services_->showInZotero(key); }
void ZazezController::saveToReader(const std::string& link, const std::optional<std::string>& title) {
  services_->saveToReader(link, title);
}
void ZazezController::sendToReader(const std::string& url, const std::optional<std::string>& title) {
  services_->sendToReader(url, title);
}
bool ZazezController::zoteroDrop(const std::string& text, std::optional<int> count, QPointF at) {
  return services_->zoteroDrop(text, count, at);
}

// arrangePanels asks the same backdrop_ whether the sheet can be shown and keeps the overlay off
// the screen until it says yes. A change behind this call or the three below it can therefore
// decide whether an open sheet appears at all.
void ZazezController::showDesktopUnderSheet() { backdrop_->show(); }
void ZazezController::retakeDesktop() { backdrop_->retake(); }
void ZazezController::desktopBeforeOpening() { backdrop_->opening(); }
void ZazezController::compositingChanged(bool on) { backdrop_->compositingChanged(on); }

}  // namespace shell
