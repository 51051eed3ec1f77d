// Services: the clients of the outside services (Zotero, Readwise and the others), the card
// actions they carry out, the import panel that brings their things onto the sheet, and the
// canvas's readers: words in pictures, DOIs, link previews and the pointer's window. The
// controller owns it and calls in; it holds the clients, the import panel and the readers.
//
// What it needs from the controller: the canvas and its model, the hint line, the vaults, and for
// the import panel (ImportNeeds) the panels, the panel's screen, open state and tool, the keyboard,
// search and the sources check; the controller is the parent of the import panel and the web reader.
#pragma once

#include <QObject>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Clock;
class SecretStore;
class TesseractRecognizer;
class PointerWindow;
}  // namespace platform
namespace services {
struct Outside;
}
namespace importing {
class ImportPanel;
struct ImportNeeds;
struct ImportHost;
}  // namespace importing

namespace shell {

class Defaults;
class ZazezController;

class Services : public QObject {
 public:
  Services(ZazezController& zazez, Defaults& defaults, std::shared_ptr<platform::SecretStore> secrets,
           platform::Clock& clock);
  ~Services() override;

  // The clients, made on first use unless a test set them.
  services::Outside& outside();
  std::shared_ptr<services::Outside> sharedOutside();
  void setOutside(std::shared_ptr<services::Outside> clients) { outside_ = std::move(clients); }

  // The import panel and its model (app/importing), made on first use; tests may set it first.
  importing::ImportPanel& importPanel();
  importing::ImportPanel* importer() const { return importer_; }
  void setImportPanel(importing::ImportPanel* panel) { importer_ = panel; }
  // What the import panel is given of the zazez, and the clients, vaults and sheets it reads.
  importing::ImportNeeds importNeeds();
  importing::ImportHost importHost();

  // Each tells the user in the hint line while its service is not there.
  void showInZotero(const std::string& key);
  // Readwise is on and its token is stored; the keychain is read for a later ask when not yet read.
  bool readerReady();
  // Whether an application opens Zotero's links, and the opening of one; the desktop's when unset.
  std::function<bool()> zoteroInstalled;
  std::function<void(const std::string&)> openOutside;
  void saveToReader(const std::string& link, const std::optional<std::string>& title);
  void sendToReader(const std::string& url, const std::optional<std::string>& title);
  // A citation dragged out of Zotero and dropped at a sheet point: its items looked up and put
  // there. False, taking nothing, while Zotero features are off.
  bool zoteroDrop(const std::string& text, std::optional<int> count, QPointF at);

  // Gives the canvas its text reader (languages from "textLanguages"), the DOI resolver
  // ("doiResolver" overrides it, for a local server), link previews and the pointer's window.
  void startReading();
  // "eng", or several joined by "+"; the reader's engines are made anew.
  void setTextLanguages(const std::string& languages);
  // The shut panel lets go of the text engines no reading uses.
  void dropIdleReaders();

 private:
  // Link previews: the web reads, with the "linkHosts" map, and the fetcher the canvas asks.
  void startLinkPreviews();

  ZazezController& zazez_;
  Defaults& defaults_;
  std::shared_ptr<platform::SecretStore> secrets_;
  platform::Clock& clock_;
  std::shared_ptr<services::Outside> outside_;
  importing::ImportPanel* importer_ = nullptr;  // a child of the controller
  std::shared_ptr<platform::TesseractRecognizer> reader_;
  std::shared_ptr<platform::PointerWindow> pointerWindow_;
  QObject* linkPreviews_ = nullptr;  // a child of the web reader
};

}  // namespace shell
