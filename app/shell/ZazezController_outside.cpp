// Card actions carried out by Zotero and Readwise's Reader, and the panels that come later, whose
// actions tell the user so in the hint line rather than doing nothing.
#include <QDesktopServices>
#include <QUrl>

#include "app/importing/ImportPanel.h"
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"
#include "app/zotero/Zotero.h"

namespace shell {

void ZazezController::showInZotero(const std::string& key) {
  if (!zotero::appInstalled()) {
    showHint("Zotero isn't on this computer · get it at zotero.org");
    return;
  }
  if (auto link = zotero::selectLink(key)) QDesktopServices::openUrl(QUrl(QString::fromStdString(*link)));
}

void ZazezController::saveToReader(const std::string& link, const std::optional<std::string>& title) {
  showHint("Saving to Reader…");
  sendToReader(link, title);
}

bool ZazezController::zoteroDrop(const std::string& text, std::optional<int> count, QPointF at) {
  if (!zotero::isOn(defaults())) return false;
  showHint("Finding it in Zotero…");
  importPanel().findDroppedCitation(text, count, at);
  return true;
}

void ZazezController::toggleImport() { importPanel().toggle(); }

importing::ImportPanel& ZazezController::importPanel() {
  if (!importer) importer = new importing::ImportPanel(*this);
  return *importer;
}

}  // namespace shell
