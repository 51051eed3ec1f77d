/*
 * Sorts clipboard and drag data into pictures, zip paths and web addresses, and downloads the
 * pictures at such addresses. pasted() and dropped() try the richer sources first and use raw
 * picture bytes when nothing else is offered. fetchPictures() keeps its state in one shared Fetch,
 * which the pending answers hold alive, and calls `done` once with what arrived, in the order of
 * the addresses. That state has no lock, so answers must not run at the same time.
 */
#include "app/settings/pages/StickerPaste.h"

#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <fstream>
#include <memory>
#include <optional>

#include "app/platform/ClipboardTypes.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/PastedPictures.h"
#include "app/web/Web.h"

namespace settings::stickers {

namespace {

bool isWeb(const QUrl& url) { return url.scheme().toLower().startsWith("http"); }

// Zips are passed on as paths without being opened, while other files are read whole. A folder, an
// unreadable file or one over the limit is left out without a message.
void addFiles(const QList<QUrl>& files, Offered& out) {
  for (const auto& file : files) {
    std::string path = file.toLocalFile().toStdString();
    if (file.fileName().toLower().endsWith(".zip")) {
      out.zips.push_back(path);
    } else if (auto bytes = readRegularFile(path)) {
      out.pictures.push_back({pictureName(file), std::move(*bytes)});
    }
  }
}

// The picture data offered: PNG first, else the image Qt reads from the data.
std::optional<std::string> pictureData(const QMimeData& data) {
  if (data.hasFormat(platform::mime::kPng)) {
    QByteArray png = data.data(platform::mime::kPng);
    if (!png.isEmpty() && png.size() <= kMostPictureBytes) return png.toStdString();
  }
  // The first other image format with content and within the limit wins, in the order the source
  // offers them. The bytes are returned undecoded.
  for (const auto& format : data.formats()) {
    if (!format.startsWith("image/") || format == platform::mime::kPng) continue;
    QByteArray bytes = data.data(format);
    if (!bytes.isEmpty() && bytes.size() <= kMostPictureBytes) return bytes.toStdString();
  }
  return std::nullopt;
}

}  // namespace

QList<QUrl> pictureURLsInHTML(const QString& html, const QUrl& page) {
  return sheets::PastedPictures::pictureURLs(
      html, page.isEmpty() || !page.isValid() ? std::nullopt : std::optional(page));
}

// The page a copied or dragged HTML fragment comes from, when the browser names it.
static QUrl htmlPage(const QMimeData& data) {
  for (const char* source : {platform::mime::kChromiumSource, "org.chromium.source-url"})
    if (data.hasFormat(source)) return QUrl(QString::fromUtf8(data.data(source)).trimmed());
  return {};
}

Offered pasted(const QMimeData& data) {
  Offered out;
  // Local files settle the matter: pictures or HTML offered beside them are ignored, even if no
  // file could be read.
  if (auto files = canvas::Pasteboard::localFiles(data); !files.isEmpty()) {
    addFiles(files, out);
    return out;
  }
  if (data.hasHtml()) {
    out.web = pictureURLsInHTML(data.html(), htmlPage(data));
  } else {
    for (const auto& url : data.urls())
      if (isWeb(url)) out.web.push_back(url);
  }
  // Raw bytes are the last resort, so a picture copied with its HTML is taken from its address.
  if (!out.web.isEmpty()) return out;
  if (auto bytes = pictureData(data)) out.pictures.push_back({"Sticker", std::move(*bytes)});
  return out;
}

Offered dropped(const QMimeData& data) {
  Offered out;
  QList<QUrl> files;
  for (const auto& url : data.urls()) {
    if (url.isLocalFile())
      files.push_back(url);
    else if (url.scheme().toLower() == "http" || url.scheme().toLower() == "https")
      out.web.push_back(url);
  }
  addFiles(files, out);
  // Unlike a paste, a drop can give files and web addresses together. An address of another kind
  // also ends here, with nothing taken from it.
  if (!data.urls().isEmpty()) return out;
  // A part of a page dragged from a browser brings its HTML and no addresses of its own.
  if (data.hasHtml()) out.web = pictureURLsInHTML(data.html(), htmlPage(data));
  if (out.web.isEmpty())
    if (auto bytes = pictureData(data)) out.pictures.push_back({"Sticker", std::move(*bytes)});
  return out;
}

std::optional<std::string> readRegularFile(const std::string& path, qint64 limit) {
  QFileInfo info(QString::fromStdString(path));
  // Folders are refused along with files over the limit; one of exactly the limit passes. An empty
  // file gives an empty string, not nullopt.
  if (!info.isFile() || info.size() > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  bytes.resize(size_t(info.size()));
  in.read(bytes.data(), std::streamsize(bytes.size()));
  // A file that grew meanwhile is read only to its size then; one that shrank is taken as read.
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

std::string pictureName(const QUrl& url) {
  QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.fileName();
  // An address ending in a slash has no file name and gets the general one.
  return name.isEmpty() ? std::string("Sticker") : name.toStdString();
}

namespace {

// `bodies` runs parallel to `urls`, with an empty slot where a download failed or was dropped.
// Between steps `next` equals `running` plus `ended`.
struct Fetch {
  web::Web* web;
  QList<QUrl> urls;
  std::vector<std::optional<std::string>> bodies;
  std::function<void(std::vector<canvas::StickerPicture>)> done;
  int next = 0, running = 0, ended = 0;
  qint64 held = 0;
};

void startNext(const std::shared_ptr<Fetch>& fetch) {
  while (fetch->running < kMostAtOnce && fetch->next < fetch->urls.size()) {
    // Each answer keeps its own index, so its body lands in the right slot whatever order the
    // answers come in.
    const int at = fetch->next++;
    ++fetch->running;
    web::Request request;
    request.url = fetch->urls[at];
    request.accept = {"image/"};
    request.limit = kMostPictureBytes;
    fetch->web->fetch(std::move(request), [fetch, at](std::optional<web::Response> answer) {
      --fetch->running;
      ++fetch->ended;
      // With a cap of 100 and 90 held, an answer of 20 is dropped, yet a later one of 10 still
      // fits.
      if (answer && fetch->held + answer->data.size() <= kMostHeld) {
        fetch->held += answer->data.size();
        fetch->bodies[size_t(at)] = answer->data.toStdString();
      }
      // Failures count as ended too, so `done` runs even when no picture arrived.
      if (fetch->ended == fetch->urls.size()) {
        std::vector<canvas::StickerPicture> pictures;
        for (size_t i = 0; i < fetch->bodies.size(); ++i)
          if (fetch->bodies[i])
            pictures.push_back({pictureName(fetch->urls[qsizetype(i)]), std::move(*fetch->bodies[i])});
        fetch->done(std::move(pictures));
        return;
      }
      startNext(fetch);
    });
  }
}

}  // namespace

void fetchPictures(web::Web& web, const QList<QUrl>& urls,
                   std::function<void(std::vector<canvas::StickerPicture>)> done) {
  // Without addresses no answer would come to call `done`, so it is called here.
  if (urls.isEmpty()) return done({});
  auto fetch = std::make_shared<Fetch>();
  // Held by address, so `web` has to outlive the downloads.
  fetch->web = &web;
  fetch->urls = urls;
  fetch->bodies.resize(size_t(urls.size()));
  fetch->done = std::move(done);
  startNext(fetch);
}

}  // namespace settings::stickers
