#include "app/sheets/Pasteboard.h"

#include <fnmatch.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <cstdlib>
#include <memory>

#include "app/platform/ClipboardTypes.h"
#include "app/sheets/SheetPictures.h"
#include "app/threads/Handoff.h"
#include "core/store/files.h"
#include "service/link_previews.h"

namespace canvas::Pasteboard {

namespace {

constexpr qint64 kWeblocLimit = 64 * 1024;

bool isWebLink(const QUrl& url) {
  return url.isValid() && service::is_web_link(url.toString(QUrl::FullyEncoded).toStdString());
}

// "copy\nfile:///a\nfile:///b", as GNOME's file managers put copied files.
QList<QUrl> gnomeFiles(const QMimeData& data) {
  QList<QUrl> urls;
  const QList<QByteArray> lines = data.data(platform::mime::kGnomeFiles).split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i].trimmed();
    if (!line.isEmpty()) urls.append(QUrl::fromEncoded(line));
  }
  return urls;
}

// The address in a page-address type: its first line.
std::optional<QUrl> firstLineURL(const QByteArray& bytes) {
  QString text = QString::fromUtf8(bytes);
  // Firefox writes its URL types as UTF-16.
  if (bytes.size() >= 2 && bytes[1] == '\0')
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  QString line = text.section(QChar('\n'), 0, 0).trimmed();
  if (line.isEmpty()) return std::nullopt;
  QUrl url(line, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

}  // namespace

QList<QUrl> localFiles(const QMimeData& data) {
  QList<QUrl> all = data.urls();
  if (data.hasFormat(platform::mime::kGnomeFiles)) all += gnomeFiles(data);
  // Thousands may come at once: each is looked up among those seen, not among all before it.
  QList<QUrl> files;
  QSet<QUrl> seen;
  seen.reserve(all.size());
  for (const QUrl& url : all)
    if (url.isLocalFile() && !seen.contains(url)) {
      seen.insert(url);
      files.append(url);
    }
  return files;
}

bool isRegularFile(const QUrl& file) {
  struct stat st {};
  QByteArray path = QFile::encodeName(file.toLocalFile());
  return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t fileSize(const QUrl& file) {
  struct stat st {};
  QByteArray path = QFile::encodeName(file.toLocalFile());
  return ::stat(path.constData(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool namedAsPicture(const QUrl& file) { return typeNamesPicture(file.toLocalFile()); }

bool typeNamesPicture(const QString& path) {
  static const QMimeDatabase mimes;
  return mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension)
      .name()
      .startsWith(QStringLiteral("image/"));
}

PictureNames::PictureNames() {
  const QMimeDatabase mimes;
  for (const QMimeType& type : mimes.allMimeTypes())
    for (const QString& pattern : type.globPatterns()) {
      const std::string lower = pattern.toLower().toStdString();
      const size_t wild = lower.find_first_of("*?[");
      if (wild == std::string::npos) {
        whole_.insert(lower);
      } else if (lower.size() > 1 && wild == 0 && lower.find_first_of("*?[", 1) == std::string::npos) {
        // "*tail": every tail of the tail, so an ending can be grown one character at a time.
        for (size_t k = 1; k < lower.size(); ++k) tails_.insert(lower.substr(k));
      } else {
        // Asked only of names holding the pattern's first run of plain characters, where it can
        // stand.
        const size_t from = lower.find_first_not_of('*');
        const size_t to = from == std::string::npos ? from : lower.find_first_of("*?[", from);
        std::string run = from == std::string::npos ? std::string() : lower.substr(from, to - from);
        other_.push_back({lower, std::move(run), wild > 0});
      }
    }
}

std::optional<QString> PictureNames::ending(const QString& path) const {
  // The database types a name by itself, whatever its folder.
  const QString name = path.mid(path.lastIndexOf(QChar('/')) + 1);
  if (name.isEmpty()) return std::nullopt;
  for (QChar c : name)
    if (c.unicode() >= 0x80 || c.unicode() == 0) return std::nullopt;
  std::string lower = name.toLatin1().toLower().toStdString();
  if (whole_.contains(lower)) return std::nullopt;
  // Matched with case folded, which matches whatever the database matches with case kept.
  for (const Wild& wild : other_) {
    if (wild.leads ? !lower.starts_with(wild.run) : lower.find(wild.run) == std::string::npos) continue;
    if (::fnmatch(wild.pattern.c_str(), lower.c_str(), 0) == 0) return std::nullopt;
  }
  const std::string_view all(lower);
  size_t k = 0;
  while (k < all.size() && tails_.contains(all.substr(all.size() - k - 1))) ++k;
  // A name that is all ending (".png") is not typed as the names that end so.
  if (k == all.size()) return std::nullopt;
  return name.right(qsizetype(k));
}

namespace {

// The type database's files as they stand: what was learnt of an older database is not used.
QString databaseStamp() {
  QString stamp;
  for (const QString& folder : QStandardPaths::locateAll(
           QStandardPaths::GenericDataLocation, QStringLiteral("mime"), QStandardPaths::LocateDirectory))
    for (const char* file : {"mime.cache", "globs2", "packages"}) {
      const QFileInfo info(folder + QChar('/') + QLatin1String(file));
      stamp += info.filePath() + QChar(' ') +
               QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1) + QChar('\n');
    }
  return stamp;
}

// The patterns, made aside the first time many names come, and what each ending was found to be.
struct KnownNames {
  QMutex guard;  // over `patterns`, `stamp` and `making`
  std::shared_ptr<const PictureNames> patterns;
  QString stamp;  // of the database the patterns were read from
  bool making = false;
  // The interface thread's: what names of each ending were found to be, by `answered`.
  std::shared_ptr<const PictureNames> answered;
  QHash<QString, bool> answers;
};

KnownNames& knownNames() {
  static KnownNames* known = new KnownNames;
  return *known;
}

// Below this many names each is asked of the database itself, and nothing is made aside.
constexpr qsizetype kManyNames = 64;

// The patterns of the database as it stands; none while they are made aside.
std::shared_ptr<const PictureNames> currentPatterns() {
  KnownNames& known = knownNames();
  const QString stamp = databaseStamp();
  QMutexLocker locked(&known.guard);
  if (known.patterns && known.stamp == stamp) return known.patterns;
  if (!known.making) {
    known.making = true;
    // A tenth of a second of the database's own reading, on the pool after this paste is sorted.
    threads::start(*QThreadPool::globalInstance(), [] {
      const QString stamp = databaseStamp();
      auto made = std::make_shared<const PictureNames>();
      KnownNames& known = knownNames();
      QMutexLocker locked(&known.guard);
      known.patterns = std::move(made);
      known.stamp = stamp;
      known.making = false;
    });
  }
  return nullptr;
}

}  // namespace

bool manyNamesByEnding() {
  KnownNames& known = knownNames();
  const QString stamp = databaseStamp();
  QMutexLocker locked(&known.guard);
  return known.patterns && known.stamp == stamp;
}

LocalFiles sortedFiles(const QMimeData& data) {
  LocalFiles files;
  const QList<QUrl> all = localFiles(data);
  KnownNames& known = knownNames();
  std::shared_ptr<const PictureNames> patterns = all.size() >= kManyNames ? currentPatterns() : nullptr;
  if (patterns && patterns != known.answered) {
    known.answers.clear();
    known.answered = patterns;
  }
  for (const QUrl& url : all) {
    const QString path = url.toLocalFile();
    bool picture = false;
    if (auto ending = patterns ? patterns->ending(path) : std::nullopt) {
      auto found = known.answers.constFind(*ending);
      if (found == known.answers.constEnd()) found = known.answers.insert(*ending, typeNamesPicture(path));
      picture = *found;
    } else {
      picture = typeNamesPicture(path);
    }
    (picture ? files.pictures : files.others).append(url);
  }
  return files;
}

QList<QUrl> fileURLs(const QMimeData& data) { return sortedFiles(data).others; }

QList<QByteArray> pictures(const QMimeData& data, QList<QUrl>* unread) {
  return pictures(data, sortedFiles(data).pictures, unread);
}

QList<QByteArray> pictures(const QMimeData& data, const QList<QUrl>& namedFiles, QList<QUrl>* unread) {
  QList<QByteArray> found;
  const bool named = !namedFiles.isEmpty();
  for (const QUrl& url : namedFiles) {
    if (!isRegularFile(url)) continue;
    // Read here, on the main thread, only when small: a larger one is kept as a file, copied aside.
    if (fileSize(url) > kLargestPictureRead) {
      if (unread) unread->append(url);
      continue;
    }
    QFile file(url.toLocalFile());
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!bytes.isEmpty() && QImageReader(&buffer).canRead())
      found.append(bytes);
    else if (unread)
      unread->append(url);
  }
  if (named) return found;
  // Image data: PNG and TIFF as they came, any other image Qt decodes as PNG. One whose header
  // says it is too large is never decoded here: adding it tells why it isn't added.
  for (const char* type : {platform::mime::kPng, platform::mime::kTiff})
    if (data.hasFormat(type)) {
      QByteArray bytes = data.data(type);
      if (sheets::Pictures::tooLargeToAdd(bytes) || !QImage::fromData(bytes).isNull()) return {bytes};
    }
  QImage image;
  for (const QString& format : data.formats())
    if (format.startsWith(QStringLiteral("image/")) && image.isNull())
      image = QImage::fromData(data.data(format));
  if (image.isNull() && data.hasImage()) image = qvariant_cast<QImage>(data.imageData());
  if (image.isNull()) return found;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.save(&buffer, "PNG")) found.append(bytes);
  return found;
}

bool hasPictures(const QMimeData& data) {
  for (const QUrl& url : localFiles(data))
    if (namedAsPicture(url)) return true;
  for (const QString& format : data.formats())
    if (format.startsWith(QStringLiteral("image/"))) return true;
  return data.hasImage();
}

std::optional<QUrl> weblocLink(const QUrl& file) {
  if (!file.isLocalFile() || !file.path().toLower().endsWith(QStringLiteral(".webloc"))) return std::nullopt;
  // It may stand in a folder others shape (the archive): a link at its name is not followed.
  auto read = core::store::read_plain(QFile::encodeName(file.toLocalFile()).toStdString(), kWeblocLimit);
  if (!read || !*read || (*read)->empty()) return std::nullopt;
  const std::string& bytes = **read;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  std::unique_ptr<void, void (*)(plist_t)> owned(root, plist_free);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t item = plist_dict_get_item(root, "URL");
  if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (!value) return std::nullopt;
  QString text = QString::fromUtf8(value);
  std::free(value);
  QUrl url(text, QUrl::StrictMode);
  if (!isWebLink(url)) return std::nullopt;
  return url;
}

bool isPlainFile(const QUrl& file, const QList<QUrl>& taken) {
  if (weblocLink(file)) return false;
  return !taken.contains(file);
}

QList<QUrl> links(const QMimeData& data) {
  QList<QUrl> found;
  for (const QUrl& url : data.urls())
    if (isWebLink(url)) found.append(url);
  if (found.isEmpty() && data.hasFormat(platform::mime::kMozUrl))
    if (auto url = firstLineURL(data.data(platform::mime::kMozUrl)); url && isWebLink(*url))
      found.append(*url);
  if (!found.isEmpty() || !data.hasText()) return found;
  auto link = service::pasted_link(data.text().toStdString());
  if (!link) return found;
  QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
  if (url.isValid()) found.append(url);
  return found;
}

std::optional<Quote> quote(const QMimeData& data) {
  if (!data.hasText()) return std::nullopt;
  // The page's address first: text from anywhere else (a list of thousands of copied files) is no
  // quote, and is not read as a link.
  std::optional<QUrl> source;
  if (data.hasFormat(platform::mime::kChromiumSource))
    source = firstLineURL(data.data(platform::mime::kChromiumSource));
  if (!source && data.hasFormat(platform::mime::kMozUrlPriv))
    source = firstLineURL(data.data(platform::mime::kMozUrlPriv));
  if (!source || !isWebLink(*source)) return std::nullopt;
  QString trimmed = data.text().trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  if (auto link = service::pasted_link(trimmed.toStdString());
      link && QUrl(QString::fromStdString(*link)).isValid())
    return std::nullopt;
  return Quote{trimmed.toStdString(), source->toString(QUrl::FullyEncoded).toStdString()};
}

QStringList Held::formats() const {
  if (!formats_) formats_ = from_.formats();
  return *formats_;
}

bool Held::hasFormat(const QString& type) const {
  auto known = has_.constFind(type);
  if (known == has_.constEnd()) known = has_.insert(type, from_.hasFormat(type));
  return *known;
}

QVariant Held::retrieveData(const QString& type, QMetaType kind) const {
  const QString key = type + QLatin1Char('\n') + QString::number(kind.id());
  if (auto found = held_.constFind(key); found != held_.constEnd()) return *found;
  // Each of QMimeData's readings asks for one type in one kind: answered by the same reading of
  // the source, it gives what the source gives.
  QVariant value;
  const bool asText = kind.id() == QMetaType::QString;
  if (asText && (type == QLatin1String("text/plain;charset=utf-8") || type == QLatin1String("text/plain"))) {
    if (QString text = from_.text(); !text.isNull()) value = text;
  } else if (asText && type == QLatin1String("text/html")) {
    if (QString html = from_.html(); !html.isNull()) value = html;
  } else if (kind.id() == QMetaType::QVariantList && type == QLatin1String("text/uri-list")) {
    QVariantList urls;
    for (const QUrl& url : from_.urls()) urls.append(url);
    if (!urls.isEmpty()) value = urls;
  } else if (type == QLatin1String("application/x-qt-image")) {
    value = from_.imageData();
  } else if (type == QLatin1String("application/x-color")) {
    value = from_.colorData();
  } else if (hasFormat(type)) {
    value = from_.data(type);
  }
  return *held_.insert(key, value);
}

std::optional<QString> text(const QMimeData& data) {
  if (!data.hasText()) return std::nullopt;
  QString t = data.text();
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  return t;
}

}  // namespace canvas::Pasteboard
