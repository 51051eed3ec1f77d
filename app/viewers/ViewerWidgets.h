// The card viewers on real components: a PDF view for the reader, web views for the player, the
// live pages, the peeks and the note reader. All web views share one off-the-record profile, so
// nothing a page stores outlives the process. The web and PDF headers stay in the source file.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/canvasservices/Viewers.h"
#include "app/cards/SharedContext.h"

class QUrl;
class QWebEngineProfile;

namespace cards {

// A child of the canvas, so it lasts as long as the viewers it makes.
class ViewerWidgets final : public QObject, public canvas::viewers::Factory {
 public:
  // The viewers are children of `canvas`, whose y-up view points their frames are in.
  explicit ViewerWidgets(QWidget* canvas);

  canvas::viewers::Held<canvas::viewers::PDFReader> pdfReader(const std::string& file,
                                                              const std::string& path,
                                                              const std::string& title, int64_t firstPage,
                                                              const QRectF& frame,
                                                              std::shared_ptr<PdfFile> opened) override;
  canvas::viewers::Held<canvas::viewers::Player> player(const sheets::Uuid& card, const std::string& videoID,
                                                        const std::string& title,
                                                        std::optional<int64_t> startSecond,
                                                        const QRectF& frame) override;
  canvas::viewers::Held<canvas::viewers::LivePage> livePage(const sheets::Uuid& card,
                                                            const std::string& address,
                                                            const std::optional<QImage>& still) override;
  canvas::viewers::Held<canvas::viewers::WebPeek> webPeek(const std::string& address,
                                                          const std::string& title,
                                                          const std::optional<std::string>& wordsToFind,
                                                          const QRectF& frame) override;
  canvas::viewers::Held<canvas::viewers::NotePreview> notePreview(
      const std::string& vaultName, const std::string& notePath, const std::optional<std::string>& filePath,
      const std::optional<std::string>& pageTitle, const QRectF& frame,
      const std::optional<sheets::Card>& savedCard, const std::optional<std::string>& wordsToFind) override;
  canvas::viewers::Held<canvas::viewers::ZoteroPeek> zoteroPeek(const sheets::Card& card, bool hasPDF,
                                                                bool refresh, const QRectF& frame) override;

  canvas::PageShots* pageShots() override;
  void useHosts(std::map<std::string, std::string> hosts) override;

  // The one profile of every web view: no storage name, so off the record.
  static QWebEngineProfile& profile();

 private:
  QPointer<QWidget> canvas_;
  std::map<std::string, std::string> hosts_;
};

// Whether the page shown is another page than the viewer's address: a web link whose link key
// differs (scheme, a leading "www.", trailing slashes, the fragment and tracking pairs aside).
bool isElsewhere(const QUrl& shown, const QUrl& address);

// A video id the player takes: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
bool isVideoID(const std::string& id);

// Before the application object: web views share a GL context, made with the first of them, and
// Chromium refuses to run as root unless its sandbox is off.
void prepareWebViews();

}  // namespace cards
