#include "app/sheets/Pasteboard.h"

#include <plist/plist.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSet>
#include <cstdlib>
#include <memory>

#include "app/platform/ClipboardTypes.h"
#include "app/sheets/SheetPictures.h"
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

bool namedAsPicture(const QUrl& file) {
  static const QMimeDatabase mimes;
  return mimes.mimeTypeForFile(file.toLocalFile(), QMimeDatabase::MatchExtension)
      .name()
      .startsWith(QStringLiteral("image/"));
}

LocalFiles sortedFiles(const QMimeData& data) {
  LocalFiles files;
  for (const QUrl& url : localFiles(data)) (namedAsPicture(url) ? files.pictures : files.others).append(url);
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
  QString trimmed = data.text().trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  if (auto link = service::pasted_link(trimmed.toStdString());
      link && QUrl(QString::fromStdString(*link)).isValid())
    return std::nullopt;
  std::optional<QUrl> source;
  if (data.hasFormat(platform::mime::kChromiumSource))
    source = firstLineURL(data.data(platform::mime::kChromiumSource));
  if (!source && data.hasFormat(platform::mime::kMozUrlPriv))
    source = firstLineURL(data.data(platform::mime::kMozUrlPriv));
  if (!source || !isWebLink(*source)) return std::nullopt;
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
