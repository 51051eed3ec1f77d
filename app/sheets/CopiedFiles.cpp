#include "app/sheets/CopiedFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "app/sheets/AttachedFiles.h"
#include "app/sheets/SheetPictures.h"
#include "core/store/files.h"

namespace sheets::CopiedFiles {

namespace fs = std::filesystem;

void stageCopied(const std::set<core::Uuid>& pictures, const std::set<std::string>& files) {
  auto copyFolder = Pictures::copyFolder();
  if (!copyFolder) return;
  std::string parent = fs::path(*copyFolder).parent_path().string();
  auto staging = core::store::private_folder(parent, "Vovadavare Copied " + core::Uuid::random().to_string());
  if (!staging) return;
  for (const core::Uuid& id : pictures)
    if (auto found = Pictures::pictureURL(id))
      Pictures::copyFile(found, "pictures/" + fs::path(*found).filename().string(), *staging);
  for (const std::string& value : files)
    if (auto found = AttachedFiles::fileURL(value)) Pictures::copyFile(found, "files/" + value, *staging);
  std::error_code ec;
  fs::remove_all(*copyFolder, ec);
  fs::rename(*staging, *copyFolder, ec);
  if (ec) fs::remove_all(*staging, ec);
}

namespace {

QList<QUrl> pictureFiles(const QMimeData& data) {
  QList<QUrl> found;
  QMimeDatabase mimes;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile() &&
        mimes.mimeTypeForFile(url.toLocalFile()).name().startsWith(QStringLiteral("image/")))
      found.append(url);
  return found;
}

}  // namespace

bool canReadPictures(const QMimeData& data) { return !pictureFiles(data).isEmpty() || data.hasImage(); }

QList<QByteArray> readPictures(const QMimeData& data) {
  QList<QByteArray> pictures;
  QList<QUrl> files = pictureFiles(data);
  if (!files.isEmpty()) {
    for (const QUrl& url : files) {
      QFile file(url.toLocalFile());
      if (file.open(QIODevice::ReadOnly)) pictures.append(file.readAll());
    }
    return pictures;
  }
  if (!data.hasImage()) return pictures;
  QImage image = qvariant_cast<QImage>(data.imageData());
  if (image.isNull()) return pictures;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.save(&buffer, "PNG")) pictures.append(bytes);
  return pictures;
}

}  // namespace sheets::CopiedFiles
