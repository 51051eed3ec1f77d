/*
 * Decides what an entry offers when dragged out. dragData() gives a plain entry as its file URL
 * and looks inside a card's folder for the best substitute, trying the attached file, then
 * cardWebLink(), then the stored preview. The choice is made when the data is built, not when it
 * is dropped.
 */
#include "app/archive/ArchiveDrag.h"

#include <QFile>
#include <QUrl>
#include <filesystem>

#include "app/platform/ClipboardTypes.h"
#include "app/sheets/Cards.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/store/files.h"
#include "service/link_previews.h"

namespace archive {

namespace fs = std::filesystem;

std::optional<std::string> cardWebLink(const std::string& cardFolder) {
  auto bytes = core::store::read_below(cardFolder, "card.json");
  if (!bytes || !*bytes) return std::nullopt;
  auto json = core::json::parse(**bytes);
  const auto* object = json ? json->if_object() : nullptr;
  const auto* images = object ? object->find("images") : nullptr;
  const auto* list = images ? images->if_array() : nullptr;
  if (!list) return std::nullopt;
  for (const auto& value : *list) {
    const auto* image = value.if_object();
    const auto* link = image ? image->find("link") : nullptr;
    const auto* text = link ? link->if_string() : nullptr;
    if (!text) continue;
    // Strict parsing and the relative check pass over an unusable link, so the search goes on to
    // the next thing in the list.
    QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) continue;
    std::string absolute = url.toString(QUrl::FullyEncoded).toStdString();
    if (service::is_web_link(absolute)) return absolute;
  }
  return std::nullopt;
}

std::unique_ptr<QMimeData> dragData(const std::string& path) {
  auto data = std::make_unique<QMimeData>();
  QString shown = QString::fromStdString(path);
  if (!shown.endsWith(QStringLiteral(".vunkocard"), Qt::CaseInsensitive)) {
    data->setUrls({QUrl::fromLocalFile(shown)});
    return data;
  }
  std::string folder = fs::path(path).lexically_normal().string();
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  if (auto file = cards::ArchivedCard::firstFile(folder)) {
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(*file))});
  } else if (auto link = cardWebLink(folder)) {
    QUrl url(QString::fromStdString(*link));
    data->setUrls({url});
    // text/x-moz-url is UTF-16: the address, then a title line (none here).
    QString moz = url.toString();
    // The size is in bytes, two for each UTF-16 unit, and the array copies them out of the local
    // string.
    data->setData(platform::mime::kMozUrl, QByteArray(reinterpret_cast<const char*>(moz.utf16()),
                                                      moz.size() * qsizetype(sizeof(char16_t))));
    data->setText(url.toString());
  } else {
    auto preview = core::store::read_below(folder, "preview.png");
    if (preview && *preview) {
      data->setData(platform::mime::kPng, QByteArray::fromStdString(**preview));
      data->setUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/preview.png"))});
    }
  }
  // Added in every case, so a card with no file, link or preview still carries its folder's path.
  data->setData(cards::archivedCardType(), QByteArray::fromStdString(folder));
  return data;
}

}  // namespace archive
