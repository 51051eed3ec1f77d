// The bitmaps of a sheet's placed pictures: kept as pictures/<ID>.jpg or .png in a sheet folder
// after being turned upright, capped at 3200 pixels and given the smaller fitting format; found
// in the working folder, then the folder store's folders, then the copy folder; and decoded once
// into a cache, bounded by bytes, that lives until another sheet is put on the canvas. Main thread
// only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/uuid.h"

namespace sheets::Pictures {

// Where new pictures and kept files go and are looked for first; the controller sets the open
// sheet's folder. Changing it to another folder empties the cache.
const std::string& workingFolder();
void setWorkingFolder(const std::string& folder);

// The folder store's path of a relative file in the first of its folders that has it.
using StoreLookup = std::function<std::optional<std::string>(std::string_view relative)>;
void setStoreLookup(StoreLookup lookup);
std::optional<std::string> storeLookup(std::string_view relative);

// Where the last copy to the clipboard keeps its pictures and files; none when it can't exist.
std::optional<std::string> copyFolder();
// For tests: another copy folder (none goes back to the private one).
void setCopyFolder(std::optional<std::string> folder);

// "pictures/<ID>.jpg", then "pictures/<ID>.png".
std::vector<std::string> pictureCandidates(const core::Uuid& id);
// The picture's file: the working folder first, then for each candidate the store's folders and
// the copy folder.
std::optional<std::string> pictureURL(const core::Uuid& id);
// The decoded picture, through the cache; misses are not remembered.
std::optional<QImage> picture(const core::Uuid& id);
// As picture, once a save still running for it is done: a picture being saved may be cached
// smaller until then.
std::optional<QImage> wholePicture(const core::Uuid& id);
// The picture's file, or where its PNG would be in the working folder.
std::string pictureLocation(const core::Uuid& id);
// Whether the picture's file is still being written aside: asking for it now would wait.
bool beingWritten(const core::Uuid& id);
// Saves `data` as the picture `id` in the working folder; its size in points, or none when it
// doesn't decode, can't be normalised or can't be written (logged, and told to `failed` with why).
std::optional<QSizeF> savePicture(const QByteArray& data, const core::Uuid& id,
                                  const std::function<void(const std::string&)>& failed = {});
// As savePicture, for a picture the app drew itself and has already encoded as `png`: kept as
// those bytes, cached as drawn. Its size is in pixels, as a decoded PNG's would be. A null `drawn`
// keeps the bytes alone, sized from their header, and a `drawn` smaller than they are (its
// smallCopy) is cached as the small copy alone: the picture is decoded whole once it shows large.
// The bytes are written on a worker thread, after `first` when given (what else the picture needs
// written, as its card's file): whatever needs the file waits for it, and a failure of either is
// told to `failed` on the main thread.
std::optional<QSizeF> keepDrawn(QImage drawn, const QByteArray& png, const core::Uuid& id,
                                const std::function<void(const std::string&)>& failed = {},
                                std::function<std::optional<std::string>()> first = {});
// The small copy the cache keeps of a picture it no longer holds whole, on any thread.
QImage smallCopy(const QImage& picture);
// Picture data made ready to keep, on any thread: the picture as savePicture would cache it and
// the bytes it would write, with their extension ("jpg" or "png").
struct Prepared {
  QImage decoded;
  QByteArray kept;
  QString extension;
  QImage small;  // the cache's small copy of `decoded`, null when it is that small already
};
// What savePicture does before it writes, touching no shared state; none when `data` doesn't
// decode or can't be encoded.
std::optional<Prepared> prepare(const QByteArray& data);
// As savePicture, for what `prepare` made: its picture cached and its bytes written as the picture
// `id` in the working folder on a worker thread, whatever needs the file waiting for it. When that
// write fails, `failed` is called on the main thread with why. Main thread only.
std::optional<QSizeF> keepPrepared(Prepared prepared, const core::Uuid& id,
                                   const std::function<void(const std::string&)>& failed = {});
// Waits, on any thread, for the pictures being written aside when it was asked for: a save, which
// gathers and prunes the folder's pictures, goes after them. Asked for on the main thread.
std::function<void()> keptSoFar();
// Whether a save that asked for keptSoFar is still under way, until the last copy of its answer
// goes: a file written into the folder meanwhile that its sheet does not name would be pruned by it.
bool saveUnderWay();
// Held by a save, on any thread, while it writes and prunes a sheet folder: a picture written aside
// meanwhile waits to begin, so its file is never pruned as one the saved sheet does not use. It
// is kept by the next save, which has it.
class PrunesHeld {
 public:
  PrunesHeld();
  ~PrunesHeld();
  PrunesHeld(const PrunesHeld&) = delete;
  PrunesHeld& operator=(const PrunesHeld&) = delete;
};
// Whether a picture is still being written aside.
bool writingAside();
// Made as a save is handed over, on the main thread: the pictures whose writes began since, which
// its list of pictures to keep can't name, are asked for under PrunesHeld and kept too.
class WritesSince {
 public:
  WritesSince();
  ~WritesSince();
  WritesSince(const WritesSince&) = delete;
  WritesSince& operator=(const WritesSince&) = delete;
  std::vector<core::Uuid> ids() const;

 private:
  uint64_t mark_ = 0;
};
// While one lives, the pictures savePicture keeps are flushed to disk together when the last one
// ends, with one flush of their file system, instead of two flushes each: many pictures added at
// once would otherwise wait on the disk thousands of times.
class FlushTogether {
 public:
  FlushTogether();
  ~FlushTogether();
  FlushTogether(const FlushTogether&) = delete;
  FlushTogether& operator=(const FlushTogether&) = delete;
};
// As savePicture, for a picture first drawn at most `shown` pixels big. When its data decodes at a
// smaller scale (a JPEG), only that much is decoded now; the kept file is made, written and its
// whole picture cached on a worker thread, and whatever needs the file or the whole picture waits
// for it (another working folder and quitting wait for all). When that write fails, `failed` is
// called on the main thread with why, so the caller can take the picture back out.
std::optional<QSizeF> savePictureShown(const QByteArray& data, const core::Uuid& id, QSize shown,
                                       std::function<void(const std::string&)> failed = {});
// What the user is told of picture data whose header declares more than its reader ever decodes
// (read scaled, a PNG still unpacks every pixel); none for any other data. Reads the header only.
std::optional<std::string> tooLargeToAdd(const QByteArray& data);
// A copy of the picture's file under a new id in the working folder.
std::optional<core::Uuid> duplicatePicture(const core::Uuid& id);
// The copy folder's file at `relative`, when one is there.
std::optional<std::string> copiedFile(std::string_view relative);
// Copies `source` (when given) to `base`/`relative`, making its folders; failures are ignored.
void copyFile(const std::optional<std::string>& source, std::string_view relative, const std::string& base);

// The kept form of picture data: (bytes, "jpg" or "png"), or none for data that can't be read
// whole (a PNG without its end, no size).
std::optional<std::pair<QByteArray, QString>> preparePicture(const QByteArray& data);
// `image` in the format ("JPEG", "PNG") at quality 0.85; none on failure.
std::optional<QByteArray> encodePicture(const QImage& image, const char* format);
// Whether every pixel is fully opaque.
bool isOpaque(const QImage& image);

// How many pictures are cached, for tests.
size_t cachedPictures();
// Once the cache holds more than this many bytes, the pictures used longest ago are kept only as
// small copies, then dropped, but for those the canvas shows; for tests, another bound.
inline constexpr size_t kMostCachedBytes = size_t(256) << 20;
size_t cachedBytes();
size_t mostCachedBytes();
void setMostCachedBytes(size_t most);
// The pictures the canvas shows now, which the cache keeps over any bound.
void keepShown(const std::vector<core::Uuid>& shown);
// While one lives, a picture the cache lacks is read and decoded on a worker thread and `picture`
// gives none for now; `arrived` is called on this thread once it is cached, or failed to decode.
// A picture that failed is not tried again while drawing until a scope opens for a `wholeFrame`.
class OnScreen {
 public:
  explicit OnScreen(std::function<void(const core::Uuid&)> arrived, bool wholeFrame = false);
  ~OnScreen();
  OnScreen(const OnScreen&) = delete;
  OnScreen& operator=(const OnScreen&) = delete;

 private:
  std::function<void(const core::Uuid&)> before_;
};
// The picture to draw `pixels` big: its small copy when that is big enough, else as `picture`,
// the small copy standing in while the whole one is decoded aside.
std::optional<QImage> picture(const core::Uuid& id, QSizeF pixels);
// What tells the picture's content from another without decoding it: new whenever it is written
// and for another working folder; all ones when it has no file.
uint64_t token(const core::Uuid& id);
// Whether the picture is being decoded for the canvas.
bool decoding(const core::Uuid& id);

}  // namespace sheets::Pictures
