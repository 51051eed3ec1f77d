// The open sheet saves itself 2 s after its last change (a big one less often, AutosavePace), so a
// crash loses little; changes of its sheet.json from outside reach the canvas; and the canvas's
// small reports land here.
#include <QGuiApplication>
#include <QPointer>
#include <filesystem>

#include "app/canvas/CanvasView.h"
#include "app/look/Reactions.h"
#include "app/platform/CoordinatedFiles.h"
#include "app/platform/Desktop.h"
#include "app/sheets/SheetWatcher.h"
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"
#include "core/store/files.h"
#include "service/zazez_store.h"

namespace shell {

bool ZazezController::canvasBusy() const {
  // Typing does not hold the save back: the caret stays in words long after the last key.
  const auto& m = canvas_->model;
  bool buttons = buttonsDown ? buttonsDown() : QGuiApplication::mouseButtons() != Qt::NoButton;
  return buttons || m.gestureHoldsSheet();
}

void ZazezController::scheduleAutosave() {
  if (autosave_) desktop_.clock.cancel(autosave_);
  autosave_ = desktop_.clock.after(AutosavePace::rest, [this] { autosaveDue(); });
}

void ZazezController::autosaveDue() {
  autosave_ = 0;
  if (canvasBusy()) {
    scheduleAutosave();
    return;
  }
  if (double wait = autosavePace_.wait(desktop_.clock.now()); wait > 0) {
    autosave_ = desktop_.clock.after(wait, [this] { autosaveDue(); });
    return;
  }
  // Emptying the canvas takes the folder away, which no undo brings back: that is left to
  // the saves the user asks for.
  if (canvas_->model.isDirty() && !canvasIsEmpty()) saveSheet(Saving::autosave);
}

std::string ZazezController::openSheetFile() const {
  return (std::filesystem::path(store_->folder(current)) / "sheet.json").string();
}

void ZazezController::watchOpenSheet() {
  sheetWatcher_.reset();
  std::string file = openSheetFile();
  if (file.empty()) return;
  // A wait under way may outlive the watcher, and this controller too.
  auto self = QPointer<ZazezController>(this);
  sheetWatcher_ = std::make_unique<sheets::SheetWatcher>(file, desktop_.clock, [self] {
    if (self) self->sheetFileChanged();
  });
}

void ZazezController::sheetFileChanged() {
  if (canvas_->model.isDirty()) return;
  std::string file = openSheetFile();
  // Our own save wakes the watcher too; a big sheet is not read back to find that out.
  if (sheets::SheetStore::asLastSaved(file)) return;
  auto bytes = platform::CoordinatedFiles::shared().read(file);
  if (!bytes || platform::CoordinatedFiles::isOwnWrite(file, *bytes)) return;
  auto sheet = store_->load(current.id);
  if (!sheet) return;
  loadSheet(*sheet, false);
  reloadSheets();
  showHint("Brought up to date from another device");
}

void ZazezController::syncArrived(const std::vector<std::string>& paths) {
  store_->syncArrived(paths);
  reloadSheets();
  auto folderName = [&]() -> std::optional<std::string> {
    auto where = store_->store().folder(current.id.to_string());
    if (!where || !*where) return std::nullopt;
    return std::filesystem::path(**where).filename().string();
  };
  if (auto name = folderName()) {
    std::string prefix = "Sheets/" + *name + "/";
    for (const auto& p : paths)
      if (p.starts_with(prefix) && !p.ends_with("/sheet.json")) {
        canvas_->model.redrawAll();
        break;
      }
  }
  if (canvasIsEmpty() && !folderName() && !sheets.empty()) {
    if (auto first = store_->load(sheets.front().id)) loadSheet(*first, true);
  }
  Q_EMIT changed();
}

// --- the canvas's reports ------------------------------------------------------------------------

void ZazezController::trackZoom(double zoom) {
  int percent = static_cast<int>(std::lround(zoom * 100));
  if (percent == zoomPercent) return;
  zoomPercent = percent;
  Q_EMIT changed();
}

void ZazezController::takeNoteColour(const look::Colour& colour) {
  settings.noteColor = colour;
  std::vector<look::Colour> papers;
  for (const auto& p : notePapers()) papers.push_back(p.colour);
  storeColor(desktop_.defaults, "noteColor", colour, papers);
}

void ZazezController::imagesAdded(int count) {
  if (count < 1) {
    showHint("Nothing to paste · copy an image first");
    return;
  }
  Sounds::play("thunk", 0, 1);
  if (settings.theme == ZazezTheme::pixel)
    reactWord("ITEM GET!");
  else
    look::raiseReaction(look(), "ITEM GET!", look::Reaction::Kind::twinkle);
  showHint("Taped on · drag the tape to move · ⌘-drag to take it out");
}

void ZazezController::canvasHint(const std::string& text) { showHint(text); }

void ZazezController::saveBibTeX(const std::string& text) {
  Telemetry::send("exported", {{"format", "bibtex"}, {"to", "file"}});
  std::string name =
      (current.name && !current.name->empty() ? *current.name : std::string("Citations")) + ".bib";
  saveWithPanel(name, FileType{"BibTeX (*.bib)", "bib"},
                "For LaTeX and Overleaf, or to import into Zotero, Mendeley or EndNote.", nullptr,
                [text](const std::string& path) { return core::store::write_file(path, text); });
}

}  // namespace shell
