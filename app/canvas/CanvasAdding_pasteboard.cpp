// The paste keys and the reading of a drop: what the clipboard or a dragged pasteboard holds
// becomes the most fitting thing on the sheet. Foreign data is read no further than it must be.
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <algorithm>
#include <limits>
#include <random>

#include "app/canvas/CanvasModel.h"
#include "app/canvasservices/PasteServices.h"
#include "app/cards/SheetCards.h"
#include "app/platform/ClipboardTypes.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/Cards.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/SheetPictures.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/vaults/ObsidianNotes.h"
#include "core/store/files.h"
#include "service/text_functions.h"
#include "service/zotero.h"

namespace canvas {

namespace {

// The cascade's step, in sheet units, used for both x and y by `stepped`.
constexpr double kStep = 28;

// Where a thing comes to lie when `things` others of the same drop go before it: x grows and y
// falls by one step for each. From (100, 100) with three before it the place is (184, 16); with
// none it is `place` itself.
QPointF stepped(QPointF place, int things) { return place + QPointF(kStep * things, -kStep * things); }

std::vector<std::string> texts(const QList<QUrl>& urls) {
  std::vector<std::string> out;
  for (const QUrl& url : urls) out.push_back(url.toString(QUrl::FullyEncoded).toStdString());
  return out;
}

// A card folder inside the archive, by canonical paths: none for anything else.
std::optional<QString> archivedCard(const QMimeData& data, bool ownDrag, const std::string& archive) {
  // The format holds nothing but a path, so it counts only in a drag from this process. These
  // tests come first, so that an ordinary drag is turned down before the disk is touched.
  if (!ownDrag || archive.empty() || !data.hasFormat(platform::mime::kArchivedCard)) return std::nullopt;
  QString named = QString::fromUtf8(data.data(platform::mime::kArchivedCard));
  QFileInfo folder(named);
  // canonicalFilePath resolves links and ".." and gives an empty string for a path that does not
  // exist. Both sides go through it, otherwise a link inside the archive could name a folder
  // outside it and still match by its spelling.
  QString real = folder.canonicalFilePath();
  QString root = QFileInfo(QString::fromStdString(archive)).canonicalFilePath();
  if (real.isEmpty() || root.isEmpty() || !folder.isDir() || !real.endsWith(QStringLiteral(".vunkocard")))
    return std::nullopt;
  // The added slash makes the match end at a folder's name: with the root /a/cards,
  // /a/cards/x.vunkocard passes and /a/cards-old/x.vunkocard does not.
  if (!real.startsWith(root + QChar('/'))) return std::nullopt;
  // The archive is shared with other machines: only a plain card.json in the card's folder is read.
  if (!core::store::file_mark((real + QStringLiteral("/card.json")).toStdString())) return std::nullopt;
  // The resolved path goes back, not the one the drag named, so the caller reads the very folder
  // that was checked.
  return real;
}

}  // namespace

// Gathers the three forms a citation may come in (plain text, HTML and Mozilla's custom data) and
// lets the service find one in them. False means that no citation was found or that the hook
// declined it, and the caller then tries other kinds. The hook is called without a test here, so
// callers must test it first, as addFromPasteboard does.
bool CanvasAdding::takeZoteroDrop(const QMimeData& data, std::optional<QPointF> place) {
  auto read = [&](const char* type) -> std::optional<QByteArray> {
    if (!data.hasFormat(QString::fromLatin1(type))) return std::nullopt;
    return data.data(QString::fromLatin1(type));
  };
  std::optional<QByteArray> custom = read(platform::mime::kMozCustom);
  std::optional<std::string> plain, html;
  if (auto text = Pasteboard::text(data)) plain = text->toStdString();
  if (data.hasHtml()) html = data.html().toStdString();
  // The views point into `plain`, `html` and `custom` without copying, so those must stay alive
  // and unchanged until the last use of a view. A missing form stays none, which is not the same
  // as an empty one.
  auto view = [](const auto& o) -> std::optional<std::string_view> {
    if (!o) return std::nullopt;
    return std::string_view(o->data(), size_t(o->size()));
  };
  auto citation = service::zotero_csl(view(plain), view(html), view(custom), true);
  if (!citation) return false;
  // Stays none when there is no custom data or no count can be read from it, so the hook can tell
  // an unknown count from a number.
  std::optional<int> count;
  if (custom)
    if (auto n = service::zotero_dragged_count(*view(custom)))
      count = int(std::min<uint32_t>(*n, uint32_t(std::numeric_limits<int>::max())));
  return hooks_.onZoteroDrop(*citation, count, place ? *place : landingSpots(1)[0]);
}

QPointF CanvasAdding::pasteSpot() const {
  std::optional<QPointF> at = hooks_.pointerInView ? hooks_.pointerInView() : std::nullopt;
  // The pointer is in view coordinates and the far edges are left out: in a view 800 wide, x = 0
  // counts as over it and x = 800 does not.
  if (at && at->x() >= 0 && at->y() >= 0 && at->x() < bounds_.width() && at->y() < bounds_.height())
    return model().sheetPoint(*at);
  return viewCentre();
}

// Relies on additions being appended: whatever lies at or after the counts taken before the
// addition is new. The boxes of all those things are united into one, so an addition of many gets
// a single mark.
void CanvasAdding::markAdded(size_t strokesBefore, size_t imagesBefore) {
  QRectF box;
  auto unite = [&](const QRectF& r) { box = box.isNull() ? r : (r.isNull() ? box : box.united(r)); };
  // The min starts the loop at the end when the list is now shorter than the earlier count, so
  // nothing is marked from it.
  for (size_t i = std::min(strokesBefore, strokes_.size()); i < strokes_.size(); ++i)
    unite(thingBox(Item::stroke(i)));
  for (size_t i = std::min(imagesBefore, images_.size()); i < images_.size(); ++i)
    unite(thingBox(Item::image(i)));
  // Still null when nothing was appended, or when what was appended has no extent; there is
  // nothing to mark then.
  if (box.isNull()) return;
  model().markLanding(box);
}

// Picks up the new things only while the lasso is the tool in hand; with another tool the
// selection is left as it was and the mark alone shows what came. The counts must have been taken
// before the addition.
void CanvasAdding::selectAdded(size_t strokesBefore, size_t imagesBefore) {
  if (strokes_.size() <= strokesBefore && images_.size() <= imagesBefore) return;
  if (pen_.tool == sheets::DrawingTool::lasso) {
    IndexSet strokes, images;
    for (size_t i = std::min(strokesBefore, strokes_.size()); i < strokes_.size(); ++i) strokes.insert(i);
    for (size_t i = std::min(imagesBefore, images_.size()); i < images_.size(); ++i) images.insert(i);
    setSelection(std::move(strokes), std::move(images));
  }
  markAdded(strokesBefore, imagesBefore);
}

// Puts the words down as a stroke that carries text, then opens typing at their end so the owner
// can go on writing.
void CanvasAdding::addWords(const QString& text, std::optional<QPointF> at) {
  QPointF place = at.value_or(landingAnchor());
  // Words take the tool in hand only if it is the pencil, gel pen or highlighter; with any other
  // tool, or none, they are put down with the stencil.
  bool pen =
      pen_.tool && (*pen_.tool == sheets::DrawingTool::pencil || *pen_.tool == sheets::DrawingTool::gelPen ||
                    *pen_.tool == sheets::DrawingTool::highlighter);
  putDown();
  beginChange();
  sheets::Stroke s;
  s.tool = pen ? *pen_.tool : sheets::DrawingTool::stencil;
  s.color = rgbaOf(pen_.color);
  s.points = {{place.x(), place.y()}};
  s.text = text.toStdString();
  s.fontSize = pen_.textSize;
  s.key = sheets::Uuid::random();
  // Words given no place have their middle on a landing spot: pasted again, they move on.
  if (!at)
    if (auto box = canvas::bounds(s)) {
      // The box can be measured only once text, size and a first point are set, so the words are
      // laid at the anchor and then shifted whole. With the box's middle at (140, 90) and the free
      // spot at (168, 62), the point moves by (28, -28). If no box can be measured they stay at
      // the anchor.
      QPointF by = landingSpots(1, box->center())[0] - box->center();
      s.points.set(0, {place.x() + by.x(), place.y() + by.y()});
    }
  changeStrokes([&](auto& all) { all.push_back(std::move(s)); });
  forgetStrokeBoxes();
  setDirty(true);
  // Counted in QString's UTF-16 units, not in the bytes of the stored UTF-8: "é" is one here and
  // two in the stroke's text.
  int end = static_cast<int>(text.size());
  // Points at the last stroke, so this has to follow the append above.
  typing_ = Typing::inText(strokes_.size() - 1, end, end);
  model().typingChanged();
  model().sound("thunk");
  display();
}

namespace {

// The paper comes in 16-bit channels, which match no paper of the list exactly; Tab steps from the
// paper it finds by exact match, so the list's own paper is kept.
sheets::RGBA notePaperOf(const QColor& paper) {
  for (const auto& p : shell::notePapers()) {
    sheets::RGBA exact{p.colour.r, p.colour.g, p.colour.b, p.colour.a};
    // Both colours are compared as 16-bit RGB, so the list's colour goes through the same rounding
    // as the one that arrived.
    if (qcolour(exact).rgba64() == paper.toRgb().rgba64()) return exact;
  }
  // A paper that is not in the list keeps its own colour.
  return rgbaOf(paper);
}

}  // namespace

// Lays an empty note and opens typing in it at once, taking the keyboard if the hook is there.
void CanvasAdding::addStickyNote(std::optional<QPointF> at, const QColor& paper) {
  model().sendEvent("note_added", "{}");
  endTyping();
  putDown();
  // Another note there would be hidden exactly: the cascade from the middle moves on past it.
  QPointF place = at ? *at : landingSpots(1, viewCentre())[0];
  beginChange();
  // Static, so the generator is seeded once and each further note takes the next tilt in its
  // sequence.
  static std::mt19937_64 tilts{std::random_device{}()};
  sheets::Stroke s;
  s.tool = sheets::DrawingTool::gelPen;
  s.color = {0, 0, 0, 1};
  // Half of the 200 by 190 paper set below, so that the note is centred on `place`: for (300, 300)
  // the stroke's point is (200, 395). Change the size and these offsets must change too.
  s.points = {{place.x() - 100, place.y() + 95}};
  // The distribution leaves out its upper end; nextafter moves that end one step on, so both
  // -0.035 and 0.035 can come up.
  s.angle = std::uniform_real_distribution<double>(-0.035, std::nextafter(0.035, 1.0))(tilts);
  s.text = "";
  s.fontSize = 20;
  s.note = sheets::StickyNote{notePaperOf(paper), {200, 190}, std::nullopt};
  s.key = sheets::Uuid::random();
  changeStrokes([&](auto& all) { all.push_back(std::move(s)); });
  forgetStrokeBoxes();
  setDirty(true);
  // Outlasts the note: words added after it take this size too, since addWords reads it from the
  // pen.
  pen_.textSize = 20;
  typing_ = Typing::inText(strokes_.size() - 1, 0, 0);
  model().typingChanged();
  model().sound("peel");
  if (hooks_.onHint)
    hooks_.onHint("Sticky note · type on it · Tab colour · Esc when done · drag its curled corner to resize");
  if (hooks_.onWantsKeyboard) hooks_.onWantsKeyboard();
  display();
}

// Returns how many cards were placed. With none there is no sound, hint or lookup, and the caller
// gets 0.
int CanvasAdding::addSourceCards(const CitationReader::Read& read, const std::optional<std::string>& fileName,
                                 std::optional<QPointF> at) {
  std::vector<CardItem> items;
  for (const auto& [card, link] : read.cards) items.push_back({card, link, std::nullopt});
  int n = addCards(items, at);
  if (n == 0) return 0;
  model().sound("thunk");
  if (hooks_.onHint) {
    std::string source = fileName.value_or(read.format);
    std::string summary;
    // Tested before the single-card case, so a list cut down to one card is still called cut. For
    // 200 cards out of 1340 entries in refs.bib, an English locale gives "The first 200 of 1,340
    // in refs.bib".
    if (read.cards.size() < read.entries)
      summary = "The first " + std::to_string(read.cards.size()) + " of " +
                QLocale().toString(static_cast<qulonglong>(read.entries)).toStdString() + " in " + source;
    else if (read.cards.size() == 1)
      summary = "From " + read.format + " · " + read.cards[0].first.title;
    else
      summary = std::to_string(read.cards.size()) + " cards from " + source;
    summary += " · double-click for its details";
    if (!fileName) summary += " · ⇧⌘V pastes it as words";
    hooks_.onHint(summary);
  }
  // Works on the last `n` pictures, so nothing else may be appended between addCards and this
  // call.
  lookUpAdded(size_t(n));
  return n;
}

void CanvasAdding::lookUpAdded(size_t count) {
  // Capped so that the subtraction from size() below cannot wrap round when more are named than
  // exist.
  count = std::min(count, images_.size());
  if (count == 0) return;
  if (hooks_.onNewSources) hooks_.onNewSources({images_.end() - long(count), images_.end()});
  std::vector<sheets::Uuid> ids;
  for (size_t i = images_.size() - count; i < images_.size(); ++i) ids.push_back(images_[i].id);
  model().findCardsInZotero(ids);
}

void CanvasAdding::addCitationLinks(const std::vector<std::string>& links, std::optional<QPointF> at) {
  addLinkCards(links, at);
  if (hooks_.onHint)
    hooks_.onHint((links.size() == 1 ? std::string("Looking up the citation…")
                                     : "Looking up " + std::to_string(links.size()) + " citations…") +
                  " · ⇧⌘V pastes it as words");
  // The link cards told the owner of themselves already; only their citations are left.
  std::vector<sheets::Uuid> ids;
  for (size_t i = images_.size() - std::min(links.size(), images_.size()); i < images_.size(); ++i)
    ids.push_back(images_[i].id);
  model().findCardsInZotero(ids);
}

// The text is kept as a file before its card is made, since the card item carries the kept value.
// If the text makes no page card, or the file can't be kept, it goes down as words.
void CanvasAdding::pastePage(const QString& text) {
  auto page = LinkCards::pageCard(text.toStdString());
  auto kept = page ? sheets::AttachedFiles::keepFileData(text.toUtf8(), page->fileName) : std::nullopt;
  if (!kept) return addWords(text, std::nullopt);
  putDown();
  if (addCards({{page->card, std::nullopt, *kept}}, std::nullopt) == 0) return;
  // The card just added is the last picture. The test above makes sure there is one, as back() on
  // an empty list is undefined.
  changeImages([&](auto& all) { all.back().words = page->words; });
  model().sound("thunk");
  if (hooks_.onHint)
    hooks_.onHint("Pasted as a page · double-click it to read · ⌘Z then ⇧⌘V pastes it as words instead");
}

// --- ⌘V and ⇧⌘V --------------------------------------------------------------------------------

namespace {

bool anyTooLarge(const QList<QByteArray>& pictures) {
  return std::any_of(pictures.begin(), pictures.end(),
                     [](const QByteArray& p) { return sheets::Pictures::tooLargeToAdd(p).has_value(); });
}

}  // namespace

void CanvasAdding::paste(bool wordsOnly) {
  const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
  // Stands in when there is no clipboard or it offers nothing, so such a paste takes the usual
  // path to its end. It is passed by reference, so it must live through the call.
  QMimeData empty;
  if (wordsOnly)
    pasteWordsFrom(data ? *data : empty);
  else
    pasteFrom(data ? *data : empty);
}

void CanvasAdding::pasteWordsFrom(const QMimeData& offered) {
  const Pasteboard::Held data(offered);
  auto text = Pasteboard::text(data);
  // With no words to be had, ⇧⌘V does what ⌘V does, so a copied picture still goes on.
  if (!text || text->isEmpty()) return pasteFrom(data);
  // addWords finds its place through landingAnchor, so this object must live until that call is
  // done; its destructor puts the earlier anchor back.
  LandingFrom from(*this, pasteSpot());
  size_t strokesBefore = strokes_.size(), imagesBefore = images_.size();
  addWords(*text, std::nullopt);
  // Added things get the landing mark only when the view is zoomed out: at 0.5 they do, at 1 they
  // don't.
  if (zoom_ < 0.99) markAdded(strokesBefore, imagesBefore);
}

// Tries kinds from the most particular to the most general, and the first that fits ends the
// search. The order matters because one clipboard often fits several: a copied link is also plain
// text, and would be typed out as words if words were tried earlier.
void CanvasAdding::pasteFrom(const QMimeData& offered) {
  // Every check below reads the pasteboard again: each of its readings is asked of it once.
  const Pasteboard::Held data(offered);
  model().sendEvent("pasted", "{}");
  // A paste lands under the pointer; what else adds with no place lands mid-view.
  LandingFrom from(*this, pasteSpot());
  if (data.hasFormat(platform::mime::kClipping)) {
    QByteArray clip = data.data(platform::mime::kClipping);
    // A clipping that can't be read does not end the paste; the other kinds are tried in its
    // stead.
    if (sheets::Clipping::fromJson(std::string_view(clip.constData(), size_t(clip.size()))))
      return model().pasteClipping(clip, pasteSpot(), false);
  }
  size_t strokesBefore = strokes_.size(), imagesBefore = images_.size();
  auto text = Pasteboard::text(data);
  std::string plain = text ? text->toStdString() : std::string();
  // Called on the spot, so that each return inside leaves the choice of kind alone and the marking
  // after it still runs.
  [&] {
    if (auto link = vaults::pasteboardOpenURL(data))
      if (auto card = hooks_.noteCard ? hooks_.noteCard(*link) : std::nullopt) {
        addObsidianCards({{*card, *link}}, std::nullopt);
        return;
      }
    if (text && citations_)
      if (auto read = citations_->entries(plain); read && !read->cards.empty()) {
        addSourceCards(*read, std::nullopt, std::nullopt);
        return;
      }
    if (text) {
      // Trimmed, so a link copied with a line break after it is still known as one. If the link
      // has the right shape but no card is found for it, the search goes on.
      const std::string link = text->trimmed().toStdString();
      if (cards::SheetCards::linkIDs(link))
        if (auto ref = cards::SheetCards::ref(link)) {
          addSheetCard(*ref, std::nullopt);
          return;
        }
    }
    if (text && citations_)
      if (auto links = citations_->links(plain); !links.empty()) {
        addCitationLinks(links, std::nullopt);
        return;
      }
    if (auto quote = Pasteboard::quote(data)) {
      addQuote(quote->words, quote->source, std::nullopt);
      return;
    }
    // Files copied in a file manager go on as the paper clip adds them, never as typed words; the
    // pictures among them are read and decoded aside, as dropped ones are. Thousands may be named:
    // the pasteboard is read, and each file told apart by name, once.
    const Pasteboard::LocalFiles files = Pasteboard::sortedFiles(data);
    if (!files.empty()) {
      if (dropAside(files, std::nullopt)) return;
      auto added = addFilesFrom(data, files, std::nullopt);
      // Link and note cards give their own word, and so does a picture too large, so the hook is
      // spared then. Three plain files call it with 3; nothing placed and nothing said calls it
      // with 0; two files of which one became a link card don't call it.
      if (hooks_.onImagesAdded && !added.linksOrNotes && (added.placed > 0 || !added.toldTooLarge))
        hooks_.onImagesAdded(added.placed);
      // Ends the search even when nothing was placed, which keeps the files' names from being
      // typed as words.
      return;
    }
    QList<QByteArray> pictures = Pasteboard::pictures(data, files.pictures, nullptr);
    int n = pictures.isEmpty() ? 0 : addPictures({pictures.begin(), pictures.end()}, std::nullopt);
    if (n > 0) {
      if (hooks_.onImagesAdded) hooks_.onImagesAdded(n);
      return;
    }
    // A picture too large to add was told as such.
    if (anyTooLarge(pictures)) return;
    // A paste makes a card of the first link alone, where a drop makes one of each.
    if (auto links = Pasteboard::links(data); !links.isEmpty()) {
      addLinkCards({links[0].toString(QUrl::FullyEncoded).toStdString()}, std::nullopt);
      return;
    }
    if (text && !text->isEmpty()) {
      if (service::reads_as_page(plain))
        pastePage(*text);
      else
        addWords(*text, std::nullopt);
      return;
    }
    // Nothing fitted; a count of 0 is how the hook learns of it.
    if (hooks_.onImagesAdded) hooks_.onImagesAdded(0);
  }();
  if (zoom_ < 0.99) markAdded(strokesBefore, imagesBefore);
}

// --- drops and dragged pasteboards -----------------------------------------------------------------

bool CanvasAdding::canAddFromPasteboard(const QMimeData& data, bool ownDrag) const {
  // Answers by what is on offer and adds nothing, so a yes tells that a fitting kind is there, not
  // that adding it will succeed.
  if (data.hasFormat(platform::mime::kStickyNote)) return true;
  if (archivedCard(data, ownDrag, hooks_.archiveFolder ? hooks_.archiveFolder() : std::string())) return true;
  if (Pasteboard::hasPictures(data)) return true;
  if (!Pasteboard::fileURLs(data).isEmpty()) return true;
  if (!Pasteboard::links(data).isEmpty()) return true;
  if (Pasteboard::quote(data)) return true;
  return data.hasText() && !data.text().isEmpty();
}

void CanvasAdding::sortOffered(const QList<QUrl>& files, OfferedFiles& into) const {
  for (const QUrl& file : files) {
    // Asked before the file test, since a link file is a regular file too and would otherwise end
    // up among the plain ones.
    if (auto link = Pasteboard::weblocLink(file)) {
      into.webLinks.push_back(link->toString(QUrl::FullyEncoded).toStdString());
      continue;
    }
    // Each file is looked at once: thousands may be offered.
    if (!Pasteboard::isRegularFile(file)) continue;
    std::string path = file.toLocalFile().toStdString();
    if (auto note = hooks_.noteFileCard ? hooks_.noteFileCard(path) : std::nullopt)
      into.notes.push_back(std::move(*note));
    else
      into.plain.push_back(std::move(path));
  }
}

// Lays pictures, plain files, web links and notes as one cascade, each run starting after the
// things before it. Dropped at (100, 100) with 2 pictures and 3 plain files, the files start two
// steps on, at (156, 44), and the links five steps on, at (240, -40).
CanvasAdding::FilesAdded CanvasAdding::placeOffered(const OfferedFiles& files, std::optional<QPointF> at,
                                                    int pictures, bool toldTooLarge) {
  // At a place the things cascade from it; without one they take the landing spots in turn.
  auto from = [&](size_t before) -> std::optional<QPointF> {
    if (!at) return std::nullopt;
    return stepped(*at, int(before));
  };
  const size_t n = size_t(pictures);
  // Exactly 100 plain files still go through addFiles at once; the 101st sends them all the other
  // way.
  if (files.plain.size() > kEachItsOwnStep) {
    // So many are sorted, drawn and copied aside as handed files are, and land a share a turn, so
    // the interface answers meanwhile; each keeps the spot it would have had at once.
    std::vector<HandedFiles::File> run;
    run.reserve(files.plain.size());
    for (size_t i = 0; i < files.plain.size(); ++i) run.push_back({files.plain[i], false, from(n + i)});
    // Read before hand(), after which something is waiting in any case. When files were already
    // waiting or being read, the work under way gets to these as well, and a second start is not
    // needed.
    const bool waited = !handed_.empty() || handed_.reading > 0;
    // The anchor is taken now because the files land in later turns, when the paste's LandingFrom
    // is gone. The sheet count lets that later work see whether the sheet has changed.
    handed_.hand(run, landingAnchor(), sheetsShown_, sheets::Pictures::workingFolder());
    if (!waited) attachHanded();
  } else if (!files.plain.empty()) {
    addFiles(files.plain, from(n));
  }
  if (!files.webLinks.empty()) addLinkCards(files.webLinks, from(n + files.plain.size()));
  if (!files.notes.empty())
    addObsidianCards(files.notes, from(n + files.plain.size() + files.webLinks.size()));
  // Counts what was offered, so files handed over above are in it though they have yet to land.
  return {pictures + int(files.plain.size() + files.webLinks.size() + files.notes.size()),
          !files.webLinks.empty() || !files.notes.empty(), toldTooLarge};
}

CanvasAdding::FilesAdded CanvasAdding::addFilesFrom(const QMimeData& data,
                                                    const Pasteboard::LocalFiles& files,
                                                    std::optional<QPointF> at) {
  QList<QUrl> unread;
  // Picture files that were not read as pictures come back in `unread` and are sorted with the
  // other files, so they are still added.
  QList<QByteArray> pictures = Pasteboard::pictures(data, files.pictures, &unread);
  OfferedFiles offered;
  sortOffered(files.others + unread, offered);
  int n = pictures.isEmpty() ? 0 : addPictures({pictures.begin(), pictures.end()}, at);
  // The sizes are looked at only if some picture was left out, as when 2 of 3 were placed.
  return placeOffered(offered, at, n, size_t(n) < size_t(pictures.size()) && anyTooLarge(pictures));
}

// Takes the first kind that fits and returns true once something is taken on. It tries files
// before quotes, links and words, since a drag often brings an address or text along with its
// files.
bool CanvasAdding::addFromPasteboard(const QMimeData& offered, std::optional<QPointF> at, bool ownDrag) {
  const Pasteboard::Held data(offered);
  // Without a drop point, each kind lands on the landing spots, one run after the other.
  if (data.hasFormat(platform::mime::kStickyNote)) {
    QString name = QString::fromUtf8(data.data(platform::mime::kStickyNote)).trimmed();
    auto papers = shell::notePapers();
    // The first paper serves when the name matches none, so the list must not be empty.
    look::Colour paper = papers[0].colour;
    for (const auto& p : papers)
      if (QString::fromUtf8(p.name.data(), qsizetype(p.name.size())) == name) paper = p.colour;
    addStickyNote(at, QColor::fromRgbF(float(paper.r), float(paper.g), float(paper.b), float(paper.a)));
    return true;
  }
  if (auto folder =
          archivedCard(data, ownDrag, hooks_.archiveFolder ? hooks_.archiveFolder() : std::string())) {
    // Two layers have to hold: that the read gave a result, and that the result has contents. If
    // either fails, the drag goes on to be tried as files.
    if (auto card = core::store::read_plain((*folder + QStringLiteral("/card.json")).toStdString());
        card && *card) {
      QByteArray clip = QByteArray::fromStdString(**card);
      cards::ArchivedCard::copyFiles(folder->toStdString(), sheets::Pictures::workingFolder());
      model().pasteClipping(clip, at, false);
      return true;
    }
  }

  // Files and pictures, from one reading; picture files are read aside.
  const Pasteboard::LocalFiles files = Pasteboard::sortedFiles(data);
  // True here means the drop was taken in hand; its things come onto the sheet later, once the
  // pictures are read.
  if (dropAside(files, at)) return true;
  // Unlike a paste, a drop whose files gave nothing goes on to the kinds below.
  if (auto added = addFilesFrom(data, files, at); added.placed > 0) {
    if (!added.linksOrNotes && hooks_.onImagesAdded) hooks_.onImagesAdded(added.placed);
    return true;
  }
  if (hooks_.onZoteroDrop && takeZoteroDrop(data, at)) return true;
  if (auto link = vaults::pasteboardOpenURL(data))
    if (auto card = hooks_.noteCard ? hooks_.noteCard(*link) : std::nullopt) {
      addObsidianCards({{*card, *link}}, at);
      return true;
    }

  if (auto quote = Pasteboard::quote(data)) {
    addQuote(quote->words, quote->source, at);
    return true;
  }
  if (auto links = Pasteboard::links(data); !links.isEmpty()) {
    addLinkCards(texts(links), at);
    return true;
  }
  // The trimming serves the test alone: words are added with their outer spaces, and text made up
  // of nothing but spaces is not added.
  if (auto text = Pasteboard::text(data); text && !text->trimmed().isEmpty()) {
    addWords(*text, at);
    return true;
  }
  // The hook hears that nothing was added, and false tells the caller the same.
  if (hooks_.onImagesAdded) hooks_.onImagesAdded(0);
  return false;
}

}  // namespace canvas
