// Putting things on the sheet: cards, pictures, files, link cards, quotes, words and stickers;
// cards changed in place; previews and page shots written back in the background; new strokes
// grouped into what they were put down on.
#include <sys/stat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <unordered_map>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/LandingSpots.h"
#include "app/cards/SheetCards.h"
#include "app/paint/Primitives.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/Cards.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/SheetPictures.h"
#include "app/threads/Behind.h"
#include "app/threads/Handoff.h"
#include "app/web/Downloads.h"
#include "app/zotero/BibTeXReader.h"
#include "core/geometry/geometry.h"
#include "core/store/files.h"
#include "core/web/chars.h"
#include "service/link_previews.h"
#include "service/readwise.h"
#include "service/vault.h"

namespace canvas {

using sheets::Card;
using sheets::SheetImage;
using sheets::Stroke;
using sheets::Uuid;

namespace {

// Many files are copied, drawn and encoded on the pool's threads beside this one: a helper for
// every eight, at most one a core.
void onEveryCore(size_t n, const std::function<void(int)>& work) {
  int helpers =
      static_cast<int>(std::min<size_t>(n / 8, size_t(std::max(1, QThread::idealThreadCount())) - 1));
  shareWork(static_cast<int>(n), helpers, work);
}

namespace fs = std::filesystem;

// Runs `each` for every index below `n` on the pool's threads; the last to finish runs `then`
// there.
void eachOnPool(size_t n, std::function<void(size_t)> each, std::function<void()> then) {
  if (n == 0) return then();
  struct Count {
    std::atomic<size_t> next = 0, done = 0;
  };
  auto count = std::make_shared<Count>();
  auto work = [count, each = std::move(each), then = std::move(then), n] {
    for (size_t i; (i = count->next.fetch_add(1)) < n;) {
      each(i);
      if (count->done.fetch_add(1) + 1 == n) then();
    }
  };
  const size_t threads = size_t(std::max(2, QThread::idealThreadCount())) - 1;
  for (size_t t = 0; t < std::min(n, threads); ++t) threads::startBehind(work);
}

bool references(const std::string& ext) { return ext == "bib" || ext == "bibtex" || ext == "ris"; }

constexpr double kCascade = 28;
// So few files still waiting are taken at once, however long the share before took.
constexpr size_t kFewWaiting = 16;
// Reference lists and pages bigger than this are kept as plain files, not read.
constexpr int64_t kMostReadText = 16ll << 20;

QSizeF cardSize(const Card& card) { return cards::CardArt::layout(card)->size; }

sheets::Rect centredOn(QPointF c, QSizeF size) {
  return {c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()};
}

std::string rawKind(const Card& card) { return cards::toCore(card).kind; }

std::string extensionOf(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  return core::web::ascii_lower(ext.empty() ? ext : ext.substr(1));
}

int64_t sizeOf(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

std::optional<QByteArray> readAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace

// An address the system can open as a web page: exactly http or https.
bool canShowPage(Card::Kind kind, const std::optional<std::string>& link) {
  using K = Card::Kind;
  if (kind == K::image || kind == K::pdf || kind == K::quote || kind == K::obsidian || kind == K::sheet)
    return false;
  if (!link) return false;
  QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

namespace {

std::vector<Card::Size> sizesFor(const Card& card, const std::optional<std::string>& link) {
  if (canShowPage(card.kind, link))
    return {Card::Size::chip, Card::Size::card, Card::Size::large, Card::Size::page};
  return {Card::Size::chip, Card::Size::card, Card::Size::large};
}

std::optional<QUrl> addressOf(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

std::string hostOf(const QUrl& url) { return url.host(QUrl::FullyEncoded).toStdString(); }

}  // namespace

// --- where things land ------------------------------------------------------------------------

std::vector<QPointF> CanvasAdding::landingSpots(size_t count, std::optional<QPointF> from) const {
  if (count == 0) return {};
  // An area is a place to put things in, not a thing they could hide.
  std::vector<QRectF> boxes;
  boxes.reserve(strokes_.size() + images_.size());
  for (const Stroke& s : strokes_)
    if (!s.area)
      if (auto box = canvas::bounds(s)) boxes.push_back(*box);
  for (const SheetImage& image : images_) boxes.push_back(qrect(image.frame));
  return LandingSpots(boxes).take(from.value_or(landingAnchor()), count);
}

void CanvasAdding::arriving(const std::function<void()>& add) {
  LandingFrom from(*this, pasteSpot());
  add();
}

// --- cards ----------------------------------------------------------------------------------------

int CanvasAdding::addCards(const std::vector<CardItem>& items, std::optional<QPointF> at) {
  if (items.empty()) return 0;
  beginChange();
  fillMissingDepths();
  std::vector<QPointF> spots = at ? std::vector<QPointF>() : landingSpots(items.size());
  QPointF centre = at.value_or(QPointF());
  for (size_t i = 0; i < items.size(); ++i) {
    const CardItem& item = items[i];
    SheetImage image;
    image.id = Uuid::random();
    QSizeF size = cardSize(item.card);
    image.frame = centredOn(at ? centre : spots[i], size);
    image.file = item.file;
    image.link = item.link;
    image.title = item.card.title;
    image.card = item.card;
    changeImages([&](auto& all) { all.push_back(std::move(image)); });
    centre += QPointF(kCascade, -kCascade);
  }
  settleAdded(items.size());
  reportCardsAdded(items, items.size());
  return static_cast<int>(items.size());
}

bool CanvasAdding::addCard(const CardItem& item) { return addCards({item}, std::nullopt) > 0; }

int CanvasAdding::addCardGroup(const std::vector<CardItem>& items) {
  if (items.empty()) return 0;
  beginChange();
  fillMissingDepths();
  std::vector<core::Extent> sizes;
  for (const CardItem& item : items) {
    QSizeF size = cardSize(item.card);
    sizes.push_back({size.width(), size.height()});
  }
  std::optional<Uuid> group;
  if (items.size() > 1) group = Uuid::random();
  QPointF middle = viewCentre();
  auto centres = service::readwise_cover_size(sizes, {middle.x(), middle.y()}, 26);
  size_t n = std::min(items.size(), centres.size());
  for (size_t i = 0; i < n; ++i) {
    SheetImage image;
    image.id = Uuid::random();
    image.frame = {centres[i].x - sizes[i].w / 2, centres[i].y - sizes[i].h / 2, sizes[i].w, sizes[i].h};
    image.group = group;
    image.file = items[i].file;
    image.link = items[i].link;
    image.title = items[i].card.title;
    image.card = items[i].card;
    changeImages([&](auto& all) { all.push_back(std::move(image)); });
  }
  settleAdded(n);
  reportCardsAdded(items, n);
  return static_cast<int>(items.size());
}

void CanvasAdding::addSheetCard(const cards::SheetCards::Ref& ref, std::optional<QPointF> at) {
  Card card = cards::SheetCards::card(ref);
  auto link = service::open_link(ref.workspace.to_string(), ref.id.to_string());
  CardItem item{card, link ? *link : std::string("vovadavare://open"), std::nullopt};
  if (addCards({item}, at) == 0) return;
  model().sound("thunk");
  if (!hooks_.onHint) return;
  double created = static_cast<double>(ref.created.time_since_epoch().count());
  int32_t zone = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(created)).offsetFromUtc();
  hooks_.onHint(service::sheet_title(ref.name, created, zone) + " · double-click to open it");
}

int CanvasAdding::addObsidianCards(const std::vector<std::pair<Card, std::string>>& notes,
                                   std::optional<QPointF> at) {
  std::vector<CardItem> items;
  for (const auto& [card, link] : notes) items.push_back({card, link, std::nullopt});
  int n = addCards(items, at);
  if (n == 0) return 0;
  model().sound("thunk");
  if (hooks_.onHint)
    hooks_.onHint(n == 1 ? std::string("From Obsidian · double-click to open it there")
                         : std::to_string(n) + " notes from Obsidian · double-click one to open it there");
  if (hooks_.onNewSources) hooks_.onNewSources({images_.end() - n, images_.end()});
  return n;
}

void CanvasAdding::settleAdded(size_t added) {
  fillMissingDepths();
  if (render_.cache && model().cacheIsCurrent()) {
    render_.underway.reset();
    // Only what the view shows: one beyond it would have its picture decoded for nothing.
    QRectF shown =
        QRectF(model().sheetPoint(QPointF()), model().sheetPoint(QPointF(bounds_.width(), bounds_.height())))
            .normalized();
    paintOnCache(model(), *render_.cache, [&](QPainter& painter) {
      for (size_t i = images_.size() - std::min(added, images_.size()); i < images_.size(); ++i)
        if (model().drawnBox(Item::image(i)).intersects(shown)) drawImage(painter, images_[i]);
    });
  } else if (render_.cache) {
    redrawAll();
  }
  setDirty(true);
  display();
}

// One event per kind of card, in the order the kinds first came.
void CanvasAdding::reportCardsAdded(const std::vector<CardItem>& items, size_t added) {
  std::vector<std::pair<std::string, int>> kinds;
  for (size_t i = 0; i < std::min(added, items.size()); ++i) {
    std::string kind = rawKind(items[i].card);
    auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
    if (found == kinds.end())
      kinds.emplace_back(kind, 1);
    else
      ++found->second;
  }
  for (const auto& [kind, count] : kinds)
    model().sendEvent("card_added", "{\"kind\":\"" + kind + "\",\"count\":" + std::to_string(count) + "}");
}

void CanvasModel::sendEvent(const std::string& event, const std::string& properties) {
  if (hooks_.onEvent) hooks_.onEvent(event, properties);
}

void CanvasModel::sound(const char* effect) {
  // The owner plays it.
  if (hooks_.onSound) hooks_.onSound(effect);
}

// --- pictures and files -------------------------------------------------------------------------

int CanvasAdding::addPictures(const std::vector<QByteArray>& datas, std::optional<QPointF> at,
                              const std::vector<std::optional<std::string>>& files) {
  return placePictures(datas, at, at ? std::vector<QPointF>() : landingSpots(datas.size()), files);
}

// At `at` and on down the cascade, else at `spots`, which only the pictures placed take: what is
// no picture is passed over.
int CanvasAdding::placePictures(const std::vector<QByteArray>& datas, std::optional<QPointF> at,
                                const std::vector<QPointF>& spots,
                                const std::vector<std::optional<std::string>>& files,
                                std::vector<QImage>* drawn) {
  return placeEach(datas.size(), at, spots, files,
                   [&](size_t i, const Uuid& id, QSize shown, const auto& unkept) -> std::optional<QSizeF> {
                     // Told from its header, before anything of it is decoded or kept.
                     if (auto large = sheets::Pictures::tooLargeToAdd(datas[i])) {
                       if (hooks_.onHint) hooks_.onHint(*large);
                       return std::nullopt;
                     }
                     return drawn ? sheets::Pictures::keepDrawn(std::move((*drawn)[i]), datas[i], id, unkept)
                                  : sheets::Pictures::savePictureShown(datas[i], id, shown, unkept);
                   });
}

int CanvasAdding::placeEach(size_t count, std::optional<QPointF> at, const std::vector<QPointF>& spots,
                            const std::vector<std::optional<std::string>>& files, const KeepPicture& keep) {
  QPointF anchor = at.value_or(QPointF());
  fillMissingDepths();
  std::optional<sheets::Pictures::FlushTogether> together;
  if (count > 1) together.emplace();
  // Put down together once all are kept: the canvas holds what it did before till then, and
  // its pictures are walked once, not once a picture.
  std::vector<SheetImage> placing;
  size_t placed = 0;
  for (size_t i = 0; i < count; ++i) {
    Uuid id = Uuid::random();
    // Never drawn bigger than 40% of the view: only that much of a photo is decoded before it shows.
    QSize shown;
    if (bounds_.width() > 0 && bounds_.height() > 0)
      shown = QSize(static_cast<int>(std::ceil(0.4 * bounds_.width() * scale_)),
                    static_cast<int>(std::ceil(0.4 * bounds_.height() * scale_)));
    // A kept file that fails to be written after the picture shows takes the picture back out.
    auto unkept = [model = QPointer<CanvasModel>(&model()), id](const std::string& why) {
      if (!model) return;
      auto placed = [&](const SheetImage& image) { return image.id == id; };
      if (std::any_of(model->images_.begin(), model->images_.end(), placed))
        model->backgroundChange([&] { model->changeImages([&](auto& all) { std::erase_if(all, placed); }); });
      if (model->hooks().onHint) model->hooks().onHint("Couldn't keep that picture: " + why);
    };
    auto saved = keep(i, id, shown, unkept);
    if (!saved || !(saved->width() > 0) || !(saved->height() > 0)) continue;
    QSizeF size = *saved;
    const std::optional<std::string> file = i < files.size() ? files[i] : std::nullopt;
    if (file && !sheets::AttachedFiles::isMovieFile(*file)) size /= 2;
    // Never more than 40% of what the view shows, never enlarged.
    double k = 1;
    if (bounds_.width() > 0 && bounds_.height() > 0)
      k = std::min({0.4 * bounds_.width() / zoom_ / size.width(), 1.0,
                    0.4 * bounds_.height() / zoom_ / size.height()});
    size *= k;
    SheetImage image;
    image.id = id;
    image.frame = centredOn(at ? anchor : spots[placed], size);
    image.file = file;
    placing.push_back(std::move(image));
    anchor += QPointF(kCascade, -kCascade);
    ++placed;
  }
  if (placed == 0) return 0;
  // What came before closes its own step.
  edits().commit();
  changeImages([&](auto& all) {
    all.insert(all.end(), std::make_move_iterator(placing.begin()), std::make_move_iterator(placing.end()));
  });
  if (edits().runs() == 0) edits().next = sheets::SheetEdits::Step::New;
  settleAdded(placed);
  bool video = std::any_of(files.begin(), files.end(), [](const auto& f) { return f.has_value(); });
  model().sendEvent("picture_added", "{\"count\":" + std::to_string(placed) +
                                         ",\"video\":" + (video ? "true" : "false") + "}");
  return static_cast<int>(placed);
}

void CanvasAdding::addFiles(const std::vector<std::string>& paths, std::optional<QPointF> at) {
  addFilesFrom(paths, at, std::nullopt);
}

void CanvasAdding::addFilesFrom(const std::vector<std::string>& paths, std::optional<QPointF> at,
                                std::optional<QPointF> from) {
  // File i at the i-th spot, whether it is placed or not: each is placed by a call of its own.
  std::vector<QPointF> spots = at ? std::vector<QPointF>() : landingSpots(paths.size(), from);
  // Up to the depth of the undo history each file is its own step. Past it the first could not be
  // taken back anyway, and a step per file compares the whole sheet each time: the plain tiles are
  // placed together, as one step, their cards encoded on every core.
  Tiles tiles;
  Tiles* together = paths.size() > kEachItsOwnStep ? &tiles : nullptr;
  sheets::Pictures::FlushTogether flushing;
  // So many files are copied into the sheet on every core at once, each into a folder of its own;
  // what each then becomes is settled here, in order.
  std::vector<int64_t> sizes(paths.size());
  std::vector<std::optional<std::string>> copied(paths.size());
  std::vector<char> copiedAside(paths.size(), 0);
  for (size_t i = 0; i < paths.size(); ++i) sizes[i] = sizeOf(paths[i]);
  if (together) {
    const std::string folder = sheets::Pictures::workingFolder();
    onEveryCore(paths.size(), [&](int i) {
      if (references(extensionOf(paths[i])) || sizes[i] > kCopyInBackground) return;
      copied[i] = sheets::AttachedFiles::keepFileIn(paths[i], folder, {});
      copiedAside[i] = 1;
    });
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    QPointF spot =
        at ? *at + QPointF(kCascade * static_cast<double>(i), -kCascade * static_cast<double>(i)) : spots[i];
    std::string ext = extensionOf(path);
    int64_t size = sizes[i];
    if (references(ext) && size >= 0 && size <= kMostReadText) {
      if (auto bytes = readAll(path)) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(*bytes);
        if (utf8.hasError()) text = QStringDecoder("Windows-1252").decode(*bytes);
        if (auto read = ::citations::BibTeXReader::cards(text.toStdString())) {
          model().sendEvent("file_added", "{\"type\":\"references\"}");
          addSourceCards(*read, fs::path(path).filename().string(), spot);
          continue;
        }
      }
    }
    if (size > kCopyInBackground) {
      keepInBackground(path, spot);
      continue;
    }
    auto kept = copiedAside[i] ? std::move(copied[i]) : sheets::AttachedFiles::keepFile(path);
    if (!kept) continue;
    placeKeptFile(*kept, spot, together);
  }
  if (tiles.paths.empty()) return;
  // Drawn and encoded on every core; only the icons are drawn here, once a type.
  sheets::AttachedFiles::FileCards cards;
  std::vector<size_t> types;
  types.reserve(tiles.paths.size());
  for (const std::string& full : tiles.paths) types.push_back(cards.prepare(full));
  std::vector<std::optional<QImage>> drawn(tiles.paths.size());
  std::vector<QByteArray> encoded(tiles.paths.size());
  // Only as many cards stay decoded as the picture cache holds: the rest, thousands at 400 kB
  // each, would not fit in memory. They keep the small copy a preview draws, and are decoded
  // whole when shown large.
  const size_t room = sheets::Pictures::mostCachedBytes();
  onEveryCore(tiles.paths.size(), [&](int i) {
    drawn[i] = cards.draw(tiles.paths[i], types[i]);
    if (!drawn[i]) return;
    if (auto png = sheets::AttachedFiles::encodeFileCard(*drawn[i])) encoded[i] = std::move(*png);
    if (static_cast<size_t>(i + 1) * static_cast<size_t>(drawn[i]->sizeInBytes()) > room)
      *drawn[i] = sheets::Pictures::smallCopy(*drawn[i]);
  });
  // A card that could not be drawn is left out, as one drawn alone would be.
  std::vector<QImage> cardsDrawn;
  std::vector<QByteArray> pngs;
  std::vector<std::optional<std::string>> files;
  std::vector<QPointF> spotsTaken;
  for (size_t i = 0; i < tiles.paths.size(); ++i) {
    if (!drawn[i]) continue;
    cardsDrawn.push_back(std::move(*drawn[i]));
    pngs.push_back(std::move(encoded[i]));
    files.push_back(tiles.kept[i]);
    spotsTaken.push_back(tiles.places[i]);
  }
  placePictures(pngs, std::nullopt, spotsTaken, files, &cardsDrawn);
}

void CanvasAdding::keepInBackground(const std::string& path, std::optional<QPointF> spot) {
  std::string folder = sheets::Pictures::workingFolder();
  std::string name = fs::path(path).filename().string();
  QPointer<CanvasModel> self(&model());
  auto shown = std::make_shared<std::atomic<int>>(-1);
  int sheet = sheetsShown_;
  ++copying_;
  threads::start(*QThreadPool::globalInstance(), [self, path, folder, name, spot, shown, sheet] {
    auto kept = sheets::AttachedFiles::keepFileIn(path, folder, [self, name, shown](double share) {
      int percent = static_cast<int>(share * 100);
      if (shown->exchange(percent) != percent)
        if (auto* target = self.data())
          threads::invoke(target, [self, name, percent] {
            if (self && self->hooks().onHint)
              self->hooks().onHint("Copying " + name + "… " + std::to_string(percent) + "%");
          });
      return !self.isNull();
    });
    auto drop = [kept, folder] {
      if (!kept) return;
      std::error_code ec;
      fs::remove_all(fs::path(folder) / "files" / fs::path(*kept).parent_path(), ec);
    };
    auto* target = self.data();
    if (!target) return drop();
    threads::invoke(target, [self, kept, folder, spot, drop, sheet] {
      if (!self) return drop();
      --self->copying_;
      // Another sheet took the canvas meanwhile: this copy belongs to no sheet.
      if (self->sheetsShown_ != sheet || sheets::Pictures::workingFolder() != folder) return drop();
      if (kept) self->placeKeptFile(*kept, spot);
    });
  });
}

void CanvasAdding::placeKeptFile(const std::string& kept, std::optional<QPointF> spot, Tiles* tiles) {
  auto where = sheets::AttachedFiles::fileURL(kept);
  std::string full = where.value_or((fs::path(sheets::Pictures::workingFolder()) / "files" / kept).string());
  std::string ext = extensionOf(kept);
  bool movie = sheets::AttachedFiles::isMovieFile(kept);
  model().sendEvent("file_added", std::string("{\"type\":\"") +
                                      (movie          ? "video"
                                       : ext == "pdf" ? "pdf"
                                                      : "other") +
                                      "\"}");
  auto placeTile = [&] {
    auto tile = sheets::AttachedFiles::fileCard(full);
    return tile ? addPictures({*tile}, spot, {kept}) : 0;
  };
  if (movie) {
    if (placeTile() == 0) return;
    Uuid id = images_.back().id;
    std::string folder = sheets::Pictures::workingFolder();
    int sheet = sheetsShown_;
    platform::MovieFrames* frames = movieFrames_;
    if (!frames) return;
    // The first frame is decoded and made ready to keep aside: the tile shows the file's card
    // until it comes.
    QPointer<CanvasModel> self(&model());
    threads::start(*QThreadPool::globalInstance(), [self, id, folder, full, sheet, frames] {
      std::optional<sheets::Pictures::Prepared> poster;
      if (auto still = sheets::AttachedFiles::movieFrame(full, *frames))
        poster = sheets::Pictures::prepare(*still);
      if (!poster) return;
      threads::post(QCoreApplication::instance(),
                    [self, id, folder, sheet, poster = std::move(*poster)]() mutable {
                      if (!self || self->sheetsShown_ != sheet ||
                          sheets::Pictures::workingFolder() != folder || !self->itemFor(id))
                        return;
                      auto size = sheets::Pictures::keepPrepared(std::move(poster), id);
                      if (!size || size->isEmpty()) return;
                      double k = 1;
                      if (self->bounds().width() > 0 && self->bounds().height() > 0)
                        k = std::min({0.4 * self->bounds().width() / self->zoom() / size->width(), 1.0,
                                      0.4 * self->bounds().height() / self->zoom() / size->height()});
                      self->writeCard(id, [&](SheetImage& image) {
                        QPointF middle = qrect(image.frame).center();
                        image.frame = centredOn(middle, *size * k);
                      });
                    });
    });
    return;
  }
  if (ext == "pdf") {
    // The file's tile at once, its card once the PDF has been read aside: a file from a synced or
    // shared folder may take long to read, or never finish.
    if (placeTile() == 0) return;
    Uuid id = images_.back().id;
    std::string folder = sheets::Pictures::workingFolder();
    QPointer<CanvasModel> self(&model());
    pdfReads_.begin(id);
    MarkdownPages::readPdfLater(
        full, &model(), false,
        [self, id, folder, sheet = sheetsShown_, full](std::optional<MarkdownPages::PdfPreview> preview,
                                                       bool late) {
          if (!self) return;
          bool gone = self->sheetsShown_ != sheet || sheets::Pictures::workingFolder() != folder;
          if (gone || !self->itemFor(id)) return self->pdfReads_.end(id, std::nullopt);
          if (!preview) {
            // The file stays, as its tile; the user is told why it is no card.
            std::string name = "“" + fs::path(full).filename().string() + "”";
            std::string told = late ? name + " couldn't be read"
                                    : "Vovadavare can't read " + name + " as a PDF, so it stays a file.";
            if (self->hooks().onHint) self->hooks().onHint(told);
            return self->pdfReads_.end(id, told);
          }
          self->pdfReads_.end(id, std::nullopt);
          Card card;
          card.kind = Card::Kind::pdf;
          card.size = Card::Size::card;
          card.title = preview->title;
          card.site = preview->site;
          card.byline = preview->byline;
          card.detail = preview->detail;
          if (preview->picture) {
            Uuid picture = Uuid::random();
            if (sheets::Pictures::savePicture(*preview->picture, picture)) card.picture = picture;
          }
          QSizeF size = cardSize(card);
          self->writeCard(id, [&](SheetImage& image) {
            image.frame = centredOn(qrect(image.frame).center(), size);
            image.title = card.title;
            image.card = card;
          });
        });
    return;
  }
  if ((ext == "md" || ext == "markdown") && sizeOf(full) <= kMostReadText) {
    if (auto bytes = readAll(full)) {
      QStringDecoder utf8(QStringDecoder::Utf8);
      QString text = utf8.decode(*bytes);
      if (!utf8.hasError())
        if (auto page = LinkCards::pageCard(text.toStdString())) {
          page->card.site = fs::path(full).filename().string();
          addCards({{page->card, std::nullopt, kept}}, spot);
          changeImages([&](auto& all) { all.back().words = page->words; });
          return;
        }
    }
  }
  if (!tiles || !spot) {
    placeTile();
    return;
  }
  tiles->paths.push_back(full);
  tiles->kept.push_back(kept);
  tiles->places.push_back(*spot);
}

bool CanvasAdding::isPictureFile(const std::string& path) {
  QMimeType type =
      QMimeDatabase().mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
  return type.isValid() && type.name().startsWith(QLatin1String("image/"));
}

int CanvasAdding::attachFiles(const std::vector<std::string>& paths) {
  std::vector<HandedFiles::File> pictures, others;
  for (const std::string& path : paths) {
    std::error_code ec;
    // Only regular files are added: a missing file, a folder or a device adds nothing and is not
    // counted as added.
    if (!fs::is_regular_file(path, ec)) continue;
    // A picture too large to read as one is kept as a file, as a dropped one is.
    if (isPictureFile(path) && sizeOf(path) <= Pasteboard::kLargestPictureRead)
      pictures.push_back({path, true, std::nullopt});
    else
      others.push_back({path, false, std::nullopt});
  }
  // What waits already goes first: these cascade on after it.
  bool waited = !handed_.empty() || handed_.reading > 0;
  handed_.hand(pictures, landingAnchor(), sheetsShown_, sheets::Pictures::workingFolder());
  handed_.hand(others, landingAnchor(), sheetsShown_, sheets::Pictures::workingFolder());
  if (waited) return static_cast<int>(pictures.size() + others.size());
  return attachHanded();
}

int CanvasAdding::attachHanded() {
  QElapsedTimer spent;
  spent.start();
  int took = 0;
  while (!handed_.empty() && handed_.reading == 0) {
    // Another sheet took the canvas meanwhile: what waits was handed to that one.
    if (handed_.sheet() != sheetsShown_ || handed_.folder() != sheets::Pictures::workingFolder()) {
      handed_.drop();
      break;
    }
    // Many pictures are read and kept aside, and this thread only places them.
    if (handed_.picturesNext() && handed_.waiting() > kFewWaiting) {
      readHandedAside();
      break;
    }
    std::vector<HandedFiles::File> run = handed_.take();
    if (run.front().picture) {
      took += attachPictures(run);
    } else if (run.size() > kEachItsOwnStep || run.front().spot) {
      readFilesAside(std::move(run));
      break;
    } else {
      // Placed together, on every core, as one step.
      std::vector<std::string> files;
      files.reserve(run.size());
      for (const auto& file : run) files.push_back(file.path);
      addFilesFrom(files, std::nullopt, handed_.anchor());
      took += static_cast<int>(files.size());
    }
    // A few files handed over together all go at once.
    if (handed_.waiting() > kFewWaiting && spent.elapsed() > 1000 * HandedFiles::kShareSeconds) break;
  }
  const int handed = took + static_cast<int>(handed_.waiting() + handed_.reading);
  if (handed_.empty() || handed_.reading > 0 || handed_.asked) return handed;
  handed_.asked = true;
  QPointer<CanvasModel> self(&model());
  threads::post(&model(), [self] {
    if (!self) return;
    self->handed_.asked = false;
    self->attachHanded();
  });
  return handed;
}

// Picture files read through the store's plain reader, decoded and encoded for keeping; what is
// left is to keep and place them, here.
struct CanvasAdding::PicturesRead {
  std::vector<std::string> paths;
  std::string folder;  // the working folder they were read for
  std::vector<std::optional<sheets::Pictures::Prepared>> read;
  std::vector<std::optional<std::string>> told;  // why the i-th is not added, for the user
  std::vector<char> unread;                      // the i-th is no picture any reader reads
  // With `looked`, each file is first looked at: one that is not a regular file is `gone`, one
  // over kLargestPictureRead `large`, and neither is read.
  bool looked = false;
  std::vector<char> gone, large;
  std::atomic<size_t> next = 0, done = 0;

  PicturesRead(std::vector<std::string> files, std::string into, bool look = false)
      : paths(std::move(files)),
        folder(std::move(into)),
        read(paths.size()),
        told(paths.size()),
        unread(paths.size(), 0),
        looked(look),
        gone(look ? paths.size() : 0, 0),
        large(look ? paths.size() : 0, 0) {}
  // On any thread.
  void take(size_t i) {
    if (looked) {
      struct stat st {};
      if (::stat(paths[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        gone[i] = 1;
        return;
      }
      if (st.st_size > Pasteboard::kLargestPictureRead) {
        large[i] = 1;
        return;
      }
    }
    auto bytes = core::store::read_plain(paths[i], size_t(Pasteboard::kLargestPictureRead));
    QByteArray data = bytes && *bytes ? QByteArray::fromStdString(**bytes) : QByteArray();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    if (data.isEmpty() || !QImageReader(&buffer).canRead()) {
      unread[i] = 1;
      return;
    }
    // Told from its header, before anything of it is decoded or kept.
    if (auto large = sheets::Pictures::tooLargeToAdd(data)) {
      told[i] = std::move(large);
      return;
    }
    read[i] = sheets::Pictures::prepare(data);
  }
  // Takes every file on the pool's threads; the last to finish runs `then` there.
  static void onPool(const std::shared_ptr<PicturesRead>& all, std::function<void()> then) {
    const size_t n = all->paths.size();
    if (n == 0) return then();
    auto work = [all, then, n] {
      for (size_t i; (i = all->next.fetch_add(1)) < n;) {
        all->take(i);
        if (all->done.fetch_add(1) + 1 == n) then();
      }
    };
    const size_t threads = size_t(std::max(2, QThread::idealThreadCount())) - 1;
    for (size_t t = 0; t < std::min(n, threads); ++t) threads::startBehind(work);
  }
};

// Read through the store's plain reader and decoded on every core; kept and placed here, in order.
int CanvasAdding::attachPictures(const std::vector<HandedFiles::File>& pictures) {
  QElapsedTimer spent;
  spent.start();
  size_t n = pictures.size();
  std::vector<std::string> paths;
  for (const auto& picture : pictures) paths.push_back(picture.path);
  PicturesRead r(std::move(paths), {});
  // Each picture is milliseconds of work: a helper for every one, at most one a core.
  int helpers =
      static_cast<int>(std::min<size_t>(n - 1, size_t(std::max(1, QThread::idealThreadCount())) - 1));
  shareWork(static_cast<int>(n), helpers, [&](int i) { r.take(size_t(i)); });
  int placed = placeEach(n, std::nullopt, landingSpots(n, handed_.anchor()), {},
                         [&](size_t i, const Uuid& id, QSize, const auto& unkept) -> std::optional<QSizeF> {
                           if (r.told[i] && hooks_.onHint) hooks_.onHint(*r.told[i]);
                           if (!r.read[i]) return std::nullopt;
                           return sheets::Pictures::keepPrepared(std::move(*r.read[i]), id, unkept);
                         });
  handed_.took(n, static_cast<double>(spent.nsecsElapsed()) / 1e9);
  return placed;
}

void CanvasAdding::readHandedAside() {
  std::vector<std::string> paths;
  for (auto& picture : handed_.take()) paths.push_back(std::move(picture.path));
  auto read = std::make_shared<PicturesRead>(std::move(paths), handed_.folder());
  handed_.reading = read->paths.size();
  QPointer<CanvasModel> self(&model());
  PicturesRead::onPool(read, [self, read, sheet = sheetsShown_] {
    threads::post(QCoreApplication::instance(), [self, read, sheet] {
      if (self) self->landHanded(read, sheet);
    });
  });
}

void CanvasAdding::landHanded(const std::shared_ptr<PicturesRead>& read, int sheet) {
  handed_.reading = 0;
  // Another sheet took the canvas meanwhile: these belong to no sheet.
  if (sheetsShown_ != sheet || sheets::Pictures::workingFolder() != read->folder) {
    attachHanded();
    return;
  }
  // The next share is read while this one is placed.
  if (handed_.picturesNext() && handed_.sheet() == sheet && handed_.folder() == read->folder)
    readHandedAside();
  QElapsedTimer spent;
  spent.start();
  const size_t n = read->paths.size();
  placeEach(n, std::nullopt, landingSpots(n, handed_.anchor()), {},
            [&](size_t i, const Uuid& id, QSize, const auto& unkept) -> std::optional<QSizeF> {
              if (read->told[i] && hooks_.onHint) hooks_.onHint(*read->told[i]);
              if (!read->read[i]) return std::nullopt;
              return sheets::Pictures::keepPrepared(std::move(*read->read[i]), id, unkept);
            });
  handed_.took(n, static_cast<double>(spent.nsecsElapsed()) / 1e9);
  if (handed_.reading == 0) attachHanded();
}

// Many plain files handed over at once, made ready on the pool: what each becomes is told from
// its name, and the cards of those that become plain tiles are drawn and encoded there under the
// kept value chosen for them. Each is copied into the sheet only once its card is placed, with the
// card's picture, so a save never meets a copy the sheet does not name yet; the interface thread
// places them a share at a time.
struct CanvasAdding::FilesRead {
  std::vector<std::string> paths;
  std::string folder;  // the working folder they are kept in
  int sheet = 0;
  std::vector<char> tile;           // the i-th becomes a plain tile, drawn aside
  std::vector<char> large;          // the i-th is copied aside after the others are placed
  std::vector<std::string> values;  // the value a tile's file is kept as
  std::vector<QString> types;       // a tile's type, by name
  std::vector<size_t> looks;        // a tile's type among the cards'
  sheets::AttachedFiles::FileCards cards;
  std::vector<std::optional<QImage>> drawn;
  std::vector<QByteArray> encoded;
  std::vector<QPointF> spots;  // where each lands, found once the first share lands
  size_t placed = 0;           // the files before this one are taken
  size_t share = 256;          // how many the next turn takes

  FilesRead(std::vector<std::string> files, std::string into, int on)
      : paths(std::move(files)),
        folder(std::move(into)),
        sheet(on),
        tile(paths.size(), 0),
        large(paths.size(), 0),
        values(paths.size()),
        types(paths.size()),
        looks(paths.size()),
        drawn(paths.size()),
        encoded(paths.size()) {}
  std::string kept(size_t i) const { return (fs::path(folder) / "files" / values[i]).string(); }
  // On any thread: whether the i-th becomes a plain tile, as placeKeptFile would tell, and its type.
  void sort(size_t i) {
    const std::string& path = paths[i];
    std::error_code ec;
    if (references(extensionOf(path)) || !fs::is_regular_file(path, ec)) return;
    if (sizeOf(path) > kCopyInBackground) {
      large[i] = 1;
      return;
    }
    values[i] = sheets::AttachedFiles::newKeptValue(fs::path(path).filename().string());
    const std::string ext = extensionOf(values[i]);
    if (ext == "pdf" || ext == "md" || ext == "markdown" || sheets::AttachedFiles::isMovieFile(values[i]))
      return;
    types[i] = QMimeDatabase()
                   .mimeTypeForFile(QString::fromStdString(kept(i)), QMimeDatabase::MatchExtension)
                   .name();
    tile[i] = 1;
  }
  // On any thread, once each type's icon is prepared. Only as many cards stay decoded as the
  // picture cache holds: the rest keep the small copy a preview draws.
  void draw(size_t i) {
    if (!tile[i]) return;
    drawn[i] = cards.draw(kept(i), looks[i]);
    if (!drawn[i]) return;
    if (auto png = sheets::AttachedFiles::encodeFileCard(*drawn[i])) encoded[i] = std::move(*png);
    if ((i + 1) * static_cast<size_t>(drawn[i]->sizeInBytes()) > sheets::Pictures::mostCachedBytes())
      *drawn[i] = sheets::Pictures::smallCopy(*drawn[i]);
  }
};

void CanvasAdding::readFilesAside(std::vector<HandedFiles::File> run) {
  std::vector<std::string> paths;
  std::vector<QPointF> spots;
  paths.reserve(run.size());
  for (auto& file : run) {
    paths.push_back(std::move(file.path));
    if (file.spot) spots.push_back(*file.spot);
  }
  auto read = std::make_shared<FilesRead>(std::move(paths), handed_.folder(), sheetsShown_);
  // Dropped at a point, each lands on the spot it was given.
  if (spots.size() == read->paths.size()) read->spots = std::move(spots);
  handed_.reading = read->paths.size();
  QPointer<CanvasModel> self(&model());
  eachOnPool(
      read->paths.size(), [read](size_t i) { read->sort(i); },
      [self, read] {
        threads::post(QCoreApplication::instance(), [self, read] {
          if (self) self->drawFilesAside(read);
        });
      });
}

void CanvasAdding::drawFilesAside(const std::shared_ptr<FilesRead>& read) {
  // Each type's icon, which only this thread may draw, once a type.
  std::unordered_map<QString, size_t> looks;
  for (size_t i = 0; i < read->paths.size(); ++i) {
    if (!read->tile[i]) continue;
    auto known = looks.find(read->types[i]);
    if (known == looks.end()) known = looks.emplace(read->types[i], read->cards.prepare(read->kept(i))).first;
    read->looks[i] = known->second;
  }
  QPointer<CanvasModel> self(&model());
  eachOnPool(
      read->paths.size(), [read](size_t i) { read->draw(i); },
      [self, read] {
        threads::post(QCoreApplication::instance(), [self, read] {
          if (self) self->landFiles(read);
        });
      });
}

void CanvasAdding::landFiles(const std::shared_ptr<FilesRead>& read) {
  const size_t n = read->paths.size();
  // Another sheet took the canvas meanwhile: nothing of these was copied into it.
  if (sheetsShown_ != read->sheet || sheets::Pictures::workingFolder() != read->folder) read->placed = n;
  QPointer<CanvasModel> self(&model());
  // A save under way prunes what its sheet does not name: the next share's copies wait for it.
  // They wait too for the last share's to be written, which a save asked for now waits for.
  if (read->placed < n && (sheets::Pictures::saveUnderWay() || sheets::Pictures::writingAside())) {
    QTimer::singleShot(5, &model(), [self, read] {
      if (self) self->landFiles(read);
    });
    return;
  }
  QElapsedTimer spent;
  spent.start();
  // File i at the i-th spot, whether it is placed or not: one copied aside lands later on its own.
  if (read->spots.empty() && read->placed < n) read->spots = landingSpots(n, handed_.anchor());
  const size_t from = read->placed, end = std::min(n, from + read->share);
  const std::vector<QPointF>& spots = read->spots;
  // The cards of a run of tiles, placed together as one step; file i takes the i-th spot.
  std::vector<size_t> run;
  std::vector<QPointF> runSpots;
  std::vector<std::optional<std::string>> files;
  auto placeRun = [&] {
    if (run.empty()) return;
    for (size_t k = 0; k < run.size(); ++k) model().sendEvent("file_added", "{\"type\":\"other\"}");
    placeEach(run.size(), std::nullopt, runSpots, files,
              [&](size_t k, const Uuid& id, QSize, const auto& unkept) -> std::optional<QSizeF> {
                const size_t i = run[k];
                auto copy = [path = read->paths[i], folder = read->folder,
                             value = read->values[i]]() -> std::optional<std::string> {
                  if (sheets::AttachedFiles::keepFileAs(path, folder, value, {})) return std::nullopt;
                  return std::string("its file could not be copied");
                };
                auto size = sheets::Pictures::keepDrawn(std::move(*read->drawn[i]), read->encoded[i], id,
                                                        unkept, std::move(copy));
                read->drawn[i].reset();
                read->encoded[i] = QByteArray();
                return size;
              });
    run.clear();
    runSpots.clear();
    files.clear();
  };
  for (size_t i = from; i < end; ++i) {
    if (read->large[i]) continue;
    if (!read->tile[i]) {
      placeRun();
      addFilesFrom({read->paths[i]}, spots[i], std::nullopt);
      continue;
    }
    // A card that could not be drawn is left out, as one drawn alone would be.
    if (!read->drawn[i] || read->encoded[i].isEmpty()) continue;
    run.push_back(i);
    runSpots.push_back(spots[i]);
    files.push_back(read->values[i]);
  }
  placeRun();
  read->placed = end;
  // The next share holds as many as this one's pace gets through in a share's time.
  const double seconds = std::max(1e-4, static_cast<double>(spent.nsecsElapsed()) / 1e9);
  read->share = std::clamp<size_t>(
      static_cast<size_t>(static_cast<double>(end - from) / seconds * HandedFiles::kShareSeconds), 64, 1024);
  if (read->placed < n) {
    threads::post(&model(), [self, read] {
      if (self) self->landFiles(read);
    });
    return;
  }
  // As when placed together: the big copies begin once the rest are placed, and land after them.
  if (sheetsShown_ == read->sheet && sheets::Pictures::workingFolder() == read->folder)
    for (size_t i = 0; i < n; ++i)
      if (read->large[i]) keepInBackground(read->paths[i], spots[i]);
  handed_.reading = 0;
  attachHanded();
}

// The pictures a drop names, read aside, and what else it offers, sorted as it came.
struct CanvasAdding::DropRead {
  std::shared_ptr<PicturesRead> pictures;
  // The drop's files named as pictures, in order, each read as pictures->paths of the same index.
  QList<QUrl> named;
  OfferedFiles offered;
  std::optional<QPointF> at;
  QPointF from;  // with no point: where the landing spots start, as the drop came
  int sheet = 0;
  bool ready = false;
};

bool CanvasAdding::dropAside(const Pasteboard::LocalFiles& files, std::optional<QPointF> at) {
  // Thousands may be named: here only until one is a regular file small enough to read; each is
  // looked at again, as it is read, on the pool.
  const bool any = std::any_of(files.pictures.begin(), files.pictures.end(), [](const QUrl& url) {
    return Pasteboard::isRegularFile(url) &&
           sizeOf(QFile::encodeName(url.toLocalFile()).toStdString()) <= Pasteboard::kLargestPictureRead;
  });
  if (!any) return false;
  auto drop = std::make_shared<DropRead>();
  std::vector<std::string> paths;
  paths.reserve(size_t(files.pictures.size()));
  for (const QUrl& url : files.pictures) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  drop->named = files.pictures;
  // The drop's data goes with the drop: what it names is sorted now.
  sortOffered(files.others, drop->offered);
  drop->pictures = std::make_shared<PicturesRead>(std::move(paths), sheets::Pictures::workingFolder(), true);
  drop->at = at;
  drop->from = landingAnchor();
  drop->sheet = sheetsShown_;
  readDropAside(drop);
  return true;
}

void CanvasAdding::readDropAside(const std::shared_ptr<DropRead>& drop) {
  drops_.push_back(drop);
  QPointer<CanvasModel> self(&model());
  PicturesRead::onPool(drop->pictures, [self, drop] {
    threads::post(QCoreApplication::instance(), [self, drop] {
      drop->ready = true;
      if (self) self->landDrops();
    });
  });
}

void CanvasAdding::landDrops() {
  while (!drops_.empty() && drops_.front()->ready) {
    std::shared_ptr<DropRead> drop = std::move(drops_.front());
    drops_.pop_front();
    // Another sheet took the canvas meanwhile: the drop belongs to no sheet.
    if (drop->sheet != sheetsShown_ || drop->pictures->folder != sheets::Pictures::workingFolder()) continue;
    landDrop(*drop);
  }
}

// As the drop would have landed at once: its pictures, then its other files and those that read
// as no picture, which are kept as files.
void CanvasAdding::landDrop(DropRead& drop) {
  LandingFrom from(*this, drop.from);
  const size_t strokesBefore = strokes_.size(), imagesBefore = images_.size();
  PicturesRead& read = *drop.pictures;
  // Those read, in order: the regular files small enough.
  std::vector<size_t> readable;
  for (size_t i = 0; i < read.paths.size(); ++i)
    if (!read.gone[i] && !read.large[i]) readable.push_back(i);
  const size_t n = readable.size();
  bool tooLarge = false;
  int placed = placeEach(n, drop.at, drop.at ? std::vector<QPointF>() : landingSpots(n), {},
                         [&](size_t k, const Uuid& id, QSize, const auto& unkept) -> std::optional<QSizeF> {
                           const size_t i = readable[k];
                           if (read.told[i]) {
                             tooLarge = true;
                             if (hooks_.onHint) hooks_.onHint(*read.told[i]);
                           }
                           if (!read.read[i]) return std::nullopt;
                           return sheets::Pictures::keepPrepared(std::move(*read.read[i]), id, unkept);
                         });
  QList<QUrl> unread;
  for (qsizetype k = 0; k < drop.named.size(); ++k)
    if (!read.gone[size_t(k)] && (read.large[size_t(k)] || read.unread[size_t(k)]))
      unread.append(drop.named[k]);
  sortOffered(unread, drop.offered);
  FilesAdded added = placeOffered(drop.offered, drop.at, placed, tooLarge);
  // Pasted, or dropped with no point, onto a view zoomed out: where it landed is shown.
  if (!drop.at && zoom_ < 0.99) markAdded(strokesBefore, imagesBefore);
  if (!hooks_.onImagesAdded) return;
  if (added.placed > 0 && !added.linksOrNotes) hooks_.onImagesAdded(added.placed);
  if (added.placed == 0 && !added.toldTooLarge) hooks_.onImagesAdded(0);
}

// --- link cards, quotes, words and stickers -----------------------------------------------------

void CanvasAdding::addLinkCards(const std::vector<std::string>& given, std::optional<QPointF> at) {
  std::vector<std::string> links;
  for (const std::string& link : given)
    if (QUrl(QString::fromStdString(link)).toString(QUrl::FullyEncoded).size() <=
        qsizetype(core::linkcards::kMostLinkBytes))
      links.push_back(link);
  if (links.size() < given.size() && hooks_.onHint)
    hooks_.onHint(std::string(kLinkTooLong) + " · ⇧⌘V pastes it as words");
  if (links.empty()) return;
  if (hooks_.onHint) {
    const std::string tail = " · ⇧⌘V pastes an address as words";
    if (links.size() == 1) {
      QUrl url(QString::fromStdString(links[0]));
      std::string host = hostOf(url);
      hooks_.onHint("Fetching a preview of " + (host.empty() ? std::string("the link") : host) + "…" + tail);
    } else {
      hooks_.onHint("Fetching " + std::to_string(links.size()) + " previews…" + tail);
    }
  }
  std::vector<CardItem> items;
  for (const std::string& link : links) {
    std::string text = QUrl(QString::fromStdString(link)).toString(QUrl::FullyEncoded).toStdString();
    items.push_back({cards::loading(text), text, std::nullopt});
  }
  int n = addCards(items, at);
  if (hooks_.onImagesAdded) hooks_.onImagesAdded(n);
  if (hooks_.onNewSources && n > 0) hooks_.onNewSources({images_.end() - n, images_.end()});
  fetchPreviews();
}

void CanvasAdding::addQuote(const std::string& words, const std::string& source, std::optional<QPointF> at) {
  QUrl url(QString::fromStdString(source));
  std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  Card card = cards::loading(text);
  card.kind = Card::Kind::quote;
  card.size = Card::Size::card;
  card.summary = words;
  addCards({{card, text, std::nullopt}}, at);
  model().sound("thunk");
  if (hooks_.onHint) {
    std::string host = hostOf(url);
    hooks_.onHint("Quote from " + (host.empty() ? std::string("the page") : service::strip_www(host)) +
                  " · ⇧⌘V pastes just the words");
  }
  fetchPreviews();
}

Uuid CanvasAdding::placeWords(const std::string& text, std::optional<double> fontSize, const QColor& colour,
                              QPointF at) {
  endTyping();
  putDown();
  beginChange();
  Stroke s;
  bool pen =
      pen_.tool && (*pen_.tool == sheets::DrawingTool::pencil || *pen_.tool == sheets::DrawingTool::gelPen ||
                    *pen_.tool == sheets::DrawingTool::highlighter);
  s.tool = pen ? *pen_.tool : sheets::DrawingTool::stencil;
  s.color = rgbaOf(colour);
  s.text = text;
  s.fontSize = fontSize.value_or(pen_.textSize);
  s.key = Uuid::random();
  s.points = {{at.x(), at.y()}};
  if (auto box = canvas::bounds(s)) {
    QPointF by = box->center() - at;
    s.points.set(0, {at.x() - by.x(), at.y() - by.y()});
  }
  changeStrokes([&](auto& all) { all.push_back(std::move(s)); });
  return settleNewNote();
}

Uuid CanvasAdding::placeSticker(const std::string& sticker, std::optional<double> angle, QPointF at,
                                double size, bool stuck) {
  endTyping();
  putDown();
  beginChange();
  static std::mt19937_64 tilts{std::random_device{}()};
  Stroke s;
  s.tool = sheets::DrawingTool::sticker;
  s.color = rgbaOf(pen_.color);
  s.points = {{at.x(), at.y()}};
  s.size = size;
  s.sticker = sticker;
  s.angle = angle ? *angle : std::uniform_real_distribution<double>(-0.12, std::nextafter(0.12, 1.0))(tilts);
  s.key = Uuid::random();
  changeStrokes([&](auto& all) { all.push_back(std::move(s)); });
  if (stuck) autoGroup(IndexSet{strokes_.size() - 1}, {at});
  return settleNewNote();
}

// --- cards in place -------------------------------------------------------------------------------

void CanvasAdding::changeCard(std::vector<SheetImage>& images, const Uuid& id,
                              const std::function<void(SheetImage&)>& change) {
  auto it = std::find_if(images.begin(), images.end(), [&](const SheetImage& i) { return i.id == id; });
  if (it == images.end()) return;
  double scale = 1;
  if (it->card) {
    double natural = cardSize(*it->card).width();
    if (natural > 0) scale = it->frame.w / natural;
  }
  change(*it);
  if (!it->card) return;
  QSizeF laid = cardSize(*it->card);
  double left = it->frame.x, top = it->frame.y + it->frame.h;
  it->frame = {left, top - scale * laid.height(), scale * laid.width(), scale * laid.height()};
}

void CanvasAdding::resizeCard(const Uuid& id, Card::Size size) {
  changeImages([&](auto& all) {
    changeCard(all, id, [&](SheetImage& image) {
      if (image.card) image.card->size = size;
    });
  });
}

bool CanvasAdding::cardTakesSize(size_t index, Card::Size size) const {
  if (index >= images_.size() || !images_[index].card) return false;
  const Card& card = *images_[index].card;
  if (card.size == size) return false;
  auto sizes = sizesFor(card, images_[index].link);
  return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

void CanvasAdding::setCardSize(Card::Size size, const IndexSet& pictures) {
  std::vector<Uuid> ids;
  for (size_t i : pictures)
    if (cardTakesSize(i, size)) ids.push_back(images_[i].id);
  if (ids.empty()) return;
  beginChange();
  for (const Uuid& id : ids) {
    resizeCard(id, size);
    setDirty(true);
    redrawAll();
  }
  model().sound("tick");
  if (hooks_.onHint) {
    static const char* names[] = {"Chip", "Card", "Large"};
    hooks_.onHint(
        size == Card::Size::page
            ? std::string(
                  "Page · picked up, its page is live: use it as in a browser · Tab for the next size")
            : std::string(names[static_cast<int>(size)]) + " · Tab for the next size");
  }
  if (size != Card::Size::page) return;
  std::vector<size_t> indices;
  for (const Uuid& id : ids)
    if (auto item = itemFor(id); item && item->isImage()) indices.push_back(item->index);
  shootPages(indices, false);
}

void CanvasAdding::stepCardSize(const IndexSet& picked, bool backwards) {
  for (size_t i : picked) {
    if (i >= images_.size() || !images_[i].card) continue;
    auto sizes = sizesFor(*images_[i].card, images_[i].link);
    auto at = std::find(sizes.begin(), sizes.end(), images_[i].card->size);
    if (at == sizes.end()) return;
    size_t count = sizes.size(), position = static_cast<size_t>(at - sizes.begin());
    size_t next = backwards ? (position + count - 1) % count : (position + 1) % count;
    setCardSize(sizes[next], picked);
    return;
  }
}

bool CanvasAdding::stepCardSize(bool backwards) {
  if (std::none_of(selectedImages_.begin(), selectedImages_.end(),
                   [&](size_t i) { return i < images_.size() && images_[i].card; }))
    return false;
  stepCardSize(selectedImages_, backwards);
  return true;
}

void CanvasAdding::pickCardSize(const std::string& raw) {
  if (auto size = cards::sizeFromRaw(raw)) setCardSize(*size, selectedImages_);
}

void CanvasAdding::setPictureFrame(const Uuid& id, const QRectF& frame) {
  auto item = itemFor(id);
  if (!item || !item->isImage()) return;
  changeImages([&](auto& all) {
    all[item->index].frame = {frame.x(), frame.y(), frame.width(), frame.height()};
  });
}

void CanvasAdding::writeCard(const Uuid& id, const std::function<void(SheetImage&)>& change) {
  edits().commit();
  auto kept = std::exchange(edits().next, sheets::SheetEdits::Step::Background);
  changeImages([&](auto& all) { changeCard(all, id, change); });
  edits().commit();
  edits().next = kept;
  setDirty(true);
  redrawAll();
}

// --- previews and page shots ----------------------------------------------------------------------

void CanvasAdding::fetchPreviews() {
  if (!previews_) return;
  for (const SheetImage& image : images_) {
    if (!image.card || !image.card->loading.value_or(false)) continue;
    if (fetching_.count(image.id)) continue;
    auto url = addressOf(image.link);
    if (!url) continue;
    Uuid id = image.id;
    fetching_.insert(id);
    QPointer<CanvasModel> self(&model());
    previews_->preview(
        *url,
        [self, id](std::optional<double> value) {
          if (self) self->previewProgress(value, id);
        },
        [self, id](LinkCards::Preview answer) {
          if (!self) return;
          self->fetching_.erase(id);
          self->setDownload(id, std::nullopt, true);
          self->takePreview(answer, id);
        });
  }
}

void CanvasAdding::previewProgress(std::optional<double> value, const Uuid& id) {
  QPointer<CanvasModel> self(&model());
  threads::post(&model(), [self, value, id] {
    if (self) self->setDownload(id, value, false);
  });
}

void CanvasAdding::setDownload(const Uuid& id, std::optional<double> value, bool done) {
  if (done) {
    if (!downloads_.erase(id)) return;
    redrawCard(id);
  } else {
    if (!fetching_.count(id)) return;
    downloads_[id] = value;
  }
  if (!downloads_.empty() && !downloadTicks_) {
    scheduleDownloadTick();
  } else if (downloads_.empty() && downloadTicks_) {
    clock_.cancel(downloadTicks_);
    downloadTicks_ = 0;
  }
}

void CanvasAdding::scheduleDownloadTick() {
  downloadTicks_ = clock_.after(0.05, [this] {
    downloadTicks_ = 0;
    for (const auto& entry : downloads_) redrawCard(entry.first);
    if (!downloads_.empty()) scheduleDownloadTick();
  });
}

void CanvasAdding::redrawCard(const Uuid& id) {
  auto item = itemFor(id);
  if (!item || !item->isImage()) return;
  QRectF frame = qrect(images_[item->index].frame);
  model().displayIn(QRectF(frame.topLeft() * zoom_ + offset_, frame.size() * zoom_).adjusted(-4, -4, 4, 4));
}

void CanvasAdding::takePreview(const LinkCards::Preview& preview, const Uuid& id) {
  auto item = itemFor(id);
  // A download nobody takes goes at once; only our own download folder is ours to clear.
  auto dropFile = [&] {
    if (preview.file) web::Downloads::release(*preview.file);
  };
  if (!item || !item->isImage() || !images_[item->index].card) return dropFile();
  const SheetImage& image = images_[item->index];
  if (image.card->zotero) return dropFile();
  Card card = *image.card;
  auto saved = [](const std::optional<QByteArray>& data) -> std::optional<Uuid> {
    if (!data) return std::nullopt;
    Uuid fresh = Uuid::random();
    if (!sheets::Pictures::savePicture(*data, fresh)) return std::nullopt;
    return fresh;
  };
  if (card.kind != Card::Kind::quote) {
    card.kind = preview.kind;
    card.summary = preview.summary;
    card.byline = preview.byline;
    card.authors = preview.authors;
    card.detail = preview.detail;
    card.record = preview.record;
    card.picture = saved(preview.picture);
  }
  card.title = preview.title;
  card.site = preview.site;
  if (card.kind == Card::Kind::quote)
    if (auto url = addressOf(image.link); url && !url->host().isEmpty())
      card.site = service::strip_www(hostOf(*url));
  card.icon = saved(preview.icon);
  card.loading.reset();
  std::optional<std::string> kept;
  if (preview.file) {
    kept = sheets::AttachedFiles::keepFile(*preview.file);
    dropFile();  // a file elsewhere is copied and left be
  }
  writeCard(id, [&](SheetImage& changed) {
    changed.card = card;
    changed.title = card.title;
    if (kept) changed.file = kept;
  });
  if (auto again = itemFor(id); again && again->isImage()) shootPages({again->index}, false);
}

void CanvasAdding::shootPages(const std::vector<size_t>& indices, bool force) {
  if (!pageShots_) return;
  for (size_t index : indices) {
    if (index >= images_.size()) continue;
    const SheetImage& image = images_[index];
    if (!image.card || image.card->size != Card::Size::page) continue;
    if (!force && image.card->shot) continue;
    if (image.card->loading.value_or(false)) continue;
    auto url = addressOf(image.link);
    if (!url) continue;
    QPointer<CanvasModel> self(&model());
    std::string folder = sheets::Pictures::workingFolder();
    Uuid id = image.id;
    pageShots_->waiting.push_back({*url, [self, folder, id, force](std::optional<QByteArray> shot) {
                                     if (self && shot) self->pageShotArrived(*shot, folder, id, force);
                                   }});
    pageShots_->next();
  }
}

void CanvasAdding::refreshCardPreview(const Uuid& id) {
  auto item = itemFor(id);
  if (!item || !item->isImage() || !images_[item->index].link) return;
  beginChange();
  size_t i = item->index;
  if (!images_[i].card) {
    if (auto url = addressOf(images_[i].link))
      changeImages(
          [&](auto& all) { all[i].card = cards::loading(url->toString(QUrl::FullyEncoded).toStdString()); });
  } else {
    changeImages([&](auto& all) { all[i].card->loading = true; });
  }
  setDirty(true);
  redrawAll();
  if (hooks_.onHint) hooks_.onHint("Fetching a fresh preview…");
  fetchPreviews();
}

// --- beside a card --------------------------------------------------------------------------------

QRectF CanvasAdding::openArea() const {
  core::Frame screen{0, 0, bounds_.width(), bounds_.height()};
  std::optional<core::Frame> covered;
  if (model().overlayFrame())
    covered = core::Frame{model().overlayFrame()->x(), model().overlayFrame()->y(),
                          model().overlayFrame()->width(), model().overlayFrame()->height()};
  core::Frame open = core::geometry::uncovered_area(screen, covered, 200);
  return {open.x, open.y, open.w, open.h};
}

QPointF CanvasAdding::spotBeside(QSizeF size) const {
  std::optional<core::Frame> source;
  if (model().overlaySource())
    for (const SheetImage& image : images_)
      if (image.id == *model().overlaySource()) {
        source = core::Frame{image.frame.x, image.frame.y, image.frame.w, image.frame.h};
        break;
      }
  QRectF area = openArea();
  core::Frame open{(area.x() - offset_.x()) / zoom_, (area.y() - offset_.y()) / zoom_, area.width() / zoom_,
                   area.height() / zoom_};
  auto spot = core::geometry::spot_beside_card(source, model().stuckFromOverlay(),
                                               {size.width(), size.height()}, open);
  return {spot.x, spot.y};
}

// --- auto-grouping --------------------------------------------------------------------------------

std::optional<CanvasAdding::Holder> CanvasAdding::findHolder(const std::vector<QPointF>& points,
                                                             const IndexSet& newStrokes) {
  QPointF a = model().sheetPoint({0, 0}), b = model().sheetPoint({bounds_.width(), bounds_.height()});
  double limit = std::abs((b.x() - a.x()) * (b.y() - a.y())) / 2;
  std::vector<core::geometry::HolderCandidate> candidates;
  std::vector<Holder> holders;
  // A drawn shape holds none of the points beyond its box, so only shapes whose box meets the
  // points' are looked at closely: a line's cost stays the same on a full sheet.
  constexpr double far = std::numeric_limits<double>::infinity();
  double left = far, bottom = far, right = -far, top = -far;
  for (QPointF p : points) {
    left = std::fmin(left, p.x());
    bottom = std::fmin(bottom, p.y());
    right = std::fmax(right, p.x());
    top = std::fmax(top, p.y());
  }
  // Each stroke's points' box is kept with its drawn box, so a line's cost stays the same on a
  // full sheet rather than going over every point of it each time.
  if (strokeBounds_.size() != strokes_.size()) strokeBounds_.assign(strokes_.size(), {});
  auto apart = [&](size_t index) {
    if (points.empty()) return false;
    auto& boxes = strokeBounds_[index];
    if (!(boxes.known & StrokeBoxes::pointsKnown)) {
      double l = far, b = far, r = -far, t = -far;
      // Comparisons rather than fmin and fmax, which are calls. A NaN leaves the box as it was,
      // as with them.
      for (const auto& p : strokes_[index].points) {
        l = p.x < l ? p.x : l;
        b = p.y < b ? p.y : b;
        r = p.x > r ? p.x : r;
        t = p.y > t ? p.y : t;
      }
      boxes.points = {l, b, r, t};
      boxes.known |= StrokeBoxes::pointsKnown;
    }
    auto [l, b, r, t] = boxes.points;
    return r < left || l > right || t < bottom || b > top;
  };
  for (size_t i = 0; i < images_.size(); ++i) {
    const auto& f = images_[i].frame;
    if (!(f.w * f.h < limit)) continue;
    candidates.push_back({{f.x, f.y, f.w, f.h}, std::nullopt});
    holders.push_back({true, i});
  }
  auto holding = [&](size_t index) {
    auto& boxes = strokeBounds_[index];
    Holding& kind = boxes.holding;
    if (!(boxes.known & StrokeBoxes::holdingKnown)) {
      const Stroke& s = strokes_[index];
      kind = Holding::nothing;
      if (s.note) {
        kind = Holding::note;
      } else if (!s.text && !s.area && sheets::isPen(s.tool) && s.points.size() >= 8) {
        std::vector<core::Spot> outline;
        outline.reserve(s.points.size());
        for (const auto& p : s.points) outline.push_back({p.x, p.y});
        if (core::geometry::is_closed_loop(outline)) kind = Holding::loop;
      }
      boxes.known |= StrokeBoxes::holdingKnown;
    }
    return kind;
  };
  for (size_t i = 0; i < strokes_.size(); ++i) {
    if (newStrokes.count(i)) continue;
    const Holding kind = holding(i);
    if (kind == Holding::nothing) continue;
    const Stroke& s = strokes_[i];
    if (kind == Holding::note) {
      if (auto f = noteFrame(s)) {
        candidates.push_back({{f->x(), f->y(), f->width(), f->height()}, std::nullopt});
        holders.push_back({false, i});
      }
      continue;
    }
    if (apart(i)) continue;
    std::vector<core::Spot> outline;
    for (const auto& p : s.points) outline.push_back({p.x, p.y});
    QPolygonF polygon;
    for (const auto& p : s.points) polygon << QPointF(p.x, p.y);
    QRectF box = polygon.boundingRect();
    candidates.push_back({{box.x(), box.y(), box.width(), box.height()}, outline});
    holders.push_back({false, i});
  }
  std::vector<core::Spot> spots;
  for (QPointF p : points) spots.push_back({p.x(), p.y()});
  auto chosen = core::geometry::pick_holder(candidates, spots);
  if (!chosen) return std::nullopt;
  return holders[*chosen];
}

void CanvasAdding::autoGroup(size_t index) {
  if (index >= strokes_.size()) return;
  autoGroup(IndexSet{index}, qpoints(strokes_[index].points));
}

void CanvasAdding::autoGroup(const IndexSet& newStrokes, const std::vector<QPointF>& points) {
  if (points.empty()) return;
  auto holder = findHolder(points, newStrokes);
  if (!holder) return;
  std::string kind;
  if (holder->isImage)
    kind = images_[holder->index].file ? "file" : "picture";
  else
    kind = strokes_[holder->index].note ? "note" : "shape";
  core::edit::cases::Group group;
  for (size_t i : newStrokes)
    if (i < strokes_.size()) group.ids.push_back(thingID(Item::stroke(i)).to_string());
  // The core groups units of one scope: the holder joins the new strokes in a group of the
  // scope the user is in, so they move together.
  group.ids.push_back(
      thingID(holder->isImage ? Item::image(holder->index) : Item::stroke(holder->index)).to_string());
  if (scope_) group.within = scope_->to_string();
  auto applied = edits().applyInPlace(group, true, false);
  if (!applied) return;
  // The strokes take their new groups where they lie, at their depth.
  model().takeEditedInPlace(applied->sheet);
  if (hooks_.onAutoGrouped) hooks_.onAutoGrouped(kind);
}

}  // namespace canvas
