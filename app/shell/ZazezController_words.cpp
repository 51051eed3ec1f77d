// The canvas's text reader, DOI resolver, Zotero for its peek and pointer-window check, the reading of
// handwriting after a save, and the text languages setting.
#include "app/canvas/CanvasView.h"
#include "app/canvas/HandwritingReading.h"
#include "app/cards/DOIRecords.h"
#include "app/platform/PointerWindow.h"
#include "app/platform/TextRecognizer.h"
#include "app/services/Outside.h"
#include "app/shell/Defaults.h"
#include "app/shell/ZazezController.h"
#include "app/zoteropeek/Details.h"

namespace shell {

void ZazezController::startReading() {
  auto& model = canvas_->model;
  // The canvas and reader_ share this one recognizer, so setTextLanguages() reaches the canvas's
  // reader too.
  reader_ = std::make_shared<platform::TesseractRecognizer>(
      std::string(), desktop_.defaults.text("textLanguages").value_or("eng"));
  model.recognizer = reader_;
  const std::string resolver = desktop_.defaults.text("doiResolver").value_or("https://doi.org/");
  // Set before startLinkPreviews(), which hands these records to the previews and does nothing on
  // a second call.
  model.doiRecords = std::make_shared<cards::LinkCards::NetworkDOIRecords>(resolver);
  outside();
  model.zotero = std::make_shared<services::ZoteroLibrary>(outsideClients);
  zoteropeek::reach().zotero = zoteropeek::clientSource(outsideClients);
  zoteropeek::reach().doiResolver = resolver;
  startLinkPreviews();
  // The pointer check talks to an X server, so without DISPLAY none is made. The canvas gets a
  // bare pointer; pointerWindow_ keeps the object alive.
  if (qEnvironmentVariableIsSet("DISPLAY")) {
    pointerWindow_ = std::make_shared<platform::XcbPointerWindow>();
    canvas_->watchPointer(pointerWindow_.get());
  }
  model.readNewPictureWords();
}

// The setting is stored even when there is no reader yet; startReading() picks it up from there.
void ZazezController::setTextLanguages(const std::string& languages) {
  desktop_.defaults.setText("textLanguages", languages);
  if (reader_) reader_->setLanguages(languages);
}

void ZazezController::readHandwriting(std::shared_ptr<const sheets::Sheet> sheet) {
  auto& reader = canvas_->model.recognizer;
  if (!reader) return;
  // The folder and the last written state are fetched first, because the sheet is moved away in
  // the call below.
  std::string folder = store_->folder(*sheet);
  auto written = store_->lastWritten(sheet->id);
  handwriting_->saved(std::move(sheet), std::move(written), folder, reader);
}

void ZazezController::readHeldHandwriting() { handwriting_->readHeldNow(); }

}  // namespace shell
