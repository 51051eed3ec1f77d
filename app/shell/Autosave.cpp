// The canvas's small reports: the zoom, the note colour, pictures added, hints and BibTeX saved.
#include <QGuiApplication>
#include <QPointer>
#include <cmath>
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

// Compares whole percents, so a pinch that moves the zoom by less than the rounding shows stays
// silent: going from 1.001 to 1.004 is 100 both times and emits nothing, while 1.006 gives 101 and
// does.
void ZazezController::trackZoom(double zoom) {
  int percent = static_cast<int>(std::lround(zoom * 100));
  if (percent == state_.zoomPercent()) return;
  state_.setZoomPercent(percent);
  Q_EMIT changed();
}

void ZazezController::takeNoteColour(const look::Colour& colour) {
  // The canvas hands a paper over in 16-bit channels: the paper it stands for is the one taken.
  auto near = [&](const look::Colour& c) {
    // A 16-bit channel is stored in steps of 1/65535, about 0.000015, so rounding stays well
    // inside 1e-4, while neighbouring 8-bit colours lie about 0.004 apart and are still told
    // apart.
    return std::abs(c.r - colour.r) < 1e-4 && std::abs(c.g - colour.g) < 1e-4 &&
           std::abs(c.b - colour.b) < 1e-4 && std::abs(c.a - colour.a) < 1e-4;
  };
  look::Colour taken = colour;
  std::vector<look::Colour> papers;
  for (const auto& p : notePapers()) {
    papers.push_back(p.colour);
    // A colour that matches no paper is kept exactly as it was handed over.
    if (near(p.colour)) taken = p.colour;
  }
  settings_.noteColor = taken;
  storeColor(desktop_.defaults, "noteColor", taken, papers);
  Q_EMIT changed();
}

void ZazezController::imagesAdded(int count) {
  // A count of zero is how an addition that brought nothing arrives, also from the file chooser,
  // so it must not reach the sound and the reaction.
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
  // An unset and an empty name both fall back, giving Citations.bib.
  std::string name =
      (sheets_->current().name && !sheets_->current().name->empty() ? *sheets_->current().name
                                                                    : std::string("Citations")) +
      ".bib";
  // The writer holds its own copy of the text, so it doesn't depend on the caller's string still
  // existing when a path is chosen.
  saveWithPanel(name, FileType{"BibTeX (*.bib)", "bib"},
                "For LaTeX and Overleaf, or to import into Zotero, Mendeley or EndNote.", nullptr,
                [text](const std::string& path) { return core::store::write_file(path, text); });
}

}  // namespace shell
