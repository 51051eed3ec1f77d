// The viewers opened over cards: the PDF reader, the movie player, the web peek and live pages,
// the note preview and the Zotero peek; what they stick beside their card, the frames they take,
// and the cards they refresh. Each viewer is held here while it is open.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasViewers : public CanvasPart<CanvasViewers> {
 public:
  void pageShotArrived(const std::optional<QByteArray>& data, const std::string& folder,
                       const sheets::Uuid& id, bool force);

  // The viewer a stuck thing was taken from, and how many were stuck beside it since.
  const std::optional<sheets::Uuid>& overlaySource() const { return overlaySource_; }
  void setOverlaySource(std::optional<sheets::Uuid> source) { overlaySource_ = std::move(source); }
  unsigned stuckFromOverlay() const { return stuckFromOverlay_; }
  // The open viewer's frame in view points, when one is open.
  const std::optional<QRectF>& overlayFrame() const { return overlayFrame_; }
  void setOverlayFrame(std::optional<QRectF> frame) { overlayFrame_ = frame; }
  // Makes the viewers; without one none open.
  viewers::Factory* viewerFactory() const { return viewerFactory_; }
  void setViewerFactory(viewers::Factory* factory) { viewerFactory_ = factory; }
  // The open viewers; none when closed.
  viewers::PDFReader* reader() const { return reader_.get(); }
  viewers::Player* player() const { return player_.get(); }
  viewers::WebPeek* peek() const { return peek_.get(); }
  viewers::NotePreview* notePreview() const { return notePreview_.get(); }
  viewers::ZoteroPeek* zoteroPeek() const { return zoteroPeek_.get(); }
  const std::vector<viewers::Held<viewers::LivePage>>& livePages() const { return livePages_; }
  // Holds `reader` as the open reader, as opening a PDF does once it is made.
  void holdReader(viewers::Held<viewers::PDFReader> reader) { reader_ = std::move(reader); }
  // Lets every live page go.
  void dropLivePages() { livePages_.clear(); }
  // When a viewer last closed, on the model's clock.
  const std::optional<double>& overlayClosedAt() const override { return overlayClosedAt_; }
  void setOverlayClosedAt(std::optional<double> at) { overlayClosedAt_ = at; }

  void openPDF(size_t index);
  void stickPDFPicture(const QByteArray& data, int64_t page, std::optional<QRectF> region,
                       const std::string& title, const std::string& fileName);
  void stickPDFWords(const std::string& words, int64_t page, const std::string& title,
                     const std::string& fileName);
  void stickBesidePDF(sheets::Card card, const std::optional<QByteArray>& picture);
  void showTaken(const sheets::Uuid& thing);
  void closeReader();
  void markTaken();
  void playVideo(const std::string& videoID, const sheets::Uuid& picture, std::optional<int64_t> start);
  void stickMoment(int64_t second, const std::string& videoID, const sheets::Uuid& picture);
  // Window points are the canvas's view points here: the canvas fills its window.
  void grabPlayer(QPointF at);
  void dragPlayer(QPointF at);
  void letGoPlayer();
  void openLivePage(size_t index);
  viewers::LivePage* makeLivePage(const sheets::Uuid& picture, const std::string& address,
                                  const std::optional<QImage>& still);
  void openWebPeek(size_t index, const std::optional<std::string>& address);
  void stickPageWords(const std::string& words, const std::string& address,
                      const std::optional<std::string>& title);
  void addPageBeside(const std::string& address, const std::optional<std::string>& title);
  void resetLivePage(const sheets::Uuid& picture);
  void keepPageShot(const QByteArray& data, const sheets::Uuid& picture);
  std::optional<QUrl> linkToOpen(const sheets::SheetImage& image) const;
  void overlayClosed();
  void openNotePreview(size_t index);
  void openMarkdownPage(size_t index);
  void stickNoteWords(const std::string& words, const std::string& noteTitle, const std::string& noteAddress);
  void refreshNoteCard(const sheets::Uuid& picture, const std::string& address);
  void refreshPageCard(const std::string& text, const sheets::Uuid& picture);
  bool applyFindings(const std::vector<cards::SourceCheck::Finding>& findings) override;
  void refreshZoteroCard(const sheets::Uuid& picture, const service::ZoteroItem& item) override;
  bool hasZoteroDetails(size_t index) const;
  void openZoteroPeek(size_t index, bool refresh);
  void stickZoteroWords(const std::string& words, const sheets::Uuid& picture);
  void copyBibTeX(const IndexSet& pictures);
  std::optional<std::string> openHereTitle(size_t index) const;
  std::optional<std::string> openElsewhereTitle(size_t index) const;
  std::optional<std::string> openOutsideTitle(size_t index) const;
  void closeOverlays() override;
  void layoutPlayer() override;
  void layoutLivePages() override;
  // The open viewer's view that takes the scrolling keys: the reader's, else the peek's, the note
  // preview's, the Zotero peek's or the player's; none with no viewer open.
  QWidget* overlayKeyView();

 protected:
  void viewerOpened(const sheets::Uuid& source, const QRectF& frame);
  QRectF besideFrame(size_t index, double share, double widest) const;
  // The reader over the PDF at `path` of the picture at `index`, once it has been read.
  void showPDF(size_t index, const std::string& path, std::optional<MarkdownPages::PdfPreview> preview);
  std::optional<std::string> pathOfFile(const std::string& file) const;
  void backgroundChange(const std::function<void()>& change);

  std::optional<sheets::Uuid> overlaySource_;
  unsigned stuckFromOverlay_ = 0;
  std::optional<QRectF> overlayFrame_;
  viewers::Factory* viewerFactory_ = nullptr;
  viewers::Held<viewers::PDFReader> reader_;
  viewers::Held<viewers::Player> player_;
  viewers::Held<viewers::WebPeek> peek_;
  viewers::Held<viewers::NotePreview> notePreview_;
  viewers::Held<viewers::ZoteroPeek> zoteroPeek_;
  std::vector<viewers::Held<viewers::LivePage>> livePages_;
  std::optional<double> overlayClosedAt_;
};

}  // namespace canvas
