// The canvas's small reports: the zoom, the note colour, pictures added, hints and BibTeX saved.
#include <QGuiApplication>
#include <QPointer>
#include <filesystem>

#include "app/canvas/CanvasView.h"
#include "app/look/Reactions.h"
#include "app/platform/CoordinatedFiles.h"
#include "app/platform/Desktop.h"
#include "app/sheets/SheetWatcher.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "core/store/files.h"
#include "service/zazez_store.h"

namespace shell {

void ZazezController::trackZoom(double zoom) {
  int percent = static_cast<int>(std::lround(zoom * 100));
  if (percent == state_.zoomPercent()) return;
  state_.setZoomPercent(percent);
  Q_EMIT changed();
}

void ZazezController::takeNoteColour(const look::Colour& colour) {
  settings_.noteColor = colour;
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
  if (settings_.theme == ZazezTheme::pixel)
    reactWord("ITEM GET!");
  else
    look::raiseReaction(look(), "ITEM GET!", look::Reaction::Kind::twinkle);
  showHint("Taped on · drag the tape to move · ⌘-drag to take it out");
}

void ZazezController::canvasHint(const std::string& text) { showHint(text); }

void ZazezController::saveBibTeX(const std::string& text) {
  Telemetry::send("exported", {{"format", "bibtex"}, {"to", "file"}});
  std::string name =
      (sheets_->current().name && !sheets_->current().name->empty() ? *sheets_->current().name
                                                                    : std::string("Citations")) +
      ".bib";
  saveWithPanel(name, FileType{"BibTeX (*.bib)", "bib"},
                "For LaTeX and Overleaf, or to import into Zotero, Mendeley or EndNote.", nullptr,
                [text](const std::string& path) { return core::store::write_file(path, text); });
}

}  // namespace shell
