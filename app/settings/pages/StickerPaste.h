// What a sticker group takes from a paste or a drop: picture files and zip archives on this
// computer, picture data, and web addresses of pictures (also those of the pictures in copied
// HTML), which are downloaded through the bounded web reader. Files are read only when they are
// regular files of at most 64 MiB. Main thread only.
#pragma once

#include <QList>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "app/sheetdrawing/StickerLibrary.h"

class QMimeData;

namespace web {
class Web;
}

namespace settings::stickers {

inline constexpr qint64 kMostPictureBytes = 64LL << 20;
// What the downloads of one paste may hold in memory together.
inline constexpr qint64 kMostHeld = 256LL << 20;
inline constexpr int kMostAtOnce = 8;
inline constexpr int kFetchTimeoutMs = 30'000;

// The pictures an HTML text shows (sheets::PastedPictures::pictureURLs), resolved against `page`
// when given.
QList<QUrl> pictureURLsInHTML(const QString& html, const QUrl& page = {});

struct Offered {
  std::vector<std::string> zips;                 // archive paths, to become groups of their own
  std::vector<canvas::StickerPicture> pictures;  // read already
  QList<QUrl> web;                               // to download
};

// A paste: the files when there are any; else the web addresses of pictures (those in HTML when
// HTML is offered); else the picture data, named "Sticker".
Offered pasted(const QMimeData& data);
// A drop: its files and http(s) links in order; without any address, the pictures its HTML
// shows, else its picture data.
Offered dropped(const QMimeData& data);
// A regular file's bytes when it holds at most `limit`; symbolic links are followed to a regular file.
std::optional<std::string> readRegularFile(const std::string& path, qint64 limit = kMostPictureBytes);
// The name of a picture from its address or path: the last component, or "Sticker".
std::string pictureName(const QUrl& url);

// Downloads `urls`, at most eight at a time, each an image/* body of at most 64 MiB that came
// with a 2xx status within 30 s; a body past the paste's 256 MiB counts as failed. `done` gets
// the pictures that came, in the addresses' order.
void fetchPictures(web::Web& web, const QList<QUrl>& urls,
                   std::function<void(std::vector<canvas::StickerPicture>)> done);

}  // namespace settings::stickers
