// Card actions and panels carried out by services that come later: Zotero, Readwise's Reader,
// imports and exports. Until each arrives, its action tells the user so in the hint line
// rather than doing nothing.
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"

namespace shell {

void ZazezController::showInZotero(const std::string& key) {
  if (!Zotero::isInstalled()) {
    showHint("Zotero isn't on this computer · get it at " + std::string(Zotero::site));
    return;
  }
  (void)key;
}

void ZazezController::saveToReader(const std::string& link, const std::optional<std::string>& title) {
  showHint("Saving to Reader…");
  (void)link, (void)title;
  if (!Readwise::token()) showHint(std::string(Readwise::noKey));
}

void ZazezController::toggleImport() { showHint(std::string(Later::import)); }

}  // namespace shell
