// Card actions carried out by Zotero and Readwise's Reader, and the panels that come later, whose
// actions tell the user so in the hint line rather than doing nothing.
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "app/importing/ImportPanel.h"
#include "app/readwise/Readwise.h"
#include "app/services/Outside.h"
#include "app/shell/Sounds.h"
#include "app/shell/StandIns.h"
#include "app/shell/Telemetry.h"
#include "app/shell/ZazezController.h"
#include "app/zotero/Zotero.h"

namespace shell {

// Carries card actions out to Zotero and Reader and reports their outcome in the hint line. Saving
// a link shows a waiting hint, then sends it through a retrying request whose answer replaces that
// hint. The service clients and the import panel are made on first use and kept, so they are
// reached through outside() and importPanel() and not through their fields.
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
  // False tells the caller the drop was not taken, and no hint is shown. True means only that the
  // search has begun.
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

services::Outside& ZazezController::outside() {
  if (!outsideClients) {
    outsideClients = std::make_shared<services::Outside>(desktop_.defaults, desktop_.secrets, desktop_.clock);
    // Read now, so the export panel knows whether to offer Readwise when it first opens.
    if (outsideClients->readwise.isOn()) outsideClients->readwise.token([](std::optional<std::string>) {});
  }
  return *outsideClients;
}

void ZazezController::sendToReader(const std::string& url, const std::optional<std::string>& title) {
  // The answer may come after the controller is gone; the QPointer is null by then, and the
  // callbacks test it before touching anything.
  QPointer<ZazezController> self(this);
  // Called for its effect: it fills outsideClients, which the next line copies. That shared copy
  // keeps the clients alive for as long as the request holds it.
  outside();
  std::shared_ptr<services::Outside> clients = outsideClients;
  readwise::retrying<bool>(
      desktop_.clock,
      [self](long long seconds) {
        if (self)
          self->showHint("Readwise asked us to slow down · saving in " +
                         std::to_string(std::max(seconds, 1LL)) + " seconds");
      },
      [clients, url, title](std::function<void(readwise::Result<bool>)> done) {
        clients->readwise.saveLink(url, title, done);
      },
      [self, url, title](readwise::Result<bool> answer) {
        if (!self) return;
        // An answer without a value is a failure; one with a value is a success, even if that
        // value is false.
        if (!answer) {
          Telemetry::sendError("readwise." + readwise::telemetryValue(answer.error()), "", true,
                               {{"where", "reader_save"}});
          self->showHint(readwise::message(answer.error(), self->desktop_.defaults));
          return;
        }
        Telemetry::send("reader_saved", {{"new", *answer}});
        Sounds::play("tick", 0, 1);
        // False means the link was there before, true that it is new.
        if (!*answer) return self->showHint("It's in your Reader already");
        std::string named = title.value_or("");
        // Without a title the hint names the host alone, and a link with no host falls back to a
        // general phrase.
        if (named.empty()) named = QUrl(QString::fromStdString(url)).host(QUrl::FullyEncoded).toStdString();
        if (named.empty()) named = "the page";
        self->showHint("Saved to Reader · " + named);
      });
}

}  // namespace shell
