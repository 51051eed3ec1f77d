// Putting things on the sheet: cards, pictures, files, links, quotes, words and stickers, where
// things given no place land, the files handed over and read aside, link previews, page shots and
// downloads, and the paste keys and drops that bring them. Each addition is one step.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

namespace Pasteboard {
struct LocalFiles;
}

class CanvasAdding : public CanvasPart<CanvasAdding> {
 public:
  using CardItem = canvas::CardItem;
  // How many files added at once are each placed as a step of their own: the undo history's depth.
  static constexpr size_t kEachItsOwnStep = 100;
  static constexpr std::string_view kLinkTooLong = "That address is too long to be a link";
  // Copies bigger than this are made on a worker thread.
  static constexpr int64_t kCopyInBackground = 64ll << 20;

  // What new strokes are put down on.
  struct Holder {
    bool isImage = false;
    size_t index = 0;
  };
  void autoGroup(size_t index) override;  // a stroke just put down
  // The middle of the view as a sheet point.
  QPointF viewCentre() const override {
    return sheetPoint(QPointF(bounds_.width() / 2, bounds_.height() / 2));
  }
  // The middles for `count` things added with no place of their own: the cascade from `from`, else
  // from the landing anchor, passing over every position where a thing already has its middle.
  std::vector<QPointF> landingSpots(size_t count, std::optional<QPointF> from = std::nullopt) const;
  // Where things given no place start their cascade: the view's middle, but while a paste or an
  // arrival from outside runs, under the pointer when it is over the sheet.
  QPointF landingAnchor() const { return landFrom_ ? *landFrom_ : viewCentre(); }
  void arriving(const std::function<void()>& add) override;
  // Things given no place (`at` none) land on the landing spots; at a place, they cascade from it.
  int addCards(const std::vector<CardItem>& items, std::optional<QPointF> at) override;
  bool addCard(const CardItem& item) override;
  int addCardGroup(const std::vector<CardItem>& items) override;
  void addSheetCard(const cards::SheetCards::Ref& ref, std::optional<QPointF> at) override;
  int addObsidianCards(const std::vector<std::pair<sheets::Card, std::string>>& notes,
                       std::optional<QPointF> at) override;
  int addPictures(const std::vector<QByteArray>& datas, std::optional<QPointF> at,
                  const std::vector<std::optional<std::string>>& files = {}) override;
  void addFiles(const std::vector<std::string>& paths, std::optional<QPointF> at) override;
  int attachFiles(const std::vector<std::string>& paths) override;
  bool handingFiles() const override { return !handed_.empty() || handed_.reading > 0 || !drops_.empty(); }
  // Whether the file's name says it is a picture, which goes on as the picture it shows.
  static bool isPictureFile(const std::string& path);
  // An address longer than the core's kMostLinkBytes makes no card; the hint says kLinkTooLong.
  void addLinkCards(const std::vector<std::string>& links, std::optional<QPointF> at) override;
  void addQuote(const std::string& words, const std::string& source, std::optional<QPointF> at) override;
  sheets::Uuid placeWords(const std::string& text, std::optional<double> fontSize, const QColor& colour,
                          QPointF at) override;
  // A sticker at `at`, which joins the group of what it is stuck on unless `stuck` is false: one put
  // down only to wait for its place is offered to grouping there (`autoGroup`) instead.
  sheets::Uuid placeSticker(const std::string& sticker, std::optional<double> angle, QPointF at, double size,
                            bool stuck = true) override;
  // Copies under way on workers, for the hint line and tests.
  int copying() const override { return copying_; }
  // PDFs placed as tiles while they are read aside, and what was said of those left as tiles.
  PdfReads& pdfReads() override { return pdfReads_; }
  // Counts the sheets put on the canvas, so late work can tell the sheet changed under it.
  int sheetsShown() const { return sheetsShown_; }

  // Cards changed in place keep their scale, left edge and top edge.
  static void changeCard(std::vector<sheets::SheetImage>& images, const sheets::Uuid& id,
                         const std::function<void(sheets::SheetImage&)>& change);
  void resizeCard(const sheets::Uuid& id, sheets::Card::Size size);
  bool cardTakesSize(size_t index, sheets::Card::Size size) const;
  void setCardSize(sheets::Card::Size size, const IndexSet& pictures);
  void stepCardSize(const IndexSet& picked, bool backwards);
  void pickCardSize(const std::string& raw);
  void setPictureFrame(const sheets::Uuid& id, const QRectF& frame);
  // A change that arrived by itself: written at once as a background change, never an undo step.
  void writeCard(const sheets::Uuid& id, const std::function<void(sheets::SheetImage&)>& change) override;

  // Link previews and page shots; without a fetcher or shooter none are made.
  LinkCards::Fetcher* previews() const { return previews_; }
  void setPreviews(LinkCards::Fetcher* fetcher) { previews_ = fetcher; }
  PageShots* pageShots() const { return pageShots_; }
  void setPageShots(PageShots* shooter) { pageShots_ = shooter; }
  platform::MovieFrames* movieFrames() const { return movieFrames_; }
  void setMovieFrames(platform::MovieFrames* frames) override { movieFrames_ = frames; }
  // The cards whose previews are being fetched, and the downloads under way with their shares.
  const std::set<sheets::Uuid>& fetching() const { return fetching_; }
  const std::map<sheets::Uuid, std::optional<double>>& downloads() const { return downloads_; }
  int downloadTicks() const { return downloadTicks_; }  // the running tick timer's token
  void fetchPreviews() override;
  void previewProgress(std::optional<double> value, const sheets::Uuid& id);
  void setDownload(const sheets::Uuid& id, std::optional<double> value, bool done);
  void takePreview(const LinkCards::Preview& preview, const sheets::Uuid& id);
  void redrawCard(const sheets::Uuid& id);
  void shootPages(const std::vector<size_t>& indices, bool force);
  void refreshCardPreview(const sheets::Uuid& id);
  QPointF spotBeside(QSizeF size) const;
  QRectF openArea() const;
  std::optional<Holder> findHolder(const std::vector<QPointF>& points, const IndexSet& newStrokes);
  void autoGroup(const IndexSet& newStrokes, const std::vector<QPointF>& points);
  // Tab on picked things: steps the cards' size when some picked picture has a card.
  bool stepCardSize(bool backwards);

  const CitationReader* citations() const { return citations_; }
  void setCitations(const CitationReader* readers) { citations_ = readers; }
  // The pointer when it is over the view, else the view's middle, as a sheet point.
  QPointF pasteSpot() const;
  // Lands what is given no place from `from` for as long as it lives.
  class LandingFrom {
   public:
    LandingFrom(CanvasAdding& model, QPointF from) : model_(model), before_(model.landFrom_) {
      model.landFrom_ = from;
    }
    ~LandingFrom() { model_.landFrom_ = before_; }
    LandingFrom(const LandingFrom&) = delete;
    LandingFrom& operator=(const LandingFrom&) = delete;

   private:
    CanvasAdding& model_;
    std::optional<QPointF> before_;
  };
  // ⌘V (or ⇧⌘V with `wordsOnly`) from the clipboard.
  void paste(bool wordsOnly);
  void pasteFrom(const QMimeData& data);
  void pasteWordsFrom(const QMimeData& data);
  // Words to go on typing in, at `at` or on the landing spot.
  void addWords(const QString& text, std::optional<QPointF> at);
  // A blank note to type on, centred on `at` or on the landing spot from the middle of the view.
  void addStickyNote(std::optional<QPointF> at, const QColor& paper) override;
  // Reference cards; the hint names `fileName` (a dropped list) or the format (pasted text).
  int addSourceCards(const CitationReader::Read& read, const std::optional<std::string>& fileName,
                     std::optional<QPointF> at);
  void addCitationLinks(const std::vector<std::string>& links, std::optional<QPointF> at);
  // A text long or shaped enough to read as a page becomes a Markdown page card, its text kept as
  // a file; words when it can't be kept.
  void pastePage(const QString& text);
  // The landing mark around everything appended after these counts.
  void markAdded(size_t strokesBefore, size_t imagesBefore);
  // What the owner just appended: picked up with the tweezers, and marked.
  void selectAdded(size_t strokesBefore, size_t imagesBefore) override;
  // `ownDrag`: the drag comes from this process, the only source of archived cards.
  bool canAddFromPasteboard(const QMimeData& data, bool ownDrag) const override;
  bool addFromPasteboard(const QMimeData& data, std::optional<QPointF> at, bool ownDrag) override;
  // The pictures and files a pasteboard holds or names, from one reading; at `at` in a cascade,
  // else each on its landing spot. Link and note cards say so themselves, so they are told apart.
  struct FilesAdded {
    int placed = 0;
    bool linksOrNotes = false;
    bool toldTooLarge = false;  // a picture too large to add was told as such
  };
  // `files` are the local files `data` offers, read from it once.
  FilesAdded addFilesFrom(const QMimeData& data, const Pasteboard::LocalFiles& files,
                          std::optional<QPointF> at);
  // The files a pasteboard names that are not read as pictures, by what they become.
  struct OfferedFiles {
    std::vector<std::string> webLinks, plain;
    std::vector<std::pair<sheets::Card, std::string>> notes;
  };
  void sortOffered(const QList<QUrl>& files, OfferedFiles& into) const;
  // The offered files, after the `pictures` placed before them.
  FilesAdded placeOffered(const OfferedFiles& files, std::optional<QPointF> at, int pictures,
                          bool toldTooLarge);
  // When the pasteboard names picture files, reads them aside and lands the whole drop later.
  bool dropAside(const Pasteboard::LocalFiles& files, std::optional<QPointF> at);
  bool takeZoteroDrop(const QMimeData& data, std::optional<QPointF> place);
  // The last `count` pictures are new sources: the owner checks them, their citations are looked up.
  void lookUpAdded(size_t count);

 protected:
  void settleAdded(size_t added);
  void reportCardsAdded(const std::vector<CardItem>& items, size_t added);
  void keepInBackground(const std::string& path, std::optional<QPointF> spot);
  // Plain file tiles waiting to be placed together, as one step.
  // The files to draw a card of: where each was kept, its kept value and its spot.
  struct Tiles {
    std::vector<std::string> paths, kept;
    std::vector<QPointF> places;
  };
  // With `tiles`, a file that becomes a plain tile is added to them rather than placed.
  void placeKeptFile(const std::string& kept, std::optional<QPointF> spot, Tiles* tiles = nullptr);
  // With `drawn`, datas[i] is drawn[i] as the app encoded it, kept as it is (drawn[i] is taken).
  int placePictures(const std::vector<QByteArray>& datas, std::optional<QPointF> at,
                    const std::vector<QPointF>& spots, const std::vector<std::optional<std::string>>& files,
                    std::vector<QImage>* drawn = nullptr);
  // What places `count` pictures: `keep` keeps the i-th as `id` (shown at most that many pixels
  // big, `unkept` taking it back out when its file fails later) and gives its size, or none to pass
  // it over.
  using KeepPicture = std::function<std::optional<QSizeF>(
      size_t i, const sheets::Uuid& id, QSize shown, const std::function<void(const std::string&)>& unkept)>;
  int placeEach(size_t count, std::optional<QPointF> at, const std::vector<QPointF>& spots,
                const std::vector<std::optional<std::string>>& files, const KeepPicture& keep);
  // As addFiles, the cascade of files given no place starting at `from` when given.
  void addFilesFrom(const std::vector<std::string>& paths, std::optional<QPointF> at,
                    std::optional<QPointF> from);
  // Takes the handed files' shares until none wait or a share's time is spent, asking the event
  // loop for a turn to go on; how many files it took (pictures only once placed).
  int attachHanded();
  int attachPictures(const std::vector<HandedFiles::File>& pictures);
  // Picture files read, decoded and encoded on the pool.
  struct PicturesRead;
  // The next share of handed pictures, read aside; it lands in landHanded.
  void readHandedAside();
  void landHanded(const std::shared_ptr<PicturesRead>& read, int sheet);
  // A run of many plain files, sorted and their cards drawn on the pool, then placed a share a
  // turn in landFiles, each copied into the sheet with its card's picture once placed.
  struct FilesRead;
  void readFilesAside(std::vector<HandedFiles::File> run);
  void drawFilesAside(const std::shared_ptr<FilesRead>& read);
  void landFiles(const std::shared_ptr<FilesRead>& read);
  // A drop naming picture files, whose pictures are read aside; each drop lands whole once they
  // are, in the order the drops came.
  struct DropRead;
  void readDropAside(const std::shared_ptr<DropRead>& drop);
  void landDrops();
  void landDrop(DropRead& drop);
  void scheduleDownloadTick();

  int copying_ = 0;
  PdfReads pdfReads_;
  HandedFiles handed_;
  std::deque<std::shared_ptr<DropRead>> drops_;
  std::optional<QPointF> landFrom_;  // while a paste or an arrival from outside runs
  int sheetsShown_ = 0;
  LinkCards::Fetcher* previews_ = nullptr;
  PageShots* pageShots_ = nullptr;
  platform::MovieFrames* movieFrames_ = nullptr;
  std::set<sheets::Uuid> fetching_;
  std::map<sheets::Uuid, std::optional<double>> downloads_;
  int downloadTicks_ = 0;
  const CitationReader* citations_ = nullptr;
};

}  // namespace canvas
