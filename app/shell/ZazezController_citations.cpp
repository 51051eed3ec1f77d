// The controller's citation work: the canvas's citation readers and BibTeX options, and the
// background check of the open sheet's sources after every load.
#include <QPointer>

#include "app/canvas/CanvasView.h"
#include "app/citations/SourceCheck.h"
#include "app/export/ExportModel.h"
#include "app/services/Outside.h"
#include "app/shell/ZazezController.h"
#include "app/vaults/Vaults.h"
#include "app/zotero/BibTeXReader.h"

namespace shell {

void ZazezController::startCitations() {
  // The model is handed a pointer, so the readers are static and keep their address until the
  // process exits.
  static const citations::BibTeXReader::Readers readers;
  auto& model = canvas_->model;
  model.setCitations(&readers);
  // Options are read from the defaults at each call. The pair is biblatex first, abstracts second;
  // both are bools, so a swap would compile unnoticed.
  model.hooks().savedBibOptions = [this] {
    auto saved = exporting::BibOptions::saved(desktop_.defaults);
    return std::pair<bool, bool>(saved.dialect == exporting::BibOptions::Dialect::biblatex, saved.abstracts);
  };
}

void ZazezController::checkSources() {
  const auto& images = canvasCommands().images();
  // A sheet without cards ends here, before the outside clients are asked for.
  if (!citations::SourceCheck::hasCards(images)) return;
  QPointer<ZazezController> self(this);
  citations::SourceCheck::Sources sources;
  std::shared_ptr<services::Outside> clients = services_->sharedOutside();
  // The captured clients look unused but keep the shared object alive while the check holds this
  // callback; the zotero, readwise and library pointers below point into it.
  sources.alive = [self, clients] { return !self.isNull(); };
  sources.workspaces = cards::SheetCards::installed();
  if (vaults_) {
    const vaults::ObsidianVaults& list = vaults_->list;
    sources.vault = [&list](const std::string& name) { return list.vault(name); };
    sources.vaultFolder = [&list](const vaults::Vault& vault) { return list.folder(vault); };
  }
  sources.zotero = &clients->zotero;
  sources.readwise = &clients->readwise;
  sources.library = &clients->library;
  citations::SourceCheck::check(
      images, std::move(sources),
      [self, sheet = sheets_->current().id](std::vector<citations::SourceCheck::Finding> found) {
        // Findings about a sheet no longer shown are dropped.
        if (!self || self->sheets_->current().id != sheet || found.empty()) return;
        self->canvasCommands().applyFindings(found);
      });
}

}  // namespace shell
