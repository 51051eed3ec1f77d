// The card viewers on the canvas: opening and closing them beside or over their card, what is
// stuck from them, the live pages and the player kept over their cards, page shots, the open-item
// titles, the findings of the source check and copying BibTeX.
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/canvas/CanvasModel.h"
#include "app/canvasservices/Viewers.h"
#include "app/cards/SheetCards.h"
#include "app/cards/SourceCheck.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/Cards.h"
#include "app/sheets/SheetPictures.h"
#include "core/json/reader.h"
#include "core/store/files.h"
#include "core/web/chars.h"
#include "service/citations.h"
#include "service/link_previews.h"
#include "service/text_functions.h"
#include "service/vault.h"
#include "service/zotero.h"

#include <QDateTime>
#include <QTimeZone>

namespace canvas {

namespace viewers {
namespace {
// Ends a viewer through its own dispose() and accepts null. The typed overloads below all come
// here, so there is one way for a viewer to go.
void let(Viewer* viewer) {
  if (viewer) viewer->dispose();
}
}  // namespace
namespace {
// Null until useFactories has run, and factoryFor hands that null on.
MakeFactory madeBy = nullptr;
}  // namespace
void useFactories(MakeFactory make) { madeBy = make; }
Factory* factoryFor(QWidget* canvas) { return madeBy ? madeBy(canvas) : nullptr; }

void Dispose::operator()(PDFReader* viewer) const { let(viewer); }
void Dispose::operator()(Player* viewer) const { let(viewer); }
void Dispose::operator()(LivePage* viewer) const { let(viewer); }
void Dispose::operator()(WebPeek* viewer) const { let(viewer); }
void Dispose::operator()(NotePreview* viewer) const { let(viewer); }
void Dispose::operator()(ZoteroPeek* viewer) const { let(viewer); }
}  // namespace viewers

namespace LinkCards {
std::optional<PageCard> pageCard(const std::string& text) {
  service::PageCard page = service::markdown_page_card(text);
  sheets::Card card;
  card.kind = sheets::Card::Kind::markdown;
  card.size = sheets::Card::Size::card;
  card.title = page.title;
  // The file name is copied here because the return statement moves it out of page afterwards.
  card.site = page.file_name;
  // An empty summary leaves the field unset instead of holding an empty string.
  if (!page.summary.empty()) card.summary = page.summary;
  card.detail = page.detail;
  return PageCard{std::move(card), std::move(page.words), std::move(page.file_name)};
}
}  // namespace LinkCards

using sheets::Card;
using sheets::SheetImage;
using sheets::Uuid;

namespace {

namespace fs = std::filesystem;

bool endsWithMd(const std::string& path) {
  // The length is tested first, as size() - 3 would wrap around on a shorter path. "Plan.MD"
  // passes as well as "Plan.md".
  return path.size() >= 3 && core::web::ascii_lower(path.substr(path.size() - 3)) == ".md";
}

// A link that reads as an address: parsed strictly and with a scheme.
std::optional<QUrl> readAddress(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
  // A bare "page.html" is a valid relative URL for Qt, so validity alone is not enough; the
  // missing scheme is what turns it down.
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

// Fully encoded, so spaces and letters beyond ASCII are escaped and the services get the same form
// of an address each time.
std::string absolute(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

// Found by laying the card out, so the stick methods can ask for a spot of the right size before
// the card is on the sheet.
QSizeF laidSize(const Card& card) { return cards::CardArt::layout(card)->size; }

// Either sign is enough: a note card counts even if its link doesn't parse, and a plain picture
// counts if its link opens a note.
bool pointsToNote(const SheetImage& image) {
  if (image.card && image.card->kind == Card::Kind::obsidian) return true;
  return image.link && service::parse_open_url(*image.link).has_value();
}

// The item goes through JSON text and a parsed value to become a card. A failure at any step gives
// nothing, and refreshZoteroCard then leaves the old card as it is.
std::optional<Card> itemCard(const service::ZoteroItem& item) {
  auto json = service::zotero_item_card(item);
  if (!json) return std::nullopt;
  auto value = core::json::parse(*json);
  if (!value) return std::nullopt;
  auto card = cards::fromValue(*value);
  if (!card) return std::nullopt;
  return *card;
}

// The citation and PDF services read a sheet as JSON, so the images are put in a throwaway sheet.
// An empty string means it couldn't be written, and the callers stop there.
std::string sheetJson(const std::vector<SheetImage>& images) {
  sheets::Sheet scratch = sheets::Sheet::make();
  scratch.images = images;
  auto json = scratch.jsonData();
  return json ? *json : std::string();
}

// Failure and a sheet with nothing to cite both come back as an empty list; copyBibTeX treats them
// alike.
std::vector<std::string> bibEntries(const std::vector<SheetImage>& images, bool biblatex, bool abstracts) {
  std::string json = sheetJson(images);
  if (json.empty()) return {};
  auto entries = service::bibtex_entries(json, std::nullopt, biblatex, abstracts);
  return entries ? *entries : std::vector<std::string>{};
}

// The name of an Obsidian note an address opens: its file without folders and extension.
std::optional<std::string> noteName(const std::optional<std::string>& link) {
  // This also turns down a missing link, which the next line relies on when it dereferences it.
  if (!readAddress(link)) return std::nullopt;
  auto note = service::parse_open_url(*link);
  if (!note) return std::nullopt;
  // A path of "Ideas/Plan.md" gives "Plan".
  return fs::path(note->path).stem().string();
}

}  // namespace

// --- shared steps ---------------------------------------------------------------------------------

std::optional<std::string> CanvasViewers::pathOfFile(const std::string& file) const {
  // What AttachedFiles can find goes first; the working folder is the fallback.
  if (auto found = sheets::AttachedFiles::fileURL(file)) return found;
  // The value comes from the sheet: it must stay below the working folder's files/.
  if (sheets::Pictures::workingFolder().empty()) return std::nullopt;
  return core::store::confined(sheets::Pictures::workingFolder(), "files/" + file);
}

// Places a viewer on the side of the view away from its card, with a margin of 40. In a view 1600
// by 1000 with share 0.48 and widest 760, the width is 768 cut to 760; a card centred at 500 puts
// the viewer at x = 800, one centred at 1100 puts it at x = 40. The height is 840, starting at 80.
// The index must be valid, as it isn't checked here.
QRectF CanvasViewers::besideFrame(size_t index, double share, double widest) const {
  double w = bounds_.width(), h = bounds_.height();
  const sheets::Rect& f = images_[index].frame;
  // From sheet to view coordinates: scaled by the zoom, then shifted by the offset.
  double cardMid = (f.x + f.w / 2) * zoom_ + offset_.x();
  double width = std::min(share * w, widest);
  // A card exactly in the middle fails the test, so its viewer goes to the left.
  double x = w / 2 > cardMid ? w - width - 40 : 40;
  double height = 0.84 * h;
  return {x, h / 2 - height / 2, width, height};
}

// The bookkeeping shared by the viewers that have a fixed frame. The count of things stuck starts
// again at zero, and the hook runs last so that whoever listens finds the new state in place.
// playVideo sets its state itself, since the player's place follows its card.
void CanvasViewers::viewerOpened(const Uuid& source, const QRectF& frame) {
  overlaySource_ = source;
  stuckFromOverlay_ = 0;
  overlayFrame_ = frame;
  overlayOpen_ = true;
  if (hooks_.onOverlayOpened) hooks_.onOverlayOpened();
}

// The time, flag and frame are settled before the hook runs, so a listener sees the overlay as
// closed. The source and the count keep their last values.
void CanvasViewers::overlayClosed() {
  overlayClosedAt_ = now();
  overlayOpen_ = false;
  overlayFrame_.reset();
  if (hooks_.onOverlayClosed) hooks_.onOverlayClosed();
}

void CanvasViewers::closeOverlays() {
  // With nothing open the closed hook must not fire, so the openers can call this without asking
  // first. Live pages are no overlays and stay where they are.
  if (!player_ && !peek_ && !reader_ && !notePreview_ && !zoteroPeek_) return;
  player_.reset();
  peek_.reset();
  notePreview_.reset();
  zoteroPeek_.reset();
  reader_.reset();
  overlayClosed();
}

// Runs a change that comes from a source or a finished fetch and not from the user's hand. Edits
// still pending are committed first so they don't end up in the background step, and the kind of
// the next step is put back afterwards so the user's own edit is recorded as it would have been.
void CanvasViewers::backgroundChange(const std::function<void()>& change) {
  edits().commit();
  auto kept = std::exchange(edits().next, sheets::SheetEdits::Step::Background);
  change();
  if (!ordering_) render_.underway.reset();
  // The change may have moved, replaced or removed a card with something lying over it, so both
  // layouts run again; layoutPlayer closes the player if its card is gone.
  layoutPlayer();
  layoutLivePages();
  edits().commit();
  edits().next = kept;
  setDirty(true);
  redrawAll();
}

// --- the PDF reader -------------------------------------------------------------------------------

void CanvasViewers::openPDF(size_t index) {
  // The checks come before closeOverlays, so a request that can't be met leaves the open viewer
  // alone.
  if (index >= images_.size() || !images_[index].file || !viewerFactory_) return;
  // A copy, because closing the overlays runs a hook, and what that does to images_ isn't known
  // here.
  const SheetImage image = images_[index];
  auto path = pathOfFile(*image.file);
  if (!path) return;
  closeOverlays();
  // Read aside and bounded in time: a PDF from a synced or shared folder may never finish reading.
  QPointer<CanvasModel> self(&model());
  // The answer comes back later, so the callback holds the card's id and the sheetsShown() value
  // of this moment, not the index, which may mean another card by then.
  MarkdownPages::readPdfLater(
      *path, &model(), true,
      [self, id = image.id, sheet = model().sheetsShown(), path = *path](
          std::optional<MarkdownPages::PdfPreview> preview, bool late) {
        // An answer is dropped if the model is gone or another sheet has been shown since the
        // reading began.
        if (!self || self->sheetsShown() != sheet || !self->viewerFactory_) return;
        // The index is looked up again from the id, as cards may have been added or removed during
        // the reading; a deleted card opens nothing.
        auto item = self->itemFor(id);
        if (!item || !item->isImage()) return;
        // A late answer ends with a hint. An answer in time but without a preview still goes on,
        // and showPDF falls back to the file's name.
        if (late) {
          if (self->hooks().onHint)
            self->hooks().onHint("“" + fs::path(path).filename().string() + "” couldn't be read");
          return;
        }
        self->showPDF(item->index, path, std::move(preview));
      });
}

void CanvasViewers::showPDF(size_t index, const std::string& path,
                            std::optional<MarkdownPages::PdfPreview> preview) {
  const SheetImage image = images_[index];
  if (overlayOpen_) closeOverlays();  // one opened meanwhile
  std::string fileName = fs::path(path).filename().string();
  // "growth.pdf" is titled "growth" unless the PDF carries a title of its own. The full file name
  // goes onto the cards stuck from it.
  std::string title = fs::path(path).stem().string();
  if (preview && !preview->title.empty()) title = preview->title;
  QRectF frame = besideFrame(index, 0.48, 760);
  // A card taken from page 12 opens the PDF at page 12 again; without a saved page it starts at 1.
  int64_t page = image.card && image.card->page ? *image.card->page : 1;
  // The file already read for the preview is handed over to the reader, or null if there was no
  // preview.
  auto opened = viewerFactory_->pdfReader(*image.file, path, title, page, frame,
                                          preview ? std::move(preview->file) : nullptr);
  if (!opened) return;
  // The callbacks reach the model through a QPointer, so a call after the model is destroyed does
  // nothing. Title and file name are copied into them because the locals are gone by then.
  QPointer<CanvasModel> self(&model());
  opened->onStickPicture = [self, title, fileName](const QByteArray& data, int64_t n,
                                                   std::optional<QRectF> region) {
    if (self) self->stickPDFPicture(data, n, region, title, fileName);
  };
  opened->onStickWords = [self, title, fileName](const std::string& words, int64_t n) {
    if (self) self->stickPDFWords(words, n, title, fileName);
  };
  opened->onShowTaken = [self](const Uuid& thing) {
    if (self) self->showTaken(thing);
  };
  opened->onClose = [self] {
    if (self) self->closeReader();
  };
  // Zooming with Ctrl held is no wish to see the cheat sheet.
  opened->onScrollZoom = [self] {
    if (self) self->cancelCommandHold();
  };
  // The reader is stored before markTaken, which does nothing while reader_ is empty.
  reader_ = std::move(opened);
  markTaken();
  viewerOpened(image.id, frame);
  model().sound("peel");
  reader_->focus();
  if (hooks_.onHint)
    hooks_.onHint(
        "Stick Page, Snip a part or pick out words and Stick Words · ← → pages · drag its bar to move it · "
        "Esc puts "
        "it away");
}

void CanvasViewers::stickPDFPicture(const QByteArray& data, int64_t page, std::optional<QRectF> region,
                                    const std::string& title, const std::string& fileName) {
  Card card;
  card.kind = Card::Kind::image;
  card.size = Card::Size::card;
  // With the title "Growth", a snipped part of page 4 becomes "From page 4 · Growth" and the whole
  // page "Page 4 · Growth".
  card.title = (region ? "From page " : "Page ") + std::to_string(page) + " · " + title;
  card.site = fileName;
  card.page = page;
  // The region keeps the reader's numbers unconverted and is left unset for a whole page.
  if (region) card.region = sheets::Rect{region->x(), region->y(), region->width(), region->height()};
  stickBesidePDF(std::move(card), data);
}

void CanvasViewers::stickPDFWords(const std::string& words, int64_t page, const std::string& title,
                                  const std::string& fileName) {
  Card card;
  card.kind = Card::Kind::quote;
  card.size = Card::Size::card;
  // With the title "Growth", words from page 4 become "Growth, p. 4".
  card.title = title + ", p. " + std::to_string(page);
  card.site = fileName;
  card.summary = words;
  card.page = page;
  stickBesidePDF(std::move(card), std::nullopt);
}

// The last step for both pictures and words. It needs the reader still open, because the new card
// is tied to the reader's file.
void CanvasViewers::stickBesidePDF(Card card, const std::optional<QByteArray>& picture) {
  if (!reader_) return;
  if (picture) {
    Uuid id = Uuid::random();
    // If the picture can't be saved, the card is still stuck but has no picture id.
    if (sheets::Pictures::savePicture(*picture, id)) card.picture = id;
  }
  bool quote = card.kind == Card::Kind::quote;
  int64_t page = card.page.value_or(1);
  // The card has no link; its file and page are what bring the reader back to the right place.
  addCards({{card, std::nullopt, reader_->file}}, model().spotBeside(laidSize(card)));
  // Runs after addCards so the card just stuck is among those the reader marks.
  markTaken();
  ++stuckFromOverlay_;
  model().sound("thunk");
  if (hooks_.onHint)
    hooks_.onHint(std::string(quote ? "Quote stuck beside the PDF" : "Stuck beside the PDF") +
                  " · double-click it to come back to page " + std::to_string(page));
}

void CanvasViewers::showTaken(const Uuid& thing) {
  showThing(thing);
  if (hooks_.onHint)
    hooks_.onHint("Here it is on the sheet · the reader marks everything taken from this PDF");
}

// The reader's own way out, used by its onClose. overlayClosed then resets the state and tells the
// hook, as it does after closeOverlays.
void CanvasViewers::closeReader() {
  if (reader_) reader_.reset();
  overlayClosed();
}

// Sends the whole sheet with the reader's file to the service and passes the answer to the reader.
// If either step fails, the reader keeps the marks it had.
void CanvasViewers::markTaken() {
  if (!reader_) return;
  std::string json = sheetJson(images_);
  if (json.empty()) return;
  auto taken = service::taken_from_pdf(json, reader_->file);
  if (!taken) return;
  reader_->showTaken(*taken);
}

// --- the video player -----------------------------------------------------------------------------

void CanvasViewers::playVideo(const std::string& videoID, const Uuid& picture, std::optional<int64_t> start) {
  if (!viewerFactory_) return;
  closeOverlays();
  // Stays the title when the picture is not on the sheet or has no card.
  std::string title = "Video";
  for (const SheetImage& image : images_)
    if (image.id == picture) {
      if (image.card) title = image.card->title;
      break;
    }
  // The frame is empty for now; layoutPlayer sets the real one from the card's place.
  auto opened = viewerFactory_->player(picture, videoID, title, start, QRectF());
  if (!opened) return;
  QPointer<CanvasModel> self(&model());
  opened->onClose = [self] {
    if (self) self->closeOverlays();
  };
  // The strip's three callbacks drive an ordinary card move: grab starts the gesture, drag updates
  // it, letting go ends it.
  opened->onGrab = [self](QPointF at) {
    if (self) self->grabPlayer(at);
  };
  opened->onDrag = [self](QPointF at) {
    if (self) self->dragPlayer(at);
  };
  opened->onLetGo = [self] {
    if (self) self->letGoPlayer();
  };
  opened->onStickMoment = [self, videoID, picture](int64_t second) {
    if (self) self->stickMoment(second, videoID, picture);
  };
  // Stored before layoutPlayer, which works on player_ and returns at once while it is empty.
  player_ = std::move(opened);
  // Set here and not through viewerOpened, because overlayFrame_ stays unset for a player that
  // moves with its card.
  overlayOpen_ = true;
  layoutPlayer();
  overlaySource_ = picture;
  stuckFromOverlay_ = 0;
  if (hooks_.onOverlayOpened) hooks_.onOverlayOpened();
  if (hooks_.onHint)
    hooks_.onHint(
        "Playing on the sheet · Stick Moment keeps this moment · drag its strip to move the card · Esc or ✕ "
        "stops it");
}

void CanvasViewers::stickMoment(int64_t second, const std::string& videoID, const Uuid& picture) {
  auto found =
      std::find_if(images_.begin(), images_.end(), [&](const SheetImage& i) { return i.id == picture; });
  // The video's card may have been deleted while it plays; then there is nothing to copy and no
  // moment is stuck.
  if (found == images_.end() || !found->card) return;
  std::string base = found->card->title;
  // A link with a start time marks a moment card. "1:05 · Talk" is cut to "Talk", so the new clock
  // time replaces the old one instead of being put before it.
  if (readAddress(found->link) && service::start_seconds(*found->link)) {
    // A moment card already: its own clock time goes, the rest of the title stays.
    const std::string dot = " · ";
    auto at = base.find(dot);
    // Counted in bytes, as find() does: the middle dot takes two in UTF-8, so the separator is 4
    // long.
    base = at == std::string::npos ? std::string() : base.substr(at + dot.size());
  }
  Card card = *found->card;
  std::string clock = service::clock_time(second);
  card.title = clock + " · " + base;
  card.size = Card::Size::chip;
  // The copy may come from a card still loading, and no fetch is started for it here, so the mark
  // has to go.
  card.loading.reset();
  // The second goes into the link, which is what makes the new card play from that moment.
  addCards({{card, service::moment_link(videoID, second), std::nullopt}}, model().spotBeside(laidSize(card)));
  ++stuckFromOverlay_;
  model().sound("thunk");
  if (hooks_.onHint) hooks_.onHint("Moment stuck · double-click it to play from " + clock);
}

// Turns a grab on the player's strip into a move of its card, so the card and all that is picked
// with it go along.
void CanvasViewers::grabPlayer(QPointF at) {
  if (!player_) return;
  auto item = itemFor(player_->card);
  if (!item || !item->isImage()) return;
  // Moving belongs to the lasso; with another tool or none in hand, the hook is asked to switch.
  if (pen_.tool != sheets::DrawingTool::lasso && hooks_.onWantsTweezers) hooks_.onWantsTweezers();
  endTyping();
  if (hooks_.onWantsKeyboard) hooks_.onWantsKeyboard();
  // A card already picked keeps the whole selection, which then moves together. Otherwise the old
  // selection is put down and the card is picked along with its groups.
  if (!selectedImages_.count(item->index)) {
    auto [strokes, images] = model().withGroups({{}, {item->index}});
    putDown();
    setSelection(std::move(strokes), std::move(images));
  }
  // The starting point is kept in sheet coordinates, so the distance moved doesn't depend on the
  // zoom.
  startGesture(MoveGesture{model().sheetPoint(at), {}, std::nullopt, {}});
  model().playSound("tick", 0.4);
}

void CanvasViewers::dragPlayer(QPointF at) {
  // The distance is measured from the start of the grab and not from the last event, so nothing
  // adds up over a long drag. Without a move underway the drag does nothing.
  if (auto* move = gestureAs<MoveGesture>()) move->follow(model(), model().sheetPoint(at) - move->start);
}

void CanvasViewers::letGoPlayer() {
  // The move may have ended some other way before the strip is let go, so it is ended just if it
  // still runs.
  if (gestureIs<MoveGesture>()) model().endMove();
}

// --- live pages and the web peek ------------------------------------------------------------------

namespace {

// A viewer's Open in Browser: web addresses and safe files only, and the panel tucks away.
std::function<void(const std::string&)> openingOutside(QPointer<CanvasModel> self) {
  return [self](const std::string& at) {
    // The panel tucks away just when openURL has accepted the address; a refused one leaves
    // everything in place.
    if (self && self->openURL(QUrl(QString::fromStdString(at)))) self->afterOpenedOutside();
  };
}

}  // namespace

// Brings the keyboard to the page lying over a card. The card is picked first because
// layoutLivePages makes a page active by its being picked.
void CanvasViewers::openLivePage(size_t index) {
  if (index >= images_.size()) return;
  if (!selectedImages_.count(index)) {
    putDown();
    setSelection({}, {index});
  }
  // This may also create the page, so the search has to come after it. If none could be made, the
  // loop finds nothing and the focus stays where it was.
  layoutLivePages();
  for (auto& page : livePages_)
    if (page->card == images_[index].id) {
      if (hooks_.onOverlayOpened) hooks_.onOverlayOpened();
      page->focus();
      break;
    }
  if (hooks_.onHint)
    hooks_.onHint(
        "The page, live · use it as in a browser, and drag words, links and pictures onto the sheet · ↺ by "
        "its name "
        "goes back to the card's page");
}

// The new page belongs to livePages_. The pointer handed back is on loan and ends when
// layoutLivePages drops the page.
viewers::LivePage* CanvasViewers::makeLivePage(const Uuid& picture, const std::string& address,
                                               const std::optional<QImage>& still) {
  if (!viewerFactory_) return nullptr;
  auto page = viewerFactory_->livePage(picture, address, still);
  if (!page) return nullptr;
  QPointer<CanvasModel> self(&model());
  page->onStickWords = [self, picture](const std::string& words, const std::string& at,
                                       const std::optional<std::string>& title) {
    if (!self) return;
    // Several live pages can be up at once, so the page names its own card as the source before
    // sticking, and the count starts afresh for it.
    self->overlaySource_ = picture;
    self->stuckFromOverlay_ = 0;
    self->stickPageWords(words, at, title);
  };
  page->onAddPage = [self, picture](const std::string& at, const std::optional<std::string>& title) {
    if (!self) return;
    self->overlaySource_ = picture;
    self->addPageBeside(at, title);
  };
  page->onReset = [self, picture] {
    if (self) self->resetLivePage(picture);
  };
  page->onOpenInBrowser = openingOutside(self);
  livePages_.push_back(std::move(page));
  return livePages_.back().get();
}

// An address passed in wins, as when the Zotero peek asks for a page; otherwise the card's own
// link is used. With neither, the viewer already open stays open.
void CanvasViewers::openWebPeek(size_t index, const std::optional<std::string>& address) {
  if (index >= images_.size() || !viewerFactory_) return;
  const SheetImage image = images_[index];
  std::optional<std::string> at = address;
  if (!at)
    if (auto url = readAddress(image.link)) at = absolute(*url);
  if (!at) return;
  closeOverlays();
  QRectF frame = besideFrame(index, 0.5, 900);
  std::optional<std::string> words;
  // A quote's words go along to the peek, so it knows which passage the card came from.
  if (image.card && image.card->kind == Card::Kind::quote) words = image.card->summary;
  std::string title;
  // The title is taken from the card, then the picture, then the address's host, and at last from
  // the whole address if it has no host.
  if (image.card) {
    title = image.card->title;
  } else if (image.title) {
    title = *image.title;
  } else {
    QUrl url(QString::fromStdString(*at));
    title = url.host().isEmpty() ? *at : url.host().toStdString();
  }
  auto opened = viewerFactory_->webPeek(*at, title, words, frame);
  if (!opened) return;
  QPointer<CanvasModel> self(&model());
  opened->onClose = [self] {
    if (self) self->closeOverlays();
  };
  opened->onStickWords = [self](const std::string& w, const std::string& a,
                                const std::optional<std::string>& t) {
    if (self) self->stickPageWords(w, a, t);
  };
  opened->onAddPage = [self](const std::string& a, const std::optional<std::string>& t) {
    if (self) self->addPageBeside(a, t);
  };
  opened->onOpenInBrowser = openingOutside(self);
  peek_ = std::move(opened);
  viewerOpened(image.id, frame);
  peek_->focus();
  if (hooks_.onHint)
    hooks_.onHint(
        "Peeking · pick out words and Stick Words · ⌘Return opens it in your browser · Esc puts it away");
}

void CanvasViewers::stickPageWords(const std::string& words, const std::string& address,
                                   const std::optional<std::string>& title) {
  if (words.empty()) {
    if (hooks_.onHint) hooks_.onHint("Pick out some words on the page first, then Stick Words");
    return;
  }
  // Starts from the placeholder card for the address and makes a quote of it; fetchPreviews at the
  // end then asks for what is still missing.
  Card card = cards::loading(address);
  card.kind = Card::Kind::quote;
  card.size = Card::Size::card;
  card.summary = words;
  // A missing or empty title leaves the one the placeholder came with.
  if (title && !title->empty()) card.title = *title;
  addCards({{card, address, std::nullopt}}, model().spotBeside(laidSize(card)));
  ++stuckFromOverlay_;
  model().sound("thunk");
  if (hooks_.onHint)
    hooks_.onHint("Quote stuck beside the page · double-click it to come back to these words");
  fetchPreviews();
}

void CanvasViewers::addPageBeside(const std::string& address, const std::optional<std::string>& title) {
  Card card;
  // Notes and web pages come the same way but get their cards differently. A note's card has to
  // come from the noteCard hook, and without one nothing is added; a page gets a placeholder at
  // once and its preview later.
  if (service::parse_open_url(address)) {
    std::optional<Card> note = hooks_.noteCard ? hooks_.noteCard(address) : std::nullopt;
    if (!note) return;
    card = *note;
  } else {
    card = cards::loading(address);
    if (title && !title->empty()) card.title = *title;
  }
  // The result matters here: if nothing was added, images_.back() below would be some other card.
  if (!addCards({{card, address, std::nullopt}}, model().spotBeside(laidSize(card)))) return;
  ++stuckFromOverlay_;
  model().sound("thunk");
  if (hooks_.onHint)
    hooks_.onHint(card.kind == Card::Kind::obsidian
                      ? "Note added beside the card · double-click it to read it"
                      : "Page added beside the card · fetching its preview…");
  // Relies on addCards having put the new card at the end of images_.
  if (hooks_.onNewSources) hooks_.onNewSources({images_.back()});
  fetchPreviews();
}

void CanvasViewers::resetLivePage(const Uuid& picture) {
  auto item = itemFor(picture);
  if (item && item->isImage()) model().shootPages({item->index}, true);
}

// Takes in a page shot that was made aside. By now the sheet or the card may be gone, so the
// folder and the id are both checked before anything is written.
void CanvasViewers::pageShotArrived(const std::optional<QByteArray>& data, const std::string& folder,
                                    const Uuid& id, bool force) {
  if (!data) return;
  // Another sheet opened meanwhile: the shot belongs to a card that is no longer here.
  if (sheets::Pictures::workingFolder() != folder) return;
  auto item = itemFor(id);
  if (!item || !item->isImage()) return;
  const SheetImage& image = images_[item->index];
  // A shot the card already has is kept unless force is set, so a plain shot doesn't replace it.
  if (force || !image.card || !image.card->shot) keepPageShot(*data, id);
}

// Each shot gets a fresh id and is saved before the card names it, so a failed save leaves the
// card with its old shot.
void CanvasViewers::keepPageShot(const QByteArray& data, const Uuid& picture) {
  Uuid fresh = Uuid::random();
  if (!sheets::Pictures::savePicture(data, fresh)) return;
  auto item = itemFor(picture);
  if (!item || !item->isImage()) return;
  writeCard(picture, [&](SheetImage& image) {
    if (image.card) image.card->shot = fresh;
  });
}

// For a quote from a web page, builds a link that leads the browser to the quoted words. Other
// cards, and quotes without words, get their plain link.
std::optional<QUrl> CanvasViewers::linkToOpen(const SheetImage& image) const {
  auto url = readAddress(image.link);
  if (!url) return std::nullopt;
  if (image.card && image.card->kind == Card::Kind::quote && image.card->summary &&
      !image.card->summary->empty() && service::is_web_link(*image.link)) {
    QUrl found(QString::fromStdString(service::text_fragment_link(*image.link, *image.card->summary)),
               QUrl::StrictMode);
    // If the longer link doesn't parse, the plain one is returned below, so the card still opens.
    if (found.isValid() && !found.scheme().isEmpty()) return found;
  }
  return url;
}

// --- laid over their cards ------------------------------------------------------------------------

namespace {

// Where a card lies in the view: its frame, moved along while it is picked and being moved.
QRectF onScreen(const CanvasModel& model, size_t index, const QRectF& rect) {
  QRectF r = rect;
  // The move is in sheet units and has to be added before the zoom is applied.
  if (model.selectedImages().count(index)) r.translate(model.moveOffset());
  // At zoom 2 and offset (10, 20), a card at (100, 50) sized 200 by 80 lies at (210, 120) sized
  // 400 by 160.
  return {r.topLeft() * model.zoom() + model.offset(), r.size() * model.zoom()};
}

QRectF frameOf(const SheetImage& image) {
  return {image.frame.x, image.frame.y, image.frame.w, image.frame.h};
}

}  // namespace

// Brings the live pages in line with the cards in three steps: pages whose card is gone or no
// longer page-sized are dropped, missing ones near the view are made, and each one is placed and
// switched on or off. It can be run again at any time, as pages already there are kept.
void CanvasViewers::layoutLivePages() {
  if (scale_ <= 0) return;  // in no window
  std::set<Uuid> wanted;
  for (const SheetImage& image : images_)
    if (image.card && image.card->size == Card::Size::page) wanted.insert(image.id);
  // The pages are shut down while they are still in the list and erased in one pass after that,
  // because erasing inside this loop would invalidate its iterator.
  for (auto& page : livePages_)
    if (!wanted.count(page->card)) page->shutDown();
  std::erase_if(livePages_, [&](const auto& page) { return !wanted.count(page->card); });
  if (wanted.empty()) return;
  double w = bounds_.width(), h = bounds_.height();
  // The view plus half its size on each side: at 1000 by 800 it spans -500 to 1500 across and -400
  // to 1200 up. It decides just whether a page is made; one already made isn't dropped for leaving
  // it.
  QRectF near(-w / 2, -h / 2, 2 * w, 2 * h);
  // No tool or the lasso counts as pointing. With another tool the pages are hidden further down,
  // so strokes reach the canvas.
  bool pointing = !pen_.tool || *pen_.tool == sheets::DrawingTool::lasso;
  for (size_t i = 0; i < images_.size(); ++i) {
    const SheetImage& image = images_[i];
    if (!image.card || image.card->size != Card::Size::page) continue;
    QRectF shown = onScreen(model(), i, frameOf(image));
    viewers::LivePage* page = nullptr;
    for (auto& p : livePages_)
      if (p->card == image.id) page = p.get();
    if (!page) {
      auto url = readAddress(image.link);
      // A page far outside the view waits for a later layout, and a link that is no web address
      // gets no page.
      if (!shown.intersects(near) || !url || !service::is_web_link(absolute(*url))) continue;
      std::optional<QImage> still;
      // The last shot of the page goes along as a still picture, if the card has one.
      if (image.card->shot) still = sheets::Pictures::picture(*image.card->shot);
      page = makeLivePage(image.id, absolute(*url), still);
      if (!page) continue;
    }
    page->setFrame(widgetPixels(shown));
    if (auto picture = cards::CardArt::pictureFrame(*image.card, frameOf(image))) {
      // What the picture leaves of the card's height is the bar. With a card 300 high, a picture
      // of 260 and zoom 1.5, that is 450 - 390 = 60.
      page->barHeight = std::round(shown.height() - picture->height() * zoom_);
      page->relayout();
    }
    page->drawing = !pointing;
    page->setHidden(page->drawing);
    // A page is active while its card is picked with a pointing tool and no move is underway.
    bool active = selectedImages_.count(i) && pointing && !gestureIs<MoveGesture>();
    // Acts on a change only, since this method runs at every layout and the media shouldn't be
    // switched again each time.
    if (active != page->active) {
      page->active = active;
      page->setMediaActive(active);
      page->relayout();
    }
  }
}

void CanvasViewers::layoutPlayer() {
  if (!player_) return;
  auto found = std::find_if(images_.begin(), images_.end(),
                            [&](const SheetImage& i) { return i.id == player_->card; });
  // Without its card the player has no place. closeOverlays resets player_, so the method has to
  // return right here.
  if (found == images_.end() || !found->card) return closeOverlays();
  size_t index = static_cast<size_t>(found - images_.begin());
  QRectF rect = frameOf(*found);
  if (selectedImages_.count(index)) rect.translate(model().moveOffset());
  // The card's frame has been moved already, so the picture's frame comes out moved as well.
  if (auto picture = cards::CardArt::pictureFrame(*found->card, rect)) rect = *picture;
  QRectF shown(rect.topLeft() * zoom_ + offset_, rect.size() * zoom_);
  // A small card still gets a player 400 wide, grown about its centre: 200 by 112 becomes 400 by
  // 224. The test for zero keeps the division defined.
  if (shown.width() > 0 && shown.width() < 400) {
    double k = 400 / shown.width();
    QPointF c = shown.center();
    shown = QRectF(c.x() - shown.width() * k / 2, c.y() - shown.height() * k / 2, 400, shown.height() * k);
  }
  // y up: the bar on top grows the height from the same origin.
  shown.setHeight(shown.height() + 22);
  player_->setFrame(widgetPixels(shown));
}

// --- the note and page reader ---------------------------------------------------------------------

void CanvasViewers::openNotePreview(size_t index) {
  if (index >= images_.size() || !viewerFactory_) return;
  const SheetImage image = images_[index];
  if (!readAddress(image.link)) return;
  closeOverlays();
  std::optional<std::string> words;
  std::optional<Card> saved;
  // A quote brings its words and a note card brings itself; other pictures bring neither.
  if (image.card && image.card->kind == Card::Kind::quote) words = image.card->summary;
  if (image.card && image.card->kind == Card::Kind::obsidian) saved = image.card;
  auto note = service::parse_open_url(*image.link);
  if (!note) return;
  std::string path = note->path;
  // The link may name the note without its extension: "Ideas/Plan" becomes "Ideas/Plan.md", while
  // "Plan.MD" stays as it is.
  if (!endsWithMd(path)) path += ".md";
  QRectF frame = besideFrame(index, 0.46, 720);
  auto opened =
      viewerFactory_->notePreview(note->vault, path, std::nullopt, std::nullopt, frame, saved, words);
  if (!opened) return;
  QPointer<CanvasModel> self(&model());
  // The id and address are copied for onSaved, which runs long after the local image is gone.
  Uuid id = image.id;
  std::string address = *image.link;
  opened->onClose = [self] {
    if (self) self->closeOverlays();
  };
  opened->onStickWords = [self](const std::string& w, const std::string& title, const std::string& at) {
    if (self) self->stickNoteWords(w, title, at);
  };
  opened->onAddNote = [self](const std::string& at) {
    if (self) self->addPageBeside(at, std::nullopt);
  };
  // A saved change goes back to the card by rereading the note through the hook; the saved text
  // itself isn't used.
  opened->onSaved = [self, id, address](const std::string&) {
    if (self) self->refreshNoteCard(id, address);
  };
  notePreview_ = std::move(opened);
  viewerOpened(id, frame);
  model().sound("peel");
  notePreview_->focus();
  if (hooks_.onHint)
    hooks_.onHint(
        "Reading the note · [[links]] open here · ⌘E to change it · pick out words and Stick Words · ⌘Return "
        "opens "
        "it in Obsidian · Esc puts it away");
}

// Uses the same reader as notes but gives it the file's full path and title. It has no callbacks
// for sticking words or adding notes, so closing and saving are all that reach the canvas.
void CanvasViewers::openMarkdownPage(size_t index) {
  if (index >= images_.size() || !images_[index].file || !viewerFactory_) return;
  const SheetImage image = images_[index];
  auto path = pathOfFile(*image.file);
  if (!path) return;
  closeOverlays();
  std::string title = image.card ? image.card->title : image.title.value_or("Page");
  QRectF frame = besideFrame(index, 0.46, 720);
  auto opened = viewerFactory_->notePreview("", fs::path(*path).filename().string(), *path, title, frame,
                                            std::nullopt, std::nullopt);
  if (!opened) return;
  QPointer<CanvasModel> self(&model());
  Uuid id = image.id;
  opened->onClose = [self] {
    if (self) self->closeOverlays();
  };
  // The saved text comes with the call, so the card is rebuilt from it without reading the file
  // again.
  opened->onSaved = [self, id](const std::string& text) {
    if (self) self->refreshPageCard(text, id);
  };
  notePreview_ = std::move(opened);
  viewerOpened(id, frame);
  model().sound("peel");
  notePreview_->focus();
  if (hooks_.onHint)
    hooks_.onHint(
        "Reading the page · ⌘E to change it · ⌘Return opens it in your Markdown app · Esc puts it away");
}

void CanvasViewers::stickNoteWords(const std::string& words, const std::string& noteTitle,
                                   const std::string& noteAddress) {
  if (words.empty()) {
    if (hooks_.onHint) hooks_.onHint("Pick out some words in the note first, then Stick Words");
    return;
  }
  Card card;
  card.kind = Card::Kind::quote;
  card.size = Card::Size::card;
  card.title = noteTitle;
  auto note = service::parse_open_url(noteAddress);
  // The vault's name stands as the site; an address that doesn't parse falls back to the program's
  // name.
  card.site = note ? note->vault : "Obsidian";
  card.summary = words;
  // The note's address becomes the card's link, which is how a double-click can find the note
  // again.
  addCards({{card, noteAddress, std::nullopt}}, model().spotBeside(laidSize(card)));
  ++stuckFromOverlay_;
  model().sound("thunk");
  if (hooks_.onHint)
    hooks_.onHint("Quote stuck beside the note · double-click it to come back to these words");
}

void CanvasViewers::refreshNoteCard(const Uuid& picture, const std::string& address) {
  auto item = itemFor(picture);
  if (!item || !item->isImage()) return;
  const SheetImage& image = images_[item->index];
  // The card may have been changed while the note was open; one that is no longer a note card is
  // left alone.
  if (!image.card || image.card->kind != Card::Kind::obsidian) return;
  std::optional<Card> fresh = hooks_.noteCard ? hooks_.noteCard(address) : std::nullopt;
  if (!fresh) return;
  // The size belongs to the sheet and not to the note, so it is carried over before the rest of
  // the card is replaced.
  fresh->size = image.card->size;
  writeCard(picture, [&](SheetImage& changed) {
    changed.card = *fresh;
    changed.title = fresh->title;
  });
}

void CanvasViewers::refreshPageCard(const std::string& text, const Uuid& picture) {
  // Changes just the texts of the card and leaves its size, pictures and links. The picture's own
  // title and words are kept in step with the card's.
  writeCard(picture, [&](SheetImage& image) {
    if (!image.card) return;
    auto page = LinkCards::pageCard(text);
    if (!page) return;
    image.card->title = page->card.title;
    image.card->summary = page->card.summary;
    image.card->detail = page->card.detail;
    image.title = page->card.title;
    image.words = page->words;
  });
}

// --- news from the sources ------------------------------------------------------------------------

void CanvasViewers::refreshZoteroCard(const Uuid& picture, const service::ZoteroItem& item) {
  auto found =
      std::find_if(images_.begin(), images_.end(), [&](const SheetImage& i) { return i.id == picture; });
  if (found == images_.end() || !found->card) return;
  auto fresh = itemCard(item);
  if (!fresh) return;
  // Size, picture and icon are taken from the card on the sheet, so that they are kept and the
  // comparison below sees just differences in the details.
  fresh->size = found->card->size;
  fresh->picture = found->card->picture;
  fresh->icon = found->card->icon;
  // An equal card isn't written, so opening the peek on an item without news leaves the sheet
  // unchanged.
  if (*fresh == *found->card) return;
  writeCard(picture, [&](SheetImage& image) {
    image.card = *fresh;
    image.title = fresh->title;
  });
}

// Applies the findings one after another and tells whether the sheet changed. Each card is looked
// up by its id when its turn comes, because it may have been deleted since the check began;
// findings without their card are skipped.
bool CanvasViewers::applyFindings(const std::vector<cards::SourceCheck::Finding>& findings) {
  namespace check = cards::SourceCheck;
  bool changed = false;
  // The pointer leads into images_, so it must not be used after a write that may replace the
  // entries.
  auto cardOf = [this](const Uuid& id) -> const Card* {
    for (const SheetImage& image : images_)
      if (image.id == id) return image.card ? &*image.card : nullptr;
    return nullptr;
  };
  auto imageOf = [this](const Uuid& id) -> const SheetImage* {
    for (const SheetImage& image : images_)
      if (image.id == id) return &image;
    return nullptr;
  };
  for (const check::Finding& finding : findings) {
    if (auto* missing = std::get_if<check::Missing>(&finding.news)) {
      const Card* card = cardOf(missing->id);
      // The same text again is no news, so repeated checks don't add a step each time.
      if (!card || card->missing == missing->text) continue;
      writeCard(missing->id, [&](SheetImage& image) { image.card->missing = missing->text; });
      changed = true;
    } else if (auto* moved = std::get_if<check::Moved>(&finding.news)) {
      const SheetImage* image = imageOf(moved->id);
      if (!image) continue;
      // Read before the link is changed below, as the old name can't be had from the new link.
      std::optional<std::string> oldName = noteName(image->link);
      // A title sent with the finding wins over the name in the new link.
      std::optional<std::string> title = moved->title ? moved->title : noteName(moved->link);
      Uuid id = moved->id;
      backgroundChange([&] {
        changeImages([&](auto& all) {
          model().changeCard(all, id, [&](SheetImage& changing) {
            changing.link = moved->link;
            if (!changing.card) return;
            changing.card->missing.reset();
            // The title follows just if it was still the note's name. When "Plan.md" becomes
            // "Roadmap.md", a card titled "Plan" turns into "Roadmap", but one titled "My plan"
            // keeps its title.
            if (title && oldName && *oldName == changing.card->title) {
              changing.card->title = *title;
              changing.title = *title;
            }
          });
        });
      });
      changed = true;
    } else if (auto* zotero = std::get_if<check::Zotero>(&finding.news)) {
      const Card* card = cardOf(zotero->id);
      if (!card) continue;
      // A quote holds words the user picked, so it isn't replaced by the item's details; it just
      // loses its missing mark now that the item was found.
      if (card->kind != Card::Kind::quote) {
        // A copy, because refreshZoteroCard may rewrite what card points to. It reports nothing
        // itself, so before and after are compared to learn whether it changed something.
        Card before = *card;
        refreshZoteroCard(zotero->id, zotero->item);
        const Card* after = cardOf(zotero->id);
        changed = changed || !after || *after != before;
      } else if (card->missing) {
        writeCard(zotero->id, [](SheetImage& image) { image.card->missing.reset(); });
        changed = true;
      }
    } else if (auto* highlight = std::get_if<check::Highlight>(&finding.news)) {
      Uuid id = highlight->id;
      backgroundChange([&] {
        changeImages([&](auto& all) {
          model().changeCard(all, id, [&](SheetImage& image) {
            if (!image.card) return;
            image.card->summary = highlight->words;
            image.card->note = highlight->note;
            // Just the mark about Readwise is lifted; a missing mark with another text stays.
            if (image.card->missing == "Deleted in Readwise") image.card->missing.reset();
          });
        });
      });
      changed = true;
    } else if (auto* sheet = std::get_if<check::Sheet>(&finding.news)) {
      const Card* card = cardOf(sheet->id);
      if (!card) continue;
      const auto& ref = sheet->ref;
      int64_t created = ref.created.time_since_epoch().count();
      // The offset is the one in force when the sheet was created, not today's. A sheet made in
      // summer time therefore keeps the same title when checked in winter.
      int32_t zone = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromSecsSinceEpoch(created));
      // Compares the texts the card would show. A new picture alone doesn't count as a change.
      bool same = card->title == service::sheet_title(ref.name, static_cast<double>(created), zone) &&
                  card->detail == cards::SheetCards::editedText(ref.modified) &&
                  card->site == ref.workspaceName && !card->missing;
      if (same) continue;
      Card fresh = cards::SheetCards::card(ref);
      writeCard(sheet->id, [&](SheetImage& image) {
        image.card->title = fresh.title;
        image.card->site = fresh.site;
        image.card->detail = fresh.detail;
        // A sheet without a picture now leaves the card the one it had.
        if (fresh.picture) image.card->picture = fresh.picture;
        image.card->missing.reset();
        image.title = fresh.title;
      });
      changed = true;
    } else if (auto* refetch = std::get_if<check::Refetch>(&finding.news)) {
      // Asks for the picture and not its card, as one without a card can be fetched again too.
      if (!imageOf(refetch->id)) continue;
      writeCard(refetch->id, [](SheetImage& image) {
        // The old file is let go and the card marked as loading before fetchPreviews runs, so the
        // fetch finds it waiting.
        image.file.reset();
        if (!image.card) return;
        image.card->missing.reset();
        image.card->loading = true;
      });
      fetchPreviews();
      changed = true;
    }
  }
  if (changed) setDirty(true);
  return changed;
}

// --- the Zotero peek ------------------------------------------------------------------------------

bool CanvasViewers::hasZoteroDetails(size_t index) const {
  if (index >= images_.size() || !images_[index].card) return false;
  // Either one will do: a key into Zotero or a saved citation record.
  return images_[index].card->zotero || images_[index].card->record;
}

void CanvasViewers::openZoteroPeek(size_t index, bool refresh) {
  if (index >= images_.size() || !images_[index].card || !viewerFactory_) return;
  const SheetImage image = images_[index];
  closeOverlays();
  bool hasPDF = false;
  // Judged by the extension in any case, so "Paper.PDF" counts. A file whose path can't be found
  // counts as no PDF.
  if (image.file)
    if (auto path = pathOfFile(*image.file))
      hasPDF = core::web::ascii_lower(fs::path(*path).extension().string()) == ".pdf";
  QRectF frame = besideFrame(index, 0.44, 640);
  auto opened = viewerFactory_->zoteroPeek(*image.card, hasPDF, refresh, frame);
  if (!opened) return;
  QPointer<CanvasModel> self(&model());
  Uuid id = image.id;
  // The index may be out of date when a callback runs, so each looks it up again. A result also
  // proves the model is still there, which is why the callbacks below use self without another
  // test.
  auto find = [self, id]() -> std::optional<size_t> {
    if (!self) return std::nullopt;
    auto item = self->itemFor(id);
    if (!item || !item->isImage()) return std::nullopt;
    return item->index;
  };
  opened->onClose = [self] {
    if (self) self->closeOverlays();
  };
  opened->onReadPDF = [self, find] {
    if (auto i = find()) self->openPDF(*i);
  };
  opened->onOpenPage = [self, find](const std::string& address) {
    if (auto i = find()) self->openWebPeek(*i, address);
  };
  opened->onCopyBibTeX = [self, find] {
    if (auto i = find()) self->copyBibTeX({*i});
  };
  opened->onSay = [self](const std::string& text) {
    if (self && self->hooks().onHint) self->hooks().onHint(text);
  };
  opened->onOpenSheet = [self](const std::string& address) {
    if (!self) return;
    // The peek is put away before the hook runs, as its card belongs to the sheet being left.
    self->closeOverlays();
    if (self->hooks().onOpenSheet) self->hooks().onOpenSheet(address);
  };
  opened->onShowInZotero = [self](const std::string& key) {
    if (!self) return;
    self->closeOverlays();
    if (self->hooks().onShowInZotero) self->hooks().onShowInZotero(key);
  };
  opened->onStickWords = [self, id](const std::string& words) {
    if (self) self->stickZoteroWords(words, id);
  };
  // Newer details the peek has received go back to the card on the sheet.
  opened->onUpdated = [self, id](const service::ZoteroItem& item) {
    if (self) self->refreshZoteroCard(id, item);
  };
  zoteroPeek_ = std::move(opened);
  viewerOpened(id, frame);
  model().sound("peel");
  zoteroPeek_->focus();
  if (hooks_.onHint)
    hooks_.onHint(image.card->zotero
                      ? "Everything Zotero has for it · pick out words and Stick Words · ⌘Return shows it in "
                        "Zotero · Esc puts it away"
                      : "Everything its citation says · pick out words and Stick Words · Esc puts it away");
}

void CanvasViewers::stickZoteroWords(const std::string& words, const Uuid& picture) {
  if (words.empty()) {
    if (hooks_.onHint)
      hooks_.onHint("Pick out some words first (in the abstract or a note), then Stick Words");
    return;
  }
  auto found =
      std::find_if(images_.begin(), images_.end(), [&](const SheetImage& i) { return i.id == picture; });
  if (found == images_.end() || !found->card) return;
  // A reference into images_, so what is needed is copied out before addCards, which may move the
  // entries; the link is copied for the same reason.
  const Card& source = *found->card;
  Card card;
  card.kind = Card::Kind::quote;
  card.size = Card::Size::card;
  card.summary = words;
  card.title = source.title;
  card.site = source.site;
  card.byline = source.byline;
  card.detail = source.detail;
  // With the key and the record carried over, the quote can open the same peek as its source.
  card.zotero = source.zotero;
  card.record = source.record;
  std::optional<std::string> link = found->link;
  addCards({{card, link, std::nullopt}}, model().spotBeside(laidSize(card)));
  ++stuckFromOverlay_;
  model().sound("thunk");
  if (hooks_.onHint) hooks_.onHint("Quote stuck beside the card");
}

void CanvasViewers::copyBibTeX(const IndexSet& pictures) {
  // Counts the pictures asked for, including those that turn out to have no citation.
  model().sendEvent("copied", "{\"what\":\"bibtex\",\"count\":" + std::to_string(pictures.size()) + "}");
  std::vector<SheetImage> chosen;
  for (size_t i : pictures)
    if (i < images_.size()) chosen.push_back(images_[i]);
  // A first run with both options off just counts, so with nothing to cite the clipboard keeps
  // what it held.
  size_t found = bibEntries(chosen, false, false).size();
  if (found == 0) {
    if (hooks_.onHint) hooks_.onHint("Nothing to cite · links, PDFs, quotes and files have citations");
    return;
  }
  // Without the hook both options are off.
  auto [biblatex, abstracts] =
      hooks_.savedBibOptions ? hooks_.savedBibOptions() : std::pair<bool, bool>{false, false};
  std::string text;
  for (const std::string& entry : bibEntries(chosen, biblatex, abstracts)) {
    // A blank line stands between entries but not before the first; the text ends with a single
    // line break.
    if (!text.empty()) text += "\n\n";
    text += entry;
  }
  text += "\n";
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(text));
  model().sound("tick");
  if (hooks_.onHint)
    hooks_.onHint(found == 1 ? std::string("BibTeX copied")
                             : std::to_string(found) + " BibTeX entries copied");
}

// --- open-item titles -----------------------------------------------------------------------------

std::optional<std::string> CanvasViewers::openHereTitle(size_t index) const {
  const SheetImage& image = images_[index];
  const Card* card = image.card ? &*image.card : nullptr;
  if (card && card->kind == Card::Kind::sheet) return "Open Sheet";
  if (pointsToNote(image)) return "Preview";
  if (card && card->kind == Card::Kind::markdown && image.file) return "Read Here";
  // A web link comes before the file, so a card with both a web link and a PDF says "Peek" and not
  // "Read Here".
  if (auto url = readAddress(image.link); url && service::is_web_link(absolute(*url))) {
    // A page-sized card is tested before the video, so a video's card at that size opens as a
    // page.
    if (card && card->size == Card::Size::page) return "Open Page";
    if (!card) return "Peek";
    if (service::video_id(absolute(*url))) return "Play Here";
    return "Peek";
  }
  if (image.file && core::web::ascii_lower(fs::path(*image.file).extension().string()) == ".pdf")
    return "Read Here";
  // hasZoteroDetails is true just for a picture with a card, so card can't be null in the second
  // half.
  if (hasZoteroDetails(index) && card->kind != Card::Kind::quote) return "Details";
  return std::nullopt;
}

// Names the program a card belongs to: Obsidian for notes, then Zotero, and otherwise whatever
// openOutsideTitle finds.
std::optional<std::string> CanvasViewers::openElsewhereTitle(size_t index) const {
  const SheetImage& image = images_[index];
  if (pointsToNote(image)) return "Open in Obsidian";
  if (image.card && image.card->zotero) return "Show in Zotero";
  return openOutsideTitle(index);
}

std::optional<std::string> CanvasViewers::openOutsideTitle(size_t index) const {
  const SheetImage& image = images_[index];
  // A link wins over a file when there are both.
  if (image.link) return "Open in Browser";
  if (!image.file) return std::nullopt;
  // Known or not, PDF, picture or other: the desktop's own application opens it, so one title.
  return "Open";
}

// Gives the widget that takes the keys in the open overlay, so handOverToViewer can pass scrolling
// keys to it. Live pages aren't asked; with no overlay open it returns null and the key stays with
// the canvas.
QWidget* CanvasViewers::overlayKeyView() {
  viewers::Viewer* open[] = {reader_.get(), peek_.get(), notePreview_.get(), zoteroPeek_.get(),
                             player_.get()};
  for (auto* viewer : open)
    if (viewer) return viewer->keyView();
  return nullptr;
}

}  // namespace canvas
