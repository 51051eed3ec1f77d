#include "app/sheets/SheetPictures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QThreadPool>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/sheets/Sheet.h"
#include "app/threads/Behind.h"
#include "app/threads/Handoff.h"
#include "core/store/files.h"

namespace sheets::Pictures {

namespace fs = std::filesystem;

namespace {

// The decoded pictures, the one used last first. Once they hold more than a bound (the cache of a
// sheet of 10,000 file tiles held some 4 GB) those used longest ago are kept only as small copies,
// which draw them when they show small (a sheet's preview, the canvas zoomed far out), and past
// that are dropped. What the canvas shows is never made small.
constexpr int kSmallSide = 48;

QImage smallOf(const QImage& image) {
  if (std::max(image.width(), image.height()) <= kSmallSide) return image;
  return image.scaled(kSmallSide, kSmallSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

class Cache {
 public:
  // The picture, whole or only its small copy.
  const QImage* find(const core::Uuid& id, bool* small = nullptr) {
    auto found = entries_.find(id);
    if (found == entries_.end()) return nullptr;
    Entry& entry = found->second;
    auto& list = entry.small ? smalls_ : uses_;
    list.splice(list.begin(), list, entry.use);
    if (small) *small = entry.small;
    return &entry.image;
  }
  // `small`, when given, is the picture's small copy, made where it was decoded.
  void put(const core::Uuid& id, QImage image, QImage small = QImage()) {
    size_t bytes = bytesOf(image) + bytesOf(small);
    auto found = entries_.find(id);
    if (found != entries_.end()) {
      Entry& entry = found->second;
      bytes_ -= entry.bytes;
      (entry.small ? smalls_ : uses_).erase(entry.use);
      uses_.push_front(id);
      entry = Entry{std::move(image), std::move(small), bytes, false, uses_.begin()};
    } else {
      uses_.push_front(id);
      entries_.emplace(id, Entry{std::move(image), std::move(small), bytes, false, uses_.begin()});
    }
    bytes_ += bytes;
    trim();
  }
  // Only the small copy of a picture not held whole.
  void putSmall(const core::Uuid& id, QImage image) {
    if (entries_.count(id)) return;
    size_t bytes = bytesOf(image);
    smalls_.push_front(id);
    entries_.emplace(id, Entry{std::move(image), QImage(), bytes, true, smalls_.begin()});
    bytes_ += bytes;
    trim();
  }
  void clear() {
    entries_.clear();
    uses_.clear();
    smalls_.clear();
    shown_.clear();
    bytes_ = 0;
  }
  void keepShown(std::unordered_set<core::Uuid> shown) {
    shown_ = std::move(shown);
    trim();
  }
  void setMostBytes(size_t most) {
    most_ = most;
    trim();
  }
  size_t mostBytes() const { return most_; }
  size_t bytes() const { return bytes_; }
  size_t size() const { return entries_.size(); }
  size_t whole() const { return uses_.size(); }

 private:
  struct Entry {
    QImage image;
    QImage ready;  // its small copy, when made beforehand
    size_t bytes = 0;
    bool small = false;
    std::list<core::Uuid>::iterator use;
  };
  static size_t bytesOf(const QImage& image) {
    return static_cast<size_t>(std::max<qsizetype>(image.sizeInBytes(), 0));
  }
  // The one just put in stays whole, whatever its size.
  void trim() {
    if (bytes_ <= most_ || uses_.empty()) return;
    auto it = std::prev(uses_.end());
    while (bytes_ > most_ && it != uses_.begin()) {
      auto newer = std::prev(it);
      if (!shown_.count(*it)) {
        Entry& entry = entries_.find(*it)->second;
        bytes_ -= entry.bytes;
        if (!entry.ready.isNull())
          entry.image = std::exchange(entry.ready, QImage());
        else
          entry.image = smallOf(entry.image);
        entry.bytes = bytesOf(entry.image);
        entry.small = true;
        bytes_ += entry.bytes;
        smalls_.splice(smalls_.begin(), uses_, it);
        entry.use = smalls_.begin();
      }
      it = newer;
    }
    while (bytes_ > most_ && !smalls_.empty()) {
      auto found = entries_.find(smalls_.back());
      bytes_ -= found->second.bytes;
      entries_.erase(found);
      smalls_.pop_back();
    }
  }
  std::unordered_map<core::Uuid, Entry> entries_;
  std::list<core::Uuid> uses_, smalls_;
  std::unordered_set<core::Uuid> shown_;
  size_t bytes_ = 0, most_ = kMostCachedBytes;
};

// Pictures written aside without their own flush, in one FlushTogether scope: the last of them to
// end (the scope counts as one) flushes their folders' file systems.
struct Flushing {
  std::atomic<int> left = 1;
  std::mutex lock;
  std::set<std::string> folders;

  void wrote(const std::string& folder) {
    {
      std::lock_guard hold(lock);
      folders.insert(folder);
    }
    if (left.fetch_sub(1) == 1) flush();
  }
  void flush() {
    std::set<std::string> all;
    {
      std::lock_guard hold(lock);
      all = std::exchange(folders, {});
    }
    for (const std::string& folder : all)
      if (!core::store::flush_file_system(folder))
        qWarning("Vovadavare: couldn't flush the pictures in %s to disk", folder.c_str());
  }
};

struct State {
  std::string working;
  StoreLookup lookup;
  std::optional<std::optional<std::string>> copyFolder;  // unset: not yet asked
  Cache cache;
  // Pictures the canvas asked for that are decoded on a worker thread, and those whose file did
  // not decode, which it is not asked for again until the next whole frame.
  std::set<core::Uuid> decoding, undecoded;
  int scopes = 0;
  std::function<void(const core::Uuid&)> arrived;
  // Counts the working folders, so a decode finished for another one is dropped.
  int folders = 0;
  // What tells each picture's content from another: new whenever it is written.
  std::unordered_map<core::Uuid, uint64_t> tokens;
  uint64_t lastToken = 0;
  // Saves running on a worker thread: the whole picture, null when the save failed.
  std::unordered_map<core::Uuid, std::shared_future<QImage>> saving;
  bool quitHooked = false;
  // Open FlushTogether scopes, and the folders written unflushed inside them.
  int together = 0;
  std::set<std::string> unflushed;
  // The writes aside of the open scopes.
  std::shared_ptr<Flushing> flushing;

  ~State() {
    for (auto& [id, done] : saving) done.wait();
  }
};

State& state() {
  static State s;
  return s;
}

// Taken shared by each write aside, for as long as it writes, and whole by a save that prunes.
std::shared_mutex& prunes() {
  static std::shared_mutex lock;
  return lock;
}

// The pictures whose writes began while a save was waiting to prune, in the order they began: a
// save's list of pictures to keep was made when it was handed over, before them.
struct BegunWrites {
  std::mutex lock;
  uint64_t next = 0;
  std::deque<std::pair<uint64_t, core::Uuid>> begun;
  std::multiset<uint64_t> marks;  // of the saves waiting

  void trim() {
    if (marks.empty()) begun.clear();
    while (!begun.empty() && begun.front().first < *marks.begin()) begun.pop_front();
  }
};

BegunWrites& begunWrites() {
  static BegunWrites writes;
  return writes;
}

// Told before the picture's file is written, under the shared hold of `prunes`.
void noteWrite(const core::Uuid& id) {
  auto& writes = begunWrites();
  std::lock_guard held(writes.lock);
  if (writes.marks.empty()) return;
  writes.begun.emplace_back(writes.next++, id);
}

// Takes a finished save's picture into the cache; `wait` waits for one still running. The id is a
// copy: it may name the entry being erased.
void settleSave(const core::Uuid id, bool wait) {
  auto& saving = state().saving;
  auto found = saving.find(id);
  if (found == saving.end()) return;
  if (!wait && found->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  QImage whole = found->second.get();
  saving.erase(found);
  if (!whole.isNull()) state().cache.put(id, std::move(whole));
}

void settleAllSaves() {
  while (!state().saving.empty()) settleSave(state().saving.begin()->first, true);
}

// Quitting waits for every write aside.
void hookQuit() {
  if (state().quitHooked || !QCoreApplication::instance()) return;
  state().quitHooked = true;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { settleAllSaves(); });
}

// A write aside begun for the picture `id`; whatever needs its file waits for it.
void startWrite(const core::Uuid& id, const std::shared_ptr<std::packaged_task<QImage()>>& task) {
  state().saving[id] = task->get_future().share();
  threads::start(
      *QThreadPool::globalInstance(), [task] { (*task)(); }, threads::kAfterFills);
  hookQuit();
}

// From a write aside: tells `failed` why on the main thread.
void tellOnMain(const std::function<void(const std::string&)>& failed, const std::string& why) {
  if (failed && QCoreApplication::instance())
    threads::post(QCoreApplication::instance(), [failed, why] { failed(why); });
}

bool isFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string joined(const std::string& folder, std::string_view relative) {
  return (fs::path(folder) / fs::path(relative)).string();
}

// Pictures lie in sheet folders others shape: a pipe or a link there reads as nothing.
QByteArray readWhole(const std::string& path) {
  auto bytes = core::store::read_plain(path);
  if (!bytes || !*bytes) return {};
  return QByteArray::fromStdString(**bytes);
}

constexpr int kMostPixels = 3200;

// The picture in `bytes`, turned upright as its orientation says and read at most kMostPixels
// on its longer side: a huge photo is scaled while it is decoded rather than refused whole by
// the reader's allocation limit. In the reader's own format; `type` gets the format's name.
QImage readUpright(const QByteArray& bytes, QByteArray* type = nullptr) {
  QBuffer source;
  source.setData(bytes);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  reader.setAutoTransform(true);
  if (type) *type = reader.format().toLower();
  QSize size = reader.size();
  if (size.isValid() && std::max(size.width(), size.height()) > kMostPixels)
    reader.setScaledSize(size.scaled(kMostPixels, kMostPixels, Qt::KeepAspectRatio));
  return reader.read();
}

// Kept in a form the painter draws without converting at every frame; an opaque picture already
// is, and converting a big one costs as much as decoding it.
QImage drawable(const QImage& image) {
  if (image.isNull() || image.format() == QImage::Format_RGB32) return image;
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage decodedUpright(const QByteArray& bytes) { return drawable(readUpright(bytes)); }

// The kept bytes of an upright picture read from data of `type`: a JPEG for an opaque photo, a
// PNG otherwise unless a JPEG of it is far smaller.
std::optional<std::pair<QByteArray, QString>> keptForm(QImage upright, const QByteArray& type) {
  if (std::max(upright.width(), upright.height()) > kMostPixels)
    upright = upright.scaled(kMostPixels, kMostPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  bool opaque = isOpaque(upright);
  bool photo = type == "jpeg" || type == "jpg" || type == "heic" || type == "heif";
  if (photo && opaque)
    if (auto jpeg = encodePicture(upright, "JPEG")) return std::pair(*jpeg, QStringLiteral("jpg"));
  auto png = encodePicture(upright, "PNG");
  if (!png) return std::nullopt;
  if (png->size() > 1000000 && opaque)
    if (auto jpeg = encodePicture(upright, "JPEG"); jpeg && 4 * jpeg->size() < png->size())
      return std::pair(*jpeg, QStringLiteral("jpg"));
  return std::pair(*png, QStringLiteral("png"));
}

}  // namespace

const std::string& workingFolder() { return state().working; }

void setWorkingFolder(const std::string& folder) {
  if (state().working == folder) return;
  settleAllSaves();
  state().working = folder;
  state().cache.clear();
  state().decoding.clear();
  state().undecoded.clear();
  state().tokens.clear();
  ++state().folders;
}

void setStoreLookup(StoreLookup lookup) { state().lookup = std::move(lookup); }

std::optional<std::string> storeLookup(std::string_view relative) {
  if (!state().lookup || !core::store::safe_relative(relative)) return std::nullopt;
  return state().lookup(relative);
}

std::optional<std::string> copyFolder() {
  auto& folder = state().copyFolder;
  if (!folder) folder = core::store::copied_folder();
  return *folder;
}

void setCopyFolder(std::optional<std::string> folder) {
  if (folder)
    state().copyFolder = std::optional<std::string>(std::move(folder));
  else
    state().copyFolder.reset();
}

std::vector<std::string> pictureCandidates(const core::Uuid& id) {
  std::string name = "pictures/" + id.to_string();
  return {name + ".jpg", name + ".png"};
}

std::optional<std::string> copiedFile(std::string_view relative) {
  auto folder = copyFolder();
  if (!folder) return std::nullopt;
  auto path = core::store::confined(*folder, relative);
  if (!path || !isFile(*path)) return std::nullopt;
  return path;
}

std::optional<std::string> pictureURL(const core::Uuid& id) {
  settleSave(id, true);
  if (!state().working.empty())
    if (auto found = SheetImage::pictureFile(id, state().working)) return found;
  for (const std::string& candidate : pictureCandidates(id)) {
    if (auto found = storeLookup(candidate)) return found;
    if (auto found = copiedFile(candidate)) return found;
  }
  return std::nullopt;
}

std::optional<QImage> picture(const core::Uuid& id) {
  settleSave(id, false);
  auto& cache = state().cache;
  bool small = false;
  if (const QImage* hit = cache.find(id, &small); hit && !small) return *hit;
  if (state().scopes > 0 && (state().decoding.count(id) || state().undecoded.count(id))) return std::nullopt;
  auto path = pictureURL(id);
  if (!path) return std::nullopt;
  if (state().scopes > 0) {
    // Read and decoded aside; the canvas is told once it is in the cache.
    state().decoding.insert(id);
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    threads::start(*QThreadPool::globalInstance(),
                   [app, id, path = *path, arrived = state().arrived, folders = state().folders] {
                     QImage image = decodedUpright(readWhole(path));
                     if (!app) return;
                     threads::post(app.data(), [id, image = std::move(image), arrived, folders]() mutable {
                       if (state().folders != folders || !state().decoding.erase(id)) return;
                       if (image.isNull())
                         state().undecoded.insert(id);
                       else
                         state().cache.put(id, std::move(image));
                       if (arrived) arrived(id);
                     });
                   });
    return std::nullopt;
  }
  QImage image = decodedUpright(readWhole(*path));
  if (image.isNull()) return std::nullopt;
  cache.put(id, image);
  return image;
}

std::optional<QImage> picture(const core::Uuid& id, QSizeF pixels) {
  bool small = false;
  if (const QImage* hit = state().cache.find(id, &small)) {
    if (!small || (pixels.width() <= hit->width() && pixels.height() <= hit->height())) return *hit;
    QImage smallCopy = *hit;
    auto whole = picture(id);
    // While the whole one is decoded aside, its small copy stands in.
    return whole ? whole : std::optional<QImage>(std::move(smallCopy));
  }
  return picture(id);
}

uint64_t token(const core::Uuid& id) {
  auto& tokens = state().tokens;
  if (auto found = tokens.find(id); found != tokens.end()) return found->second;
  if (!pictureURL(id)) return uint64_t(-1);
  return tokens[id] = ++state().lastToken;
}

bool decoding(const core::Uuid& id) { return state().decoding.count(id) > 0; }

OnScreen::OnScreen(std::function<void(const core::Uuid&)> arrived, bool wholeFrame)
    : before_(std::exchange(state().arrived, std::move(arrived))) {
  ++state().scopes;
  if (wholeFrame) state().undecoded.clear();
}

OnScreen::~OnScreen() {
  --state().scopes;
  state().arrived = std::move(before_);
}

void keepShown(const std::vector<core::Uuid>& shown) {
  state().cache.keepShown(std::unordered_set<core::Uuid>(shown.begin(), shown.end()));
}

size_t cachedBytes() { return state().cache.bytes(); }
size_t mostCachedBytes() { return state().cache.mostBytes(); }
void setMostCachedBytes(size_t most) { state().cache.setMostBytes(most); }

std::optional<QImage> wholePicture(const core::Uuid& id) {
  settleSave(id, true);
  return picture(id);
}

bool beingWritten(const core::Uuid& id) {
  settleSave(id, false);
  return state().saving.count(id) > 0;
}

std::string pictureLocation(const core::Uuid& id) {
  if (auto found = pictureURL(id)) return *found;
  return joined(state().working, pictureCandidates(id)[1]);
}

bool isOpaque(const QImage& image) {
  if (!image.hasAlphaChannel()) return true;
  QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x)
      if (qAlpha(row[x]) != 255) return false;
  }
  return true;
}

std::optional<QByteArray> encodePicture(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  bool jpeg = qstrcmp(format, "JPEG") == 0 || qstrcmp(format, "jpeg") == 0;
  if (jpeg) writer.setQuality(85);
  QImage shown = jpeg ? image.convertToFormat(QImage::Format_RGB32) : image;
  if (!writer.write(shown)) return std::nullopt;
  return bytes;
}

std::optional<std::pair<QByteArray, QString>> preparePicture(const QByteArray& data) {
  QBuffer source;
  source.setData(data);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  if (!reader.canRead()) return std::nullopt;
  QByteArray type = reader.format().toLower();
  // A PNG cut short has no end chunk in its last 64 bytes.
  if (type == "png" && !data.right(64).contains("IEND")) return std::nullopt;
  QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  QImage upright = readUpright(data);
  if (upright.isNull()) return std::nullopt;
  return keptForm(std::move(upright), type);
}

namespace {

// Writes `bytes` as the picture `id` in `folder` with `extension`, and takes away its twin of the
// other extension; why not, logged, when it can't. Touches no shared state.
std::optional<std::string> writePicture(const QByteArray& bytes, const QString& extension,
                                        const core::Uuid& id, const std::string& folder, bool flush) {
  std::string relative = "pictures/" + id.to_string() + "." + extension.toStdString();
  std::string destination = joined(folder, relative);
  // A new sheet's folder is made by its first save, which may come after its first picture.
  std::error_code ec;
  if (!core::store::make_folders(folder, ec)) {
    qWarning("Vovadavare: couldn't save image: %s: %s", folder.c_str(), ec.message().c_str());
    return folder + ": " + ec.message();
  }
  noteWrite(id);
  auto written = core::store::write_below(
      folder, relative, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), flush);
  if (!written) {
    qWarning("Vovadavare: couldn't save image: %s", written.error().c_str());
    return written.error();
  }
  for (const std::string& candidate : pictureCandidates(id)) {
    std::string twin = joined(folder, candidate);
    if (twin != destination) fs::remove(twin, ec);
  }
  return std::nullopt;
}

// Writes the kept form of `read` (decoded from data of `type`) as the picture `id` in `folder`;
// why not, logged, when it can't. Touches no shared state, so it may run on a worker thread.
std::optional<std::string> writeKept(const QImage& read, const QByteArray& type, const core::Uuid& id,
                                     const std::string& folder, bool flush = true) {
  // Whatever decoded is kept, even from data cut short.
  auto prepared = keptForm(read, type);
  if (!prepared) return std::string("it could not be encoded");
  return writePicture(prepared->first, prepared->second, id, folder, flush);
}

}  // namespace

std::optional<std::string> tooLargeToAdd(const QByteArray& data) {
  QBuffer source;
  source.setData(data);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  // Four bytes a pixel; a JPEG read scaled is decoded at an eighth of its side.
  double bytes = 4.0 * size.width() * size.height();
  if (reader.format() == "jpeg") bytes /= 64;
  int limit = QImageReader::allocationLimit();
  if (bytes <= double(limit > 0 ? limit : 256) * (1 << 20)) return std::nullopt;
  return "That picture is too large to put on the sheet: it's " + std::to_string(size.width()) + " × " +
         std::to_string(size.height()) + " pixels.";
}

std::optional<QSizeF> savePicture(const QByteArray& data, const core::Uuid& id,
                                  const std::function<void(const std::string&)>& failed) {
  settleSave(id, true);
  QByteArray type;
  // Read as it comes: a photo without alpha needs no look at its pixels to be called opaque.
  QImage read = readUpright(data, &type);
  if (read.isNull() || read.width() <= 0 || read.height() <= 0) return std::nullopt;
  if (state().working.empty()) {
    qWarning("Vovadavare: couldn't save image: %s", "no working folder");
    return std::nullopt;
  }
  bool alone = state().together == 0;
  std::optional<std::string> failure;
  {
    std::shared_lock held(prunes());
    failure = writeKept(read, type, id, state().working, alone);
  }
  if (auto why = failure) {
    if (failed) failed(*why);
    return std::nullopt;
  }
  if (!alone) state().unflushed.insert(state().working);
  QImage decoded = drawable(read);
  QSizeF size = decoded.deviceIndependentSize();
  state().tokens[id] = ++state().lastToken;
  state().cache.put(id, std::move(decoded));
  return size;
}

std::optional<Prepared> prepare(const QByteArray& data) {
  QByteArray type;
  QImage read = readUpright(data, &type);
  if (read.isNull() || read.width() <= 0 || read.height() <= 0) return std::nullopt;
  auto kept = keptForm(read, type);
  if (!kept) return std::nullopt;
  Prepared prepared{drawable(read), std::move(kept->first), std::move(kept->second), QImage()};
  // Made here, so that the cache, once over its bound, need not make it on the main thread.
  if (std::max(prepared.decoded.width(), prepared.decoded.height()) > kSmallSide)
    prepared.small = smallOf(prepared.decoded);
  return prepared;
}

std::optional<QSizeF> keepPrepared(Prepared prepared, const core::Uuid& id,
                                   const std::function<void(const std::string&)>& failed) {
  settleSave(id, true);
  if (prepared.decoded.isNull()) return std::nullopt;
  if (state().working.empty()) {
    qWarning("Vovadavare: couldn't save image: %s", "no working folder");
    return std::nullopt;
  }
  // Written on the pool: the picture shows meanwhile, whatever needs its file waits for it, and a
  // write that fails takes it back out through `failed`.
  std::shared_ptr<Flushing> flushing = state().together > 0 ? state().flushing : nullptr;
  if (flushing) ++flushing->left;
  auto task = std::make_shared<std::packaged_task<QImage()>>([bytes = std::move(prepared.kept),
                                                              extension = prepared.extension, id,
                                                              folder = state().working, failed, flushing] {
    std::optional<std::string> why;
    {
      std::shared_lock held(prunes());
      why = writePicture(bytes, extension, id, folder, !flushing);
    }
    if (flushing) flushing->wrote(folder);
    if (why) tellOnMain(failed, *why);
    return QImage();
  });
  startWrite(id, task);
  QSizeF size = prepared.decoded.deviceIndependentSize();
  state().tokens[id] = ++state().lastToken;
  state().cache.put(id, std::move(prepared.decoded), std::move(prepared.small));
  return size;
}

namespace {

// Saves that asked for keptSoFar and have not ended, each by the last copy of its answer going.
std::atomic<int> savesUnderWay = 0;
struct SaveUnderWay {
  SaveUnderWay() { ++savesUnderWay; }
  ~SaveUnderWay() { --savesUnderWay; }
  SaveUnderWay(const SaveUnderWay&) = delete;
  SaveUnderWay& operator=(const SaveUnderWay&) = delete;
};

}  // namespace

bool saveUnderWay() { return savesUnderWay > 0; }

bool writingAside() {
  for (auto it = state().saving.begin(); it != state().saving.end();) {
    if (it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    settleSave((it++)->first, false);
  }
  return false;
}

std::function<void()> keptSoFar() {
  auto underWay = std::make_shared<SaveUnderWay>();
  std::vector<std::shared_future<QImage>> running;
  for (auto it = state().saving.begin(); it != state().saving.end();) {
    if (it->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      settleSave((it++)->first, false);
    } else {
      running.push_back(it->second);
      ++it;
    }
  }
  return [running = std::move(running), underWay] {
    for (const auto& write : running) write.wait();
  };
}

namespace {

// The width and height a PNG's header gives, or an empty size for what is no PNG.
QSize pngSize(const QByteArray& png) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 24 || !png.startsWith(QByteArray(kSignature, 8)) || png.mid(12, 4) != "IHDR") return {};
  auto word = [&](int at) {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w = (w << 8) | static_cast<uint8_t>(png[at + k]);
    return w;
  };
  const uint32_t width = word(16), height = word(20);
  if (width == 0 || height == 0 || width > 1u << 16 || height > 1u << 16) return {};
  return QSize(static_cast<int>(width), static_cast<int>(height));
}

}  // namespace

std::optional<QSizeF> keepDrawn(QImage drawn, const QByteArray& png, const core::Uuid& id,
                                const std::function<void(const std::string&)>& failed,
                                std::function<std::optional<std::string>()> first) {
  settleSave(id, true);
  if (png.isEmpty()) return std::nullopt;
  QSize header = pngSize(png);
  if (header.isEmpty()) header = drawn.size();
  if (header.isEmpty()) return std::nullopt;
  const std::string& folder = state().working;
  if (folder.empty()) {
    qWarning("Vovadavare: couldn't save image: %s", "no working folder");
    return std::nullopt;
  }
  // Written on the pool, as a prepared picture is: thousands of cards added at once made and
  // wrote a file each here.
  std::shared_ptr<Flushing> flushing = state().together > 0 ? state().flushing : nullptr;
  if (flushing) ++flushing->left;
  auto task = std::make_shared<std::packaged_task<QImage()>>(
      [png, id, folder, failed, flushing, first = std::move(first)] {
        std::optional<std::string> why;
        {
          // Not begun while a save prunes the folder, which would take these files for unused.
          std::shared_lock held(prunes());
          why = first ? first() : std::nullopt;
          if (!why) why = writePicture(png, QStringLiteral("png"), id, folder, !flushing);
        }
        if (flushing) flushing->wrote(folder);
        if (why) tellOnMain(failed, *why);
        return QImage();
      });
  startWrite(id, task);
  state().tokens[id] = ++state().lastToken;
  if (drawn.isNull()) return QSizeF(header);
  if (drawn.size() != header) {
    QImage small = drawable(drawn);
    small.setDevicePixelRatio(1);
    state().cache.putSmall(id, std::move(small));
    return QSizeF(header);
  }
  QImage cached = drawable(drawn);
  drawn = QImage();  // so that the cached one is its only holder and changes in place
  cached.setDevicePixelRatio(1);
  QSizeF size(cached.size());
  state().cache.put(id, std::move(cached));
  return size;
}

QImage smallCopy(const QImage& picture) {
  QImage small = smallOf(drawable(picture));
  small.setDevicePixelRatio(1);
  return small;
}

WritesSince::WritesSince() {
  auto& writes = begunWrites();
  std::lock_guard held(writes.lock);
  mark_ = writes.next;
  writes.marks.insert(mark_);
}

WritesSince::~WritesSince() {
  auto& writes = begunWrites();
  std::lock_guard held(writes.lock);
  writes.marks.erase(writes.marks.find(mark_));
  writes.trim();
}

std::vector<core::Uuid> WritesSince::ids() const {
  auto& writes = begunWrites();
  std::lock_guard held(writes.lock);
  std::vector<core::Uuid> ids;
  for (const auto& [at, id] : writes.begun)
    if (at >= mark_) ids.push_back(id);
  return ids;
}

PrunesHeld::PrunesHeld() { prunes().lock(); }

PrunesHeld::~PrunesHeld() { prunes().unlock(); }

FlushTogether::FlushTogether() {
  if (state().together++ == 0) state().flushing = std::make_shared<Flushing>();
}

FlushTogether::~FlushTogether() {
  if (--state().together > 0) return;
  std::shared_ptr<Flushing> flushing = std::exchange(state().flushing, nullptr);
  for (const std::string& folder : std::exchange(state().unflushed, {}))
    if (!core::store::flush_file_system(folder))
      qWarning("Vovadavare: couldn't flush the pictures in %s to disk", folder.c_str());
  // The writes aside of the scope are flushed by the last of them to end, on the pool.
  if (flushing && flushing->left.fetch_sub(1) == 1 && !flushing->folders.empty())
    threads::start(*QThreadPool::globalInstance(), [flushing] { flushing->flush(); });
}

std::optional<QSizeF> savePictureShown(const QByteArray& data, const core::Uuid& id, QSize shown,
                                       std::function<void(const std::string&)> failed) {
  settleSave(id, true);
  QBuffer source;
  source.setData(data);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  QSize kept = size.isValid() && std::max(size.width(), size.height()) > kMostPixels
                   ? size.scaled(kMostPixels, kMostPixels, Qt::KeepAspectRatio)
                   : size;
  // Turned a quarter, the picture shows its sides swapped.
  bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  QSize fit = turned ? shown.transposed() : shown;
  if (!kept.isValid() || kept.isEmpty() || state().working.empty() || !shown.isValid() ||
      reader.format() != "jpeg")  // other readers decode whole, then scale
    return savePicture(data, id, failed);
  QSize target = kept.scaled(fit, Qt::KeepAspectRatio);
  if (2 * target.width() > kept.width() || 2 * target.height() > kept.height() || target.isEmpty())
    return savePicture(data, id, failed);
  reader.setScaledSize(target);
  QImage small = reader.read();
  if (small.isNull()) return savePicture(data, id, failed);
  std::error_code ec;
  if (!core::store::make_folders(joined(state().working, "pictures"), ec)) {
    qWarning("Vovadavare: couldn't save image: %s", ec.message().c_str());
    return std::nullopt;
  }

  auto task = std::make_shared<std::packaged_task<QImage()>>(
      [data, id, folder = state().working, failed = std::move(failed)] {
        QByteArray type;
        QImage read = readUpright(data, &type);
        std::shared_lock held(prunes());
        std::optional<std::string> why = read.isNull() ? std::optional<std::string>("it could not be read")
                                                       : writeKept(read, type, id, folder);
        if (!why) return drawable(read);
        tellOnMain(failed, *why);
        return QImage();
      });
  startWrite(id, task);
  small.setDevicePixelRatio(static_cast<double>(small.width()) / (turned ? kept.height() : kept.width()));
  state().tokens[id] = ++state().lastToken;
  state().cache.put(id, drawable(small));
  return QSizeF(turned ? kept.transposed() : kept);
}

std::optional<core::Uuid> duplicatePicture(const core::Uuid& id) {
  auto found = pictureURL(id);
  if (!found) return std::nullopt;
  // The file may lie in a sheet folder others shape: its bytes are read as a plain file, so a link
  // at its name never brings what it points to into this sheet.
  auto bytes = core::store::read_plain(*found);
  if (!bytes || !*bytes) return std::nullopt;
  core::Uuid fresh = core::Uuid::random();
  std::string relative = "pictures/" + fresh.to_string() + fs::path(*found).extension().string();
  std::shared_lock held(prunes());
  noteWrite(fresh);
  if (!core::store::write_below(state().working, relative, **bytes)) return std::nullopt;
  return fresh;
}

void copyFile(const std::optional<std::string>& source, std::string_view relative, const std::string& base) {
  if (!source) return;
  auto destination = core::store::confined(base, relative);
  if (!destination) return;
  std::error_code ec;
  // The source lies in a sheet folder others shape: a link at its name is not followed into what
  // it points to, which a paste would then bring into a sheet.
  if (!fs::is_regular_file(fs::symlink_status(*source, ec))) return;
  core::store::make_folders(fs::path(*destination).parent_path().string(), ec);
  fs::copy_file(*source, *destination, fs::copy_options::overwrite_existing, ec);
}

size_t cachedPictures() { return state().cache.size(); }

}  // namespace sheets::Pictures
