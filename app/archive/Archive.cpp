/*
 * Turns whatever a drop offers into entries of one folder and answers for their listing and
 * pictures. Each kept thing is built under a hidden name inside that folder and then renamed by
 * place(), so reload(), which skips hidden names, lists only finished entries. Large copies and
 * thumbnails run on pool_; their results are posted back to the application object, where members
 * change after a look at the shared alive_ flag. The thumbnail cache lives in three members that
 * have to change together: thumbnails_, order_ and cacheBytes_.
 */
#include "app/archive/Archive.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/cards/PdfPages.h"
#include "app/platform/ClipboardTypes.h"
#include "app/platform/Desktop.h"
#include "app/platform/MovieFrames.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/Cards.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/SheetPictures.h"
#include "app/threads/Handoff.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/store/files.h"
#include "core/store/folder_names.h"
#include "service/link_previews.h"

namespace archive {

namespace fs = std::filesystem;

namespace {

void logFailure(const std::string& text) {
  qWarning().noquote() << QString::fromStdString("Vovadavare: " + text);
}

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  while (seen < count && finder.toNextBoundary() >= 0) ++seen;
  if (seen < count || finder.position() < 0) return text;
  return text.left(finder.position());
}

// At most `bytes` UTF-8 bytes of `text`, never splitting a character.
QString firstBytes(const QString& text, qsizetype bytes) {
  if (text.toUtf8().size() <= bytes) return text;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype last = 0;
  // Walks whole characters and keeps the last boundary that still fits: "éé" with 3 bytes measures
  // 2, then 4, and gives "é". A first character larger than the limit gives an empty text.
  for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
    if (text.left(at).toUtf8().size() > bytes) break;
    last = at;
  }
  return text.left(last);
}

// No leading dots (the entry would be hidden), at most 200 bytes.
QString tidy(QString name) {
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  // A null character would end the name early once it is passed to the system as a C string.
  name.remove(QChar(0));
  return firstBytes(name, 200);
}

// Copies `source` to `destination` below a folder others may shape: folders are made, plain files
// copied without their execute bits, links kept as links, and pipes, sockets and devices passed
// over. Stops at the first failure with its text.
vova::Result<void, std::string> copyEntry(const fs::path& source, const fs::path& destination, int depth) {
  std::error_code ec;
  if (depth > 64) return vova::err(std::string("folders nested too deep"));
  // Looks at the link itself, not at its target, so a link to a folder is copied as a link and not
  // walked into.
  fs::file_status status = fs::symlink_status(source, ec);
  if (ec) return vova::err(ec.message());
  if (fs::is_symlink(status) || fs::is_regular_file(status)) {
    VOVA_TRY_VOID(core::store::copy_tree(source.string(), destination.string()));
    if (fs::is_regular_file(status))
      fs::permissions(destination, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::remove | fs::perm_options::nofollow, ec);
    return {};
  }
  if (!fs::is_directory(status)) return {};
  if (!fs::create_directory(destination, ec) && ec) return vova::err(ec.message());
  fs::directory_iterator it(source, ec);
  if (ec) return vova::err(ec.message());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return vova::err(ec.message());
    VOVA_TRY_VOID(copyEntry(it->path(), destination / it->path().filename(), depth + 1));
  }
  // A failing increment makes the iterator equal to end, so the loop stops before its own check;
  // this one tells a broken listing from a finished one.
  if (ec) return vova::err(ec.message());
  return {};
}

QImage fitted(const QImage& image, int side) {
  if (image.isNull() || (image.width() <= side && image.height() <= side)) return image;
  return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A thumbnail of a plain file, made off the main thread: a picture read at its scaled size, a
// PDF's first page or a movie's first frame.
QImage makeThumbnail(const std::string& path, platform::MovieFrames* movies) {
  // Read through the file opened here: nothing put at the name after the check is read instead.
  platform::OpenedFile opened(QString::fromStdString(path));
  if (!opened.isOpen()) return {};
  const int side = Archive::kThumbnailPixels;
  QString file = QString::fromStdString(path);
  QImageReader reader(opened.path());
  if (reader.canRead()) {
    QSize size = reader.size();
    // Scaling is asked of the reader before it decodes, so a 4032 by 3024 photo arrives as 168 by
    // 126.
    if (size.isValid() && (size.width() > side || size.height() > side))
      reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull()) return fitted(image, side);
  }
  if (file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
    if (auto pdf = cards::PdfFile::open(file)) {
      QSizeF points = pdf->uprightSize(0);
      if (!points.isEmpty()) return pdf->render(0, points.scaled(side, side, Qt::KeepAspectRatio).toSize());
    }
  }
  if (movies && sheets::AttachedFiles::isMovieFile(path))
    if (auto frame = movies->firstFrame(path)) return fitted(*frame, side);
  return {};
}

// The file type's icon, else a plain page.
QImage typeIcon(const std::string& path) {
  // Kept for the life of the program and without a lock, so this has to stay on the main thread,
  // where thumbnail() calls it.
  static std::map<QString, QImage> icons;
  QMimeDatabase types;
  QMimeType type = types.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
  QString key = type.name();
  if (auto it = icons.find(key); it != icons.end()) return it->second;
  const int side = Archive::kThumbnailPixels;
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  QImage image = icon.isNull() ? QImage() : icon.pixmap(side, side).toImage();
  if (image.isNull()) {
    image = QImage(side * 3 / 4, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(80, 72, 64), 4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 4, image.width() - 8, image.height() - 8), 8, 8);
  }
  icons.emplace(key, image);
  return image;
}

bool isCard(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
      .endsWith(QStringLiteral(".vunkocard"), Qt::CaseInsensitive);
}

}  // namespace

// The folder is asked for again on each use. The Trash is held by reference and has to outlive
// this object.
Archive::Archive(std::function<std::string()> folder, platform::Trash& trash)
    : folder_(std::move(folder)), trash_(trash) {}

// Clears the flag first, then waits until no worker is left, however long a large copy takes.
// Results posted but not yet run hold their own reference to the flag, read false and keep away
// from this object.
Archive::~Archive() {
  *alive_ = false;
  threads::waitForDone(pool_);
}

std::string Archive::folder() const { return folder_ ? folder_() : std::string(); }

std::string Archive::url(const std::string& name) const { return (fs::path(folder()) / name).string(); }

bool Archive::reload() {
  std::string where = folder();
  std::error_code ec;
  std::vector<Item> listed;
  if (!where.empty()) {
    fs::directory_iterator it(where, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      // Also hides the half-built entries named by buildName().
      if (name.starts_with(".")) continue;
      Item item{name};
      struct statx info {};
      // The link's own birth time, not its target's. A file system that keeps none leaves the mask
      // bit clear and the item stays at kDistantPast, which sorts last. 5 s and 250000000 ns give
      // 5250 ms.
      if (::statx(AT_FDCWD, it->path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) == 0 &&
          (info.stx_mask & STATX_BTIME))
        item.added = int64_t(info.stx_btime.tv_sec) * 1000 + info.stx_btime.tv_nsec / 1000000;
      listed.push_back(std::move(item));
    }
  }
  // An error halfway through the listing counts as well, so a partial list never replaces items_.
  bool failed = where.empty() || ec;
  if (failed) {
    if (!unreadable_) {
      unreadable_ = true;
      Q_EMIT changed();
    }
    return false;
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Item& a, const Item& b) { return a.added > b.added; });
  // Has to come before the early return below, so that an unchanged listing also lets thumbnails
  // that came to nothing be tried again.
  barren_.clear();
  if (listed == items_ && !unreadable_) return true;
  items_ = std::move(listed);
  unreadable_ = false;
  Q_EMIT changed();
  return true;
}

// The leading dot hides it from reload(), and the random UUID keeps copies running side by side
// apart.
std::string Archive::buildName() const {
  return ".building " + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Picks a free name and renames without replacing, in one step: an entry that took the name in
// between makes errno EEXIST and the search starts over, up to 100 times. The built copy has to
// lie in the archive folder, as a rename cannot cross file systems. On failure it is removed here,
// not by the caller.
std::optional<std::string> Archive::place(const std::string& built, const std::string& name) {
  std::string where = folder();
  std::error_code ec;
  for (int tries = 0; tries < 100; ++tries) {
    std::string target = core::store::unique_path(name, where);
    if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return fs::path(target).filename().string();
    if (errno == EEXIST) continue;
    logFailure("couldn't archive " + name + ": " + std::error_code(errno, std::generic_category()).message());
    break;
  }
  fs::remove_all(built, ec);
  return std::nullopt;
}

// The first form present decides: a card, local files, a picture, a quote, links, then plain text.
// The order matters because one drag often carries several of them. A form that is present but
// can't be kept returns 0 without trying later ones, except for a picture that fails to decode.
int Archive::take(const QMimeData& data) {
  if (data.hasFormat(cards::clippingType())) {
    std::optional<QByteArray> preview;
    if (data.hasFormat(platform::mime::kPng)) preview = data.data(platform::mime::kPng);
    return keepCard(data.data(cards::clippingType()), preview) ? 1 : 0;
  }
  QList<QUrl> files = canvas::Pasteboard::localFiles(data);
  if (!files.isEmpty()) return keepFiles(files);
  for (const char* type : {platform::mime::kPng, platform::mime::kTiff}) {
    if (!data.hasFormat(type)) continue;
    QImage picture = QImage::fromData(data.data(type));
    QByteArray png;
    QBuffer buffer(&png);
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) continue;
    return keepData(png, "Picture " + pictureStamp(QDateTime::currentDateTime()) + ".png") ? 1 : 0;
  }
  if (auto quote = canvas::Pasteboard::quote(data)) {
    QUrl page(QString::fromStdString(quote->source));
    std::string host = page.host().toStdString();
    std::string site = host.empty() ? "page" : service::strip_www(host);
    // Both values go in with one arg call, so a "%2" inside the quoted words is not taken for a
    // placeholder.
    QString text = QStringLiteral("“%1” — %2")
                       .arg(QString::fromStdString(quote->words), page.toString(QUrl::FullyEncoded));
    return keepText(text, "Quote · " + site) ? 1 : 0;
  }
  QList<QUrl> links = canvas::Pasteboard::links(data);
  if (!links.isEmpty()) {
    std::optional<QString> title;
    if (links.size() == 1 && data.hasFormat(platform::mime::kMozUrl)) {
      // text/x-moz-url: the address and the page's title on the next line, in UTF-16.
      QByteArray raw = data.data(platform::mime::kMozUrl);
      QString both = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
      QStringList lines = both.split(QLatin1Char('\n'));
      if (lines.size() >= 2) title = lines[1].trimmed();
    }
    int kept = 0;
    for (const QUrl& link : links) kept += keepLink(link, title) ? 1 : 0;
    return kept;
  }
  if (auto text = canvas::Pasteboard::text(data); text && !text->trimmed().isEmpty()) {
    QString line = QStringLiteral("Words");
    for (const QString& l : text->split(QLatin1Char('\n')))
      if (!l.trimmed().isEmpty()) {
        line = l;
        break;
      }
    return keepText(*text, firstCharacters(line, 40).toStdString()) ? 1 : 0;
  }
  return 0;
}

// Builds a folder that holds the clipping as card.json, the pictures and files it refers to, and
// the preview if given. A clipping without one readable image is refused before anything is made.
// Pictures and files that can't be read are left out, whereas a failure to write card.json or the
// preview gives up the whole card.
bool Archive::keepCard(const QByteArray& clipping, const std::optional<QByteArray>& preview) {
  auto json = core::json::parse(std::string_view(clipping.constData(), static_cast<size_t>(clipping.size())));
  std::vector<sheets::SheetImage> images;
  const auto* object = json ? json->if_object() : nullptr;
  const auto* list = object && object->find("images") ? object->find("images")->if_array() : nullptr;
  if (list)
    for (const auto& value : *list)
      if (auto image = sheets::imageFromJson(core::json::to_text(value, core::json::Layout::Compact)))
        images.push_back(std::move(*image));
  if (images.empty()) return false;
  std::string where = folder();
  if (where.empty()) return false;
  std::string built = (fs::path(where) / buildName()).string();
  std::error_code ec;
  auto fail = [&](const std::string& why) {
    logFailure("couldn't archive a card: " + why);
    fs::remove_all(built, ec);
    return false;
  };
  if (!fs::create_directory(built, ec)) return fail(ec ? ec.message() : "the folder was there");
  for (const auto& image : images) {
    std::vector<core::Uuid> ids;
    if (image.card)
      ids = cards::pictureIDs(*image.card);
    else
      ids.push_back(image.id);
    for (const auto& id : ids) {
      auto from = sheets::Pictures::pictureURL(id);
      if (!from) continue;
      std::string name = fs::path(*from).filename().string();
      if (!core::store::safe_name(name)) continue;
      auto bytes = core::store::read_plain(*from);
      if (bytes && *bytes) (void)core::store::write_below(built, "pictures/" + name, **bytes, false);
    }
    // The path comes out of the clipping, so it is checked before it is joined to a folder.
    if (image.file && core::store::safe_relative(*image.file)) {
      auto from = sheets::AttachedFiles::fileURL(*image.file);
      if (!from) from = core::store::confined(sheets::Pictures::workingFolder() + "/files", *image.file);
      if (from) {
        auto bytes = core::store::read_plain(*from);
        if (bytes && *bytes) (void)core::store::write_below(built, "files/" + *image.file, **bytes, false);
      }
    }
  }
  // The clipping's own bytes, not the parsed images written out again, so fields the parser passes
  // over are kept.
  auto written = core::store::write_below(built, "card.json",
                                          std::string_view(clipping.constData(), size_t(clipping.size())));
  if (!written) return fail(written.error());
  if (preview) {
    auto shown = core::store::write_below(built, "preview.png",
                                          std::string_view(preview->constData(), size_t(preview->size())));
    if (!shown) return fail(shown.error());
  }
  const auto& first = images.front();
  std::string title = first.card ? first.card->title : first.title.value_or("Card");
  auto placed = place(built, fileName(title) + ".vunkocard");
  if (!placed) return false;
  reload();
  return true;
}

// A file that fails is logged and the others go on. The count includes large copies that have only
// been started.
int Archive::keepFiles(const QList<QUrl>& files) {
  std::string where = folder();
  int kept = 0;
  for (const QUrl& file : files) {
    if (!file.isLocalFile()) continue;
    fs::path from(file.toLocalFile().toStdString());
    std::string name = entryName(from.filename().string());
    if (where.empty()) {
      logFailure("couldn't archive " + name + ": no archive folder");
      continue;
    }
    std::string built = (fs::path(where) / buildName()).string();
    std::error_code ec;
    auto status = fs::symlink_status(from, ec);
    // On an error file_size returns the largest number, which would pass for a large file, so ec
    // is looked at after the comparison. 64 MiB exactly is still copied here, and so is a folder
    // of any size.
    if (fs::is_regular_file(status) && fs::file_size(from, ec) > kLargeFile && !ec) {
      // A large file is copied aside and shows up once it is whole.
      threads::start(pool_, [this, from, built, name, alive = alive_] {
        // The worker uses only its captured values and copyEntry; place and reload wait for the
        // posted part because they use the members.
        auto copied = copyEntry(from, built, 0);
        threads::post(QCoreApplication::instance(), [this, built, name, copied, alive] {
          std::error_code ignored;
          if (!copied) {
            logFailure("couldn't archive " + name + ": " + copied.error());
            fs::remove_all(built, ignored);
            return;
          }
          if (!*alive) return;
          if (place(built, name)) reload();
        });
      });
      ++kept;
      continue;
    }
    auto copied = copyEntry(from, built, 0);
    if (!copied) {
      logFailure("couldn't archive " + name + ": " + copied.error());
      fs::remove_all(built, ec);
      continue;
    }
    // A pipe, socket or device copies as nothing.
    if (!fs::exists(fs::symlink_status(built, ec))) continue;
    if (place(built, name)) ++kept;
  }
  if (kept > 0) reload();
  return kept;
}

// Writes under a build name first, given relative to the folder for write_below and as a full path
// for place. Callers add the extension before entryName runs, which shortens stem and extension
// separately.
bool Archive::keepData(const QByteArray& bytes, const std::string& name) {
  std::string where = folder();
  if (where.empty()) {
    logFailure("couldn't archive " + name + ": no archive folder");
    return false;
  }
  std::string built = buildName();
  auto written =
      core::store::write_below(where, built, std::string_view(bytes.constData(), size_t(bytes.size())));
  if (!written) {
    logFailure("couldn't archive " + name + ": " + written.error());
    std::error_code ec;
    fs::remove(fs::path(where) / built, ec);
    return false;
  }
  if (!place((fs::path(where) / built).string(), entryName(name))) return false;
  reload();
  return true;
}

bool Archive::keepText(const QString& text, const std::string& name) {
  return keepData(text.toUtf8(), fileName(name) + ".txt");
}

bool Archive::keepLink(const QUrl& link, const std::optional<QString>& title) {
  QByteArray address = link.toEncoded();
  if (!link.isValid() || address.isEmpty()) return false;
  plist_t dict = plist_new_dict();
  // The dictionary takes over the string node, so freeing the dictionary frees both.
  plist_dict_set_item(dict, "URL", plist_new_string(address.constData()));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(dict, &xml, &length);
  plist_free(dict);
  if (!xml) return false;
  QByteArray bytes(xml, static_cast<qsizetype>(length));
  free(xml);
  std::string name;
  if (title) {
    name = title->toStdString();
  } else {
    QString host = link.host(QUrl::FullyEncoded);
    name = host.isEmpty() ? "Link" : host.remove(QStringLiteral("www.")).toStdString();
  }
  return keepData(bytes, fileName(name) + ".webloc");
}

// Only a removal whose place in the Trash is known can be put back. A failed one forgets the
// previous removal as well.
void Archive::remove(const Item& item) {
  std::string inTrash;
  bool moved = trash_.moveToTrash(url(item.name), &inTrash);
  std::optional<Removed> removed;
  if (moved && !inTrash.empty()) removed = Removed{item.name, inTrash};
  bool told = removed != lastRemoved_;
  lastRemoved_ = removed;
  // The cache goes by name, so a later entry of the same name would otherwise show this one's
  // picture.
  if (auto it = thumbnails_.find(item.name); it != thumbnails_.end()) {
    cacheBytes_ -= size_t(it->second.first.sizeInBytes());
    order_.erase(it->second.second);
    thumbnails_.erase(it);
  }
  if (told) Q_EMIT changed();
  // Comes last, because item may be an element of items_, which a new listing replaces.
  reload();
}

// Forgets the removal before trying, so each one gets a single attempt whether or not it succeeds.
// Then it renames like place(), taking a new free name if another entry got there first.
bool Archive::putBack() {
  if (!lastRemoved_) return false;
  Removed removed = *std::exchange(lastRemoved_, std::nullopt);
  Q_EMIT changed();
  std::string where = folder();
  std::error_code ec;
  if (where.empty() || !fs::exists(fs::symlink_status(removed.inTrash, ec))) {
    logFailure("couldn't put back " + removed.name + ": it is no longer in the Trash");
    return false;
  }
  std::optional<std::string> failure;
  for (int tries = 0; tries < 100; ++tries) {
    std::string target = core::store::unique_path(removed.name, where);
    if (::renameat2(AT_FDCWD, removed.inTrash.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      failure.reset();
      break;
    }
    failure = std::error_code(errno, std::generic_category()).message();
    if (errno != EEXIST) break;
  }
  if (failure) {
    logFailure("couldn't put back " + removed.name + ": " + *failure);
    return false;
  }
  // The Trash's record of where it came from goes with it.
  fs::path kept(removed.inTrash);
  // In a Trash with files and info side by side, files/a.png has its record in
  // info/a.png.trashinfo. Any other layout is left alone.
  if (kept.parent_path().filename() == "files") {
    fs::path info = kept.parent_path().parent_path() / "info" / (kept.filename().string() + ".trashinfo");
    fs::remove(info, ec);
  }
  reload();
  return true;
}

// Doesn't wait for a worker: without a cached picture or a card's preview it starts generate() and
// returns an icon.
QImage Archive::thumbnail(const Item& item) {
  if (auto it = thumbnails_.find(item.name); it != thumbnails_.end()) {
    // Moves the node itself to the back, so the iterator kept in thumbnails_ stays valid and the
    // front remains the one shown longest ago.
    order_.splice(order_.end(), order_, it->second.second);
    return it->second.first;
  }
  std::string path = url(item.name);
  if (isCard(item.name)) {
    auto bytes = core::store::read_below(path, "preview.png");
    if (bytes && *bytes) {
      QImage preview = fitted(QImage::fromData(QByteArray::fromStdString(**bytes)), kThumbnailPixels);
      if (!preview.isNull()) {
        cache(item.name, preview);
        return preview;
      }
    }
  }
  generate(item.name);
  return typeIcon(path);
}

// An old picture of the same name is taken out first, so its bytes aren't counted twice and order_
// holds each name once.
void Archive::cache(const std::string& name, QImage image) {
  if (auto it = thumbnails_.find(name); it != thumbnails_.end()) {
    cacheBytes_ -= size_t(it->second.first.sizeInBytes());
    order_.erase(it->second.second);
    thumbnails_.erase(it);
  }
  // Has to be read before the move below, which empties the image.
  cacheBytes_ += size_t(image.sizeInBytes());
  order_.push_back(name);
  thumbnails_.emplace(name, std::pair{std::move(image), std::prev(order_.end())});
  // Drops from the front until the rest fits 64 MiB, but the newest stays even if it is too large
  // alone. A 168 by 168 picture at 4 bytes a pixel takes 112896 bytes, so 594 of them fit.
  while (cacheBytes_ > kThumbnailBudget && order_.size() > 1) {
    auto oldest = thumbnails_.find(order_.front());
    cacheBytes_ -= size_t(oldest->second.first.sizeInBytes());
    thumbnails_.erase(oldest);
    order_.pop_front();
  }
}

void Archive::generate(const std::string& name) {
  // A name that came to nothing or is already with a worker is not asked for again; insert both
  // tests and marks it. The posted part clears the mark, with or without a picture.
  if (barren_.count(name) || !making_.insert(name).second) return;
  std::string path = url(name);
  threads::start(pool_, [this, name, path, movies = movieFrames, alive = alive_] {
    QImage made = makeThumbnail(path, movies);
    threads::post(QCoreApplication::instance(), [this, name, made = std::move(made), alive] {
      if (!*alive) return;
      making_.erase(name);
      // Nothing to show is not asked for again until the next listing.
      if (made.isNull()) {
        barren_.insert(name);
        return;
      }
      cache(name, made);
      Q_EMIT thumbnailsChanged();
    });
  });
}

// Waiting for the workers isn't enough, as their results are still queued for this thread; sending
// the queued calls runs them before the function returns.
void Archive::waitForThumbnails() {
  threads::waitForDone(pool_);
  QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

// The order matters: breaks become spaces before the trim, so a trailing one goes too, and leading
// dots are dropped after it. "a/b: c" becomes "a-b - c", and "..." ends up empty and is named
// "Untitled".
std::string Archive::fileName(std::string_view title) {
  QString name = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
  name.replace(QLatin1Char('/'), QLatin1Char('-'));
  name.replace(QLatin1Char(':'), QStringLiteral(" -"));
  for (QChar brk : {QChar(u'\n'), QChar(u'\r'), QChar(u'\v'), QChar(u'\f'), QChar(u'\u0085'),
                    QChar(u'\u2028'), QChar(u'\u2029')})
    name.replace(brk, QLatin1Char(' '));
  qsizetype from = 0, to = name.size();
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (from < to && blank(name[from])) ++from;
  while (to > from && blank(name[to - 1])) --to;
  name = name.mid(from, to - from);
  // 80 characters can still be too many bytes: 80 of three bytes each make 240, and tidy cuts them
  // to 66, or 198 bytes.
  name = tidy(firstCharacters(name, 80));
  if (name.isEmpty()) name = QStringLiteral("Untitled");
  return name.toStdString();
}

// Leading dots go first, so ".bashrc" becomes "bashrc" and isn't taken for a bare extension.
// "photo.final.jpg" splits at the last dot; with 200 bytes for the stem and 40 for the extension
// the name has at most 240. Slashes and colons stay, unlike in fileName.
std::string Archive::entryName(std::string_view name) {
  QString whole = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  while (whole.startsWith(QLatin1Char('.'))) whole.remove(0, 1);
  qsizetype dot = whole.lastIndexOf(QLatin1Char('.'));
  QString stem = dot > 0 ? whole.left(dot) : whole, extension = dot > 0 ? whole.mid(dot) : QString();
  stem = tidy(stem);
  if (stem.isEmpty()) stem = QStringLiteral("Untitled");
  return (stem + firstBytes(extension, 40)).toStdString();
}

std::string Archive::pictureStamp(const QDateTime& at) {
  QLocale locale;
  QString time = locale.timeFormat(QLocale::ShortFormat);
  // Seconds tell apart pictures kept within one minute: "HH:mm" becomes "HH:mm:ss", and 14:05:09
  // ends as 14.05.09.
  if (!time.contains(QLatin1Char('s'))) time.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
  QString text = locale.toString(at, QStringLiteral("d MMM yyyy ") + time);
  text.replace(QLatin1Char('/'), QLatin1Char('-'));
  text.replace(QLatin1Char(':'), QLatin1Char('.'));
  return text.toStdString();
}

void Archive::sortNewestFirst(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.added > b.added; });
}

QStringList Archive::dropTypes() {
  return {cards::clippingType(), QString::fromLatin1(platform::mime::kUriList),
          QString::fromLatin1(platform::mime::kPng), QString::fromLatin1(platform::mime::kTiff),
          QString::fromLatin1(platform::mime::kText)};
}

}  // namespace archive
