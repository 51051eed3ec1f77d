// Card actions carried out by Zotero and Readwise's Reader, the import panel, and the canvas's
// readers. Link previews use one web reader for every fetch, pointed at other hosts by the
// "linkHosts" setting (as are the viewers' outside pages), and the download folder emptied of what
// an earlier run left.
#include "app/shell/Services.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "app/canvas/CanvasView.h"
#include "app/canvasservices/Viewers.h"
#include "app/cards/DOIRecords.h"
#include "app/cards/LinkPreviews.h"
#include "app/importing/ImportPanel.h"
#include "app/look/Reactions.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/platform/PointerWindow.h"
#include "app/platform/TextRecognizer.h"
#include "app/readwise/Readwise.h"
#include "app/services/Outside.h"
#include "app/shell/ZazezController.h"
#include "app/sounds/Sounds.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "app/vaults/Vaults.h"
#include "app/web/Downloads.h"
#include "app/web/Web.h"
#include "app/zotero/Zotero.h"
#include "app/zoteropeek/Details.h"

namespace shell {

// Only keeps what it is given: the clients and the import panel are made on first use, the readers
// by startReading.
Services::Services(ZazezController& zazez, Defaults& defaults, std::shared_ptr<platform::SecretStore> secrets,
                   platform::Clock& clock)
    : zazez_(zazez), defaults_(defaults), secrets_(std::move(secrets)), clock_(clock) {}

Services::~Services() = default;

void Services::showInZotero(const std::string& key) {
  // A set zoteroInstalled answers in place of the desktop's own check.
  if (!(zoteroInstalled ? zoteroInstalled() : zotero::appInstalled())) {
    zazez_.showHint("Zotero isn't on this computer · get it at zotero.org");
    return;
  }
  auto link = zotero::selectLink(key);
  // A key that gives no link ends here, with no hint and nothing opened.
  if (!link) return;
  if (openOutside)
    openOutside(*link);
  else
    QDesktopServices::openUrl(QUrl(QString::fromStdString(*link)));
  // Zotero comes to the front: the zazez gives way to it.
  if (openedOutsideHook) openedOutsideHook();
  Telemetry::send("zotero_opened");
}

// Answers at once from what is already known and never waits for the keychain.
bool Services::readerReady() {
  auto clients = sharedOutside();
  if (!clients->readwise.isOn()) return false;
  // Two layers: the outer is empty while the token has not been read, the inner when it was read
  // and there is none.
  auto known = clients->readwise.knownToken();
  if (!known) {
    // The answer is dropped here; the call is made so that a later ask can find the token known.
    // This one still says no.
    clients->readwise.token([](std::optional<std::string>) {});
    return false;
  }
  return known->has_value() && !(*known)->empty();
}

void Services::saveToReader(const std::string& link, const std::optional<std::string>& title) {
  zazez_.showHint("Saving to Reader…");
  sendToReader(link, title);
}

bool Services::zoteroDrop(const std::string& text, std::optional<int> count, QPointF at) {
  // Checked before the hint and the panel, so a refused drop leaves no trace and the caller can
  // treat it as something else.
  if (!zotero::isOn(defaults_)) return false;
  zazez_.showHint("Finding it in Zotero…");
  importPanel().findDroppedCitation(text, count, at);
  // True means the drop was taken, not that anything was found: the search has only been started.
  return true;
}

importing::ImportPanel& Services::importPanel() {
  // Kept from then on, so a panel passed to setImportPanel is used only if it is set before the
  // first call makes one.
  if (!importer_) importer_ = new importing::ImportPanel(importNeeds(), importHost());
  return *importer_;
}

importing::ImportNeeds Services::importNeeds() {
  // `z` refers to the controller itself, so the lambdas that capture it stay good after this
  // returns, for as long as the controller lives.
  auto& z = zazez_;
  return {
      .owner = &z,
      .defaults = defaults_,
      .clock = clock_,
      .panels = [&z] { return z.panels(); },
      .visibleFrame = [&z] { return z.state().visibleFrame(); },
      .sheetOnScreen = [&z] { return z.sheets().current().id; },
      .canvas = [&z]() -> canvas::CanvasEditing& { return z.canvas().model; },
      .slideOut = [&z] { z.bringOut(std::nullopt); },
      .tool = [&z] { return z.state().tool(); },
      .pickTool = [&z](std::optional<DrawingTool> tool) { z.pickTool(tool); },
      .keyboardBack =
          [&z] {
            if (z.slider().isOpen() && z.state().tool())
              z.focusKeyPanel();
            else
              z.giveKeyboardBack();
          },
      .closeSearch = [&z] { z.closeSearch(); },
      .stepAsideForChooser =
          [&z] {
            // Read before putToolAway, which leaves no tool in hand to ask about. The value
            // returned is what backFromChooser must be given to take the same tool up again.
            std::optional<DrawingTool> before = z.state().tool();
            z.state().setAttaching(true);
            if (before) z.putToolAway();
            // Setting the attaching state fires nothing by itself, so the panels are laid out
            // here.
            z.arrangePanels();
            return before;
          },
      .backFromChooser =
          [&z](std::optional<DrawingTool> before) {
            // Cleared before the tool is picked or the panels laid out, so both see the chooser as
            // gone.
            z.state().setAttaching(false);
            if (before)
              z.pickTool(before);
            else
              z.arrangePanels();
          },
      .hint = [&z](const std::string& text) { z.showHint(text); },
      .celebrate = [&z](const std::string& word) { look::celebrate(z.look(), word); },
      .showInZotero = [this](const std::string& key) { showInZotero(key); },
      .openLink = [&z](const std::string& link) { z.openLink(link); },
      .checkAddedSources = [&z](const std::vector<sheets::SheetImage>& added) { z.checkAddedSources(added); },
      .readReadwiseKey = [this] { outside().readwise.token([](std::optional<std::string>) {}); },
      .vaultByID = [&z](const core::Uuid& id) { return z.vaults().list.byID(id); },
      .vaultFolder = [&z](const vaults::Vault& vault) { return z.vaults().list.folder(vault); },
      .search =
          [&z] {
            // The hook is looked up at each call, so one set later still counts, and an unset one
            // does nothing.
            if (auto& search = z.canvasCommands().hooks().onSearch) search();
          },
      .exportSheet =
          [&z] {
            if (auto& exporting = z.canvasCommands().hooks().onExport) exporting();
          },
  };
}

// The callbacks ask outside() when they run rather than holding a client, so clients replaced
// through setOutside are the ones used from then on.
importing::ImportHost Services::importHost() {
  importing::ImportHost host;
  host.zoteroRecent = [this](const std::string& text, int limit, auto done) {
    outside().zotero.recentItems(text, limit, std::move(done));
  };
  host.zoteroMessage = [this](const zotero::Problem& problem) { return outside().zotero.message(problem); };
  host.zoteroPDF = [this](const zotero::Item& item, auto done) {
    outside().zotero.findPDF(item, std::move(done));
  };
  host.zoteroWeb = [this] { return outside().zotero.source() == zotero::Source::web; };
  host.zoteroCited = [this](const std::string& text, int limit, bool perLine, auto done) {
    outside().zotero.findCited(text, limit, perLine, std::move(done));
  };
  auto& z = zazez_;
  host.vaults = [&z] { return z.vaults().list.list; };
  host.vaultFolder = [&z](const vaults::Vault& vault) { return z.vaults().list.folder(vault); };
  host.readwiseCopy = [this] { return outside().library.current(); };
  host.readwiseRefresh = [this](auto progress, auto waiting, auto done) {
    outside().library.refresh(60, std::move(progress), std::move(waiting), std::move(done));
  };
  host.readwiseMessage = [this](const readwise::Problem& problem) {
    return readwise::message(problem, outside().readwise.defaults());
  };
  host.readwiseKeyed = [this] {
    // Unlike readerReady, this starts no read of its own when the token is not yet known: it just
    // says no.
    auto known = outside().readwise.knownToken();
    return known && *known && !(*known)->empty();
  };
  host.sheets = [] { return cards::SheetCards::all(); };
  return host;
}

services::Outside& Services::outside() { return *sharedOutside(); }

std::shared_ptr<services::Outside> Services::sharedOutside() {
  // Made once and shared: callers that outlast a call, such as sendToReader, keep their own
  // pointer so the clients stay alive under them.
  if (!outside_) {
    outside_ = std::make_shared<services::Outside>(defaults_, secrets_, clock_);
    // Read now, so the export panel knows whether to offer Readwise when it first opens.
    if (outside_->readwise.isOn()) outside_->readwise.token([](std::optional<std::string>) {});
  }
  return outside_;
}

void Services::sendToReader(const std::string& url, const std::optional<std::string>& title) {
  // The answer may come after this object is gone, so the callbacks hold it weakly and test it,
  // while the clients are held strongly until the save is done.
  QPointer<Services> self(this);
  std::shared_ptr<services::Outside> clients = sharedOutside();
  readwise::retrying<bool>(
      clock_,
      [self](long long seconds) {
        if (self)
          self->zazez_.showHint("Readwise asked us to slow down · saving in " +
                                std::to_string(std::max(seconds, 1LL)) + " seconds");
      },
      [clients, url, title](std::function<void(readwise::Result<bool>)> done) {
        clients->readwise.saveLink(url, title, done);
      },
      [self, url, title](readwise::Result<bool> answer) {
        if (!self) return;
        // Two different noes: no value means the save failed, while a value of false, handled
        // further down, means the link was there before.
        if (!answer) {
          Telemetry::sendError("readwise." + readwise::telemetryValue(answer.error()), "", true,
                               {{"where", "reader_save"}});
          self->zazez_.showHint(readwise::message(answer.error(), self->defaults_));
          return;
        }
        Telemetry::send("reader_saved", {{"new", *answer}});
        Sounds::play("tick", 0, 1);
        if (!*answer) return self->zazez_.showHint("It's in your Reader already");
        std::string named = title.value_or("");
        // An absent or empty title gives way to the link's host, and a link without a host to "the
        // page".
        if (named.empty()) named = QUrl(QString::fromStdString(url)).host(QUrl::FullyEncoded).toStdString();
        if (named.empty()) named = "the page";
        self->zazez_.showHint("Saved to Reader · " + named);
      });
}

// Order matters: the recognizer is set before readNewPictureWords asks for words, and the DOI
// records before startLinkPreviews, which takes them from the model.
void Services::startReading() {
  auto& model = zazez_.canvas().model;
  reader_ = std::make_shared<platform::TesseractRecognizer>(std::string(),
                                                            defaults_.text("textLanguages").value_or("eng"));
  model.setRecognizer(reader_);
  const std::string resolver = defaults_.text("doiResolver").value_or("https://doi.org/");
  model.setDoiRecords(std::make_shared<cards::LinkCards::NetworkDOIRecords>(resolver));
  auto clients = sharedOutside();
  model.setZotero(std::make_shared<services::ZoteroLibrary>(clients));
  zoteropeek::reach().zotero = zoteropeek::clientSource(clients);
  zoteropeek::reach().doiResolver = resolver;
  startLinkPreviews();
  // Without an X display named in the environment the canvas is given no pointer window.
  if (qEnvironmentVariableIsSet("DISPLAY")) {
    pointerWindow_ = std::make_shared<platform::XcbPointerWindow>();
    // The canvas gets a bare pointer; pointerWindow_ is what keeps the window alive.
    zazez_.canvas().watchPointer(pointerWindow_.get());
  }
  model.readNewPictureWords();
}

void Services::setTextLanguages(const std::string& languages) {
  // Stored even when there is no reader yet: startReading takes the languages from this setting.
  defaults_.setText("textLanguages", languages);
  if (reader_) reader_->setLanguages(languages);
}

void Services::dropIdleReaders() {
  if (reader_) reader_->dropIdle();
}

void Services::startLinkPreviews() {
  // Running startReading again keeps the first previews and does not empty the download folder a
  // second time.
  if (linkPreviews_) return;
  web::Downloads::empty();
  auto& model = zazez_.canvas().model;
  auto hosts = defaults_.textDictionary("linkHosts").value_or(std::map<std::string, std::string>{});
  // The viewers take the hosts first, because the next step moves the map away.
  if (model.viewerFactory()) model.viewerFactory()->useHosts(hosts);
  auto* reads = new web::Web(std::move(hosts), &zazez_);
  // The web reader belongs to the controller and the previews to the web reader, so Qt deletes
  // both with the controller and nothing here does.
  auto* previews = new web::LinkPreviews(*reads, model.doiRecords(), reads);
  linkPreviews_ = previews;
  model.setPreviews(previews);
}

}  // namespace shell
