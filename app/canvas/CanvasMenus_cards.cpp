// Opening cards here, in their own application or outside, and copying what one card or several
// hold (a link, citations, BibTeX, words, the picture) to the clipboard for other applications.
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QtDebug>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/OutsideData.h"
#include "app/platform/FileOpener.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/SheetPictures.h"
#include "core/store/files.h"
#include "service/citations.h"
#include "service/link_previews.h"

namespace canvas {

using sheets::Card;

// CanvasMenus.cpp
bool obsidianLink(const sheets::SheetImage& picture);
std::optional<QUrl> parsedLink(const std::optional<std::string>& link);

namespace {

const char* kNothingToCite = "Nothing to cite · links, PDFs, quotes and files have citations";

// The result is spliced unescaped into the JSON text of the events below, so a kind's raw value
// must hold no quote or backslash.
std::string kindValue(const sheets::SheetImage& picture) {
  return picture.card ? std::string(sheets::rawValue(picture.card->kind)) : "picture";
}

// Separators go between neighbours and not at the ends: three texts get two of them, one text
// comes back as it is, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts, std::string_view between) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += between;
    out += texts[i];
  }
  return out;
}

// A link from a sheet may name any local file: only plain documents open, never programs or
// launchers.
bool safeLocalFile(const QString& path) {
  // exists and isFile follow a symbolic link to its target, so the link itself is asked about
  // separately; a link to a plain document is refused too. A folder fails isFile.
  QFileInfo info(path);
  return info.exists() && info.isFile() && !info.isSymLink() && !platform::runsWhenOpened(path.toStdString());
}

}  // namespace

bool CanvasMenus::openURL(const QUrl& url) {
  // toLocalFile gives an empty path for an address that is no local file, and an empty path fails
  // the exists test, so such a file address is refused.
  if (url.isLocalFile() || url.scheme().compare("file", Qt::CaseInsensitive) == 0) {
    if (!safeLocalFile(url.toLocalFile())) {
      qWarning() << "Not opening" << url.toString() << "- not a plain document";
      return false;
    }
  }
  return QDesktopServices::openUrl(url);
}

// The answer says that the index named a picture, not that something opened.
bool CanvasMenus::openThing(size_t image, bool ownApplication) {
  if (image >= images_.size()) return false;
  if (ownApplication)
    openElsewhere(image);
  else
    openHere(image);
  return true;
}

// --- opening -----------------------------------------------------------------------------------

void CanvasMenus::openHere(size_t index) {
  if (index >= images_.size()) return;
  auto title = model().openHereTitle(index);
  // openElsewhere sends sheet cards back here, so openHereTitle must give a sheet card a title, or
  // the two would call each other without end.
  if (!title) return openElsewhere(index);
  // A copy, not a reference: the model calls and hooks below run while it is in use, and a change
  // to images_ in one of them would leave a reference dangling.
  const sheets::SheetImage picture = images_[index];
  model().sendEvent("card_opened", "{\"kind\":\"" + kindValue(picture) + "\",\"where\":\"here\"}");
  const auto& card = picture.card;
  auto url = parsedLink(picture.link);
  // The first match wins, so the order counts: page size is asked before the video test, and a
  // linked picture without a card gets the web peek even when its link is a video.
  if (card && card->kind == Card::Kind::sheet && url) {
    if (hooks_.onOpenSheet) hooks_.onOpenSheet(url->toString(QUrl::FullyEncoded).toStdString());
  } else if (obsidianLink(picture)) {
    model().openNotePreview(index);
  } else if (card && card->kind == Card::Kind::markdown) {
    model().openMarkdownPage(index);
  } else if (*title == "Details") {
    // The title's wording doubles as a switch, so "Details" must stay the same here and in
    // openHereTitle.
    model().openZoteroPeek(index, true);
  } else if (!url) {
    model().openPDF(index);
  } else if (card && card->size == Card::Size::page) {
    model().openLivePage(index);
  } else if (!card) {
    model().openWebPeek(index, std::nullopt);
  } else if (std::string address = url->toString(QUrl::FullyEncoded).toStdString();
             auto video = service::video_id(address)) {
    model().playVideo(*video, picture.id, service::start_seconds(address));
  } else {
    model().openWebPeek(index, std::nullopt);
  }
}

void CanvasMenus::openElsewhere(size_t index) {
  if (index >= images_.size()) return;
  const sheets::SheetImage& picture = images_[index];
  if (picture.card && picture.card->kind == Card::Kind::sheet) return openHere(index);
  model().sendEvent("card_opened", "{\"kind\":\"" + kindValue(picture) + "\",\"where\":\"its_app\"}");
  if (picture.card && picture.card->zotero && !obsidianLink(picture)) {
    // The key is copied out first because `picture` refers into images_, and the overlays close
    // before the key is used.
    std::string key = *picture.card->zotero;
    closeOverlays();
    if (hooks_.onShowInZotero) hooks_.onShowInZotero(key);
    return;
  }
  openOutside(index);
}

void CanvasMenus::openOutside(size_t index) {
  if (index >= images_.size()) return;
  const sheets::SheetImage picture = images_[index];
  model().sendEvent("card_opened", "{\"kind\":\"" + kindValue(picture) + "\",\"where\":\"outside\"}");
  // A link wins over an attached file when a picture has both.
  if (picture.link) return openInBrowser(picture);
  if (!picture.file) return;
  closeOverlays();
  auto path = sheets::AttachedFiles::fileURL(*picture.file);
  // The second place to look is the files folder of the working folder, again through a confined
  // lookup. When both give none, nothing opens, though the overlays have closed by then.
  if (!path) path = core::store::confined(sheets::Pictures::workingFolder() + "/files", *picture.file);
  if (!path) {
    qWarning() << "Not opening an attached file outside the sheet's folder";
    return;
  }
  if (fileOpener_) sheets::AttachedFiles::openFile(*path, *fileOpener_);
}

void CanvasMenus::openInBrowser(const sheets::SheetImage& picture) {
  // Looked up before the overlays close, so a picture with no link to open leaves them as they
  // were. The hook then runs only if the desktop took the address.
  auto url = model().linkToOpen(picture);
  if (!url) return;
  closeOverlays();
  if (openURL(*url)) afterOpenedOutside();
}

// --- copying -----------------------------------------------------------------------------------

void CanvasMenus::copyPictureLink(size_t index) {
  if (index >= images_.size()) return;
  const sheets::SheetImage& picture = images_[index];
  auto url = model().linkToOpen(picture);
  if (!url) {
    if (hooks_.onHint) hooks_.onHint("No link on this one · ⌥⌘C copies where it’s from");
    return;
  }
  model().sendEvent("copied", "{\"what\":\"link\"}");
  // The clipboard takes ownership of the data in setMimeData, so it is not deleted here or in the
  // other copying methods.
  auto* data = new QMimeData;
  setURL(*data, *url);
  data->setText(url->toString(QUrl::FullyEncoded));
  QGuiApplication::clipboard()->setMimeData(data);
  model().sound("tick");
  // The fragment is what leads to the quoted words, so a quote whose link has none gets the plain
  // hint.
  bool quote = picture.card && picture.card->kind == Card::Kind::quote && url->hasFragment();
  if (hooks_.onHint)
    hooks_.onHint(quote ? "Link copied · it opens at these words, highlighted" : "Link copied");
}

void CanvasMenus::copyCitations(const IndexSet& pictures) {
  auto citations = pictureSources(pictures);
  if (citations.empty()) {
    if (hooks_.onHint) hooks_.onHint(kNothingToCite);
    return;
  }
  // The event counts the pictures and the hint counts the sources: three pictures from one source
  // send 3 and show "Citation copied".
  model().sendEvent("copied", "{\"what\":\"citation\",\"count\":" + std::to_string(pictures.size()) + "}");
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(joined(citations, "\n\n")));
  QGuiApplication::clipboard()->setMimeData(data);
  model().sound("tick");
  if (hooks_.onHint)
    hooks_.onHint(citations.size() == 1 ? std::string("Citation copied")
                                        : std::to_string(citations.size()) + " citations copied");
}

std::vector<std::string> CanvasMenus::bibtexEntries(const std::vector<sheets::SheetImage>& pictures,
                                                    bool saved) const {
  if (pictures.empty()) return {};
  // The citation service reads a whole sheet as JSON, so the pictures are wrapped in a sheet made
  // just for this call.
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.images = pictures;
  auto json = sheet.jsonData();
  if (!json) return {};
  auto [biblatex, abstracts] =
      saved && hooks_.savedBibOptions ? hooks_.savedBibOptions() : std::pair<bool, bool>(false, false);
  auto entries = service::bibtex_entries(*json, std::nullopt, biblatex, abstracts);
  return entries ? *entries : std::vector<std::string>{};
}

void CanvasMenus::saveAllBibTeX() {
  // A first pass with both options false finds out whether there is anything to cite; the entries
  // are then built again with the options for saved files.
  if (bibtexEntries(images_, false).empty()) {
    if (hooks_.onHint) hooks_.onHint(kNothingToCite);
    return;
  }
  if (hooks_.onSaveBibTeX) hooks_.onSaveBibTeX(joined(bibtexEntries(images_, true), "\n\n") + "\n");
}

void CanvasMenus::copyWords(size_t index) {
  if (index >= images_.size()) return;
  const auto& words = images_[index].words;
  if (!words || words->empty()) return;
  model().sendEvent("copied", "{\"what\":\"text\"}");
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(*words));
  QGuiApplication::clipboard()->setMimeData(data);
  model().sound("tick");
  if (hooks_.onHint) hooks_.onHint("Its words copied");
}

std::optional<QImage> CanvasMenus::cardImage(const sheets::SheetImage& picture) const {
  if (!picture.card) return std::nullopt;
  double w = picture.frame.w, h = picture.frame.h;
  // Written as a negated test so that a NaN width or height is refused as well as zero and
  // negative ones.
  if (!(w > 0 && h > 0) || w * h > 1e8) return std::nullopt;
  // Rounded up so that no part of a pixel is cut off: 100.3 by 50 points gives 201 by 100 pixels.
  QImage image(QSize(static_cast<int>(std::ceil(w * 2)), static_cast<int>(std::ceil(h * 2))),
               QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(2, 2);
  // Turns the y axis over, so y = 0 of the card lands on the image's bottom edge. With h = 50, a
  // point at y = 10 is drawn at pixel row 2 × (50 − 10) = 80.
  painter.translate(0, h);
  painter.scale(1, -1);
  cards::CardArt::draw(painter, *picture.card, QRectF(0, 0, w, h));
  // Painting ends before the image is returned, as the painter must not outlast the image it draws
  // on.
  painter.end();
  return image;
}

void CanvasMenus::copyImage(size_t index) {
  if (index >= images_.size()) return;
  const sheets::SheetImage& picture = images_[index];
  std::optional<QImage> image =
      picture.card ? cardImage(picture) : sheets::Pictures::wholePicture(picture.id);
  if (!image || image->isNull()) return;
  model().sendEvent("copied", "{\"what\":\"image\"}");
  auto* data = new QMimeData;
  data->setImageData(*image);
  QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace canvas
