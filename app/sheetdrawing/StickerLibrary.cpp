/*
 * Lists sticker pictures from group folders under one Stickers folder and turns their bytes into
 * ids that the rest of the class works with. reload() is the centre: it scans the folders,
 * rebuilds the id-to-path map and emits changed(). The operations that change the disk end by
 * calling it rather than editing the lists themselves. Pictures reach the disk through
 * addStickers(), whether they come from a user's choice, an imported archive or a shipped pack.
 * fileURL() and image() lead back from an id to a file and its decoded picture, and the caches of
 * hashes and images spare repeated reads.
 */
#include "app/sheetdrawing/StickerLibrary.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCollator>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/platform/CoordinatedFiles.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/StickerArt.h"
#include "app/sheets/FolderMerge.h"
#include "app/storedsettings/Defaults.h"
#include "core/store/files.h"

namespace canvas {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<StickerLibrary>& sharedLibrary() {
  static std::unique_ptr<StickerLibrary> library;
  return library;
}

// Stands for a date that can't be had. As the smallest value it sorts a folder without a birth
// time ahead of the dated ones.
constexpr qint64 kDistantPast = LLONG_MIN;
// Archives bigger than this are not read at all.
constexpr qint64 kMaxArchiveBytes = qint64{512} << 20;
// Pictures put in a group by hand are decoded at most this long.
constexpr int kLongestImage = 2048;
// Handed to read_plain as its limit: 64 MiB for one sticker file.
constexpr size_t kMostStickerBytes = size_t(64) << 20;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Judges by the name alone and opens no file. The cache of extensions is a plain static map
// without a lock, so this must stay out of the helper threads in addStickers().
bool isPictureName(const QString& name) {
  if (name.startsWith('.') || !name.contains('.')) return false;
  // Looked up once per extension: reloads ask for every file.
  static std::map<QString, bool> known;
  // Takes what follows the last dot, in lower case, so "cat.v2.PNG" and "dog.png" share the cache
  // entry "png".
  QString extension = name.section('.', -1).toLower();
  auto it = known.find(extension);
  if (it != known.end()) return it->second;
  static const QMimeDatabase mimes;
  auto type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  bool picture = type.isValid() && !type.isDefault() && type.name().startsWith(QStringLiteral("image/"));
  return known.emplace(extension, picture).first->second;
}

// The file-browser order: case-insensitive, runs of digits by value.
const QCollator& browserOrder() {
  static const QCollator collator = [] {
    // The C locale has no collation of its own; English stands in for it.
    QLocale locale =
        QLocale::system().language() == QLocale::C ? QLocale(QLocale::English) : QLocale::system();
    QCollator c(locale);
    // With numeric mode "cat 2.png" comes before "cat 10.png"; a plain comparison of characters
    // would put the 10 first.
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}

// The count is in the file clock's own ticks, not milliseconds since 1970. Compare it only with
// other values from this function, and only for equality.
qint64 changedTime(const std::string& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return kDistantPast;
  return static_cast<qint64>(t.time_since_epoch().count());
}

// The visible entries of a folder; none when it can't be listed.
std::optional<QFileInfoList> visibleEntries(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists()) return std::nullopt;
  // QDir lists a folder it may not open as an empty one.
  std::error_code opened;
  fs::directory_iterator probe(fs::path(folder.toStdString()), opened);
  if (opened) return std::nullopt;
  // Hidden entries are left out because QDir::Hidden isn't asked for. The order is arbitrary, so a
  // caller that needs one must sort.
  return dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
}

// Both tests are needed: isDir() follows links, so a link to a folder would pass on that test
// alone.
bool isRealFolder(const QFileInfo& info) { return !info.isSymLink() && info.isDir(); }

std::string sha256Hex(std::string_view bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The record of installed packs is kept per shared root, so a pack already put into one root still
// goes into another.
std::string recordKey(const std::string& root) { return "bundledStickerPacks:" + root; }

}  // namespace

// std::filesystem gives an empty filename for a path that ends in a slash, so `folder` must be
// stored without one.
std::string StickerGroup::id() const { return fs::path(folder).filename().string(); }

std::string stickerHash(std::string_view bytes) { return sha256Hex(bytes).substr(0, 32); }

// fileURL() builds a path from the id after this test, so no slash or dot can get into that path.
bool isStickerID(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The cast to unsigned char matters where char is signed: the bytes of a UTF-8 letter such as "é"
// would be negative there and count as control characters. The leading-dot test also covers "."
// and "..".
bool isGroupName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// For example "my_cool-cats" becomes "My cool cats". The result isn't checked here; packGroups()
// tests both the key and the name.
std::string packGroupName(std::string_view key) {
  QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
  name.replace('_', ' ').replace('-', ' ');
  if (!name.isEmpty()) name = name.left(1).toUpper() + name.mid(1);
  return name.toStdString();
}

StickerLibrary::StickerLibrary(shell::Defaults& defaults, platform::Trash& trash, StickerPlaces places)
    : defaults_(defaults), trash_(trash), places_(std::move(places)) {}

StickerLibrary::~StickerLibrary() = default;

StickerLibrary* StickerLibrary::shared() { return sharedLibrary().get(); }

// The new instance is in place before the packs are installed and the folder is scanned, and the
// packs go first so that the scan lists them. A null library just removes the current one.
void StickerLibrary::install(std::unique_ptr<StickerLibrary> library) {
  sharedLibrary() = std::move(library);
  if (auto* l = shared()) {
    // The lookup asks shared() at each call instead of keeping a pointer, so it stays valid when
    // the library is replaced or removed.
    platform::CoordinatedFiles::setStickerLookup([](const std::string& id) -> std::optional<std::string> {
      auto* library = StickerLibrary::shared();
      return library ? library->fileURL(id) : std::nullopt;
    });
    l->installBundledPacks();
    l->reload();
  }
}

std::optional<std::string> StickerLibrary::readSticker(const std::string& path) {
  // Sticker folders are shared with other machines and sheets: a link or a pipe at a sticker's
  // name reads as no sticker, rather than whatever it leads to or a wait for ever.
  auto bytes = core::store::read_plain(path, kMostStickerBytes);
  ++fileReads_;
  // The result has two layers, a failure and an empty optional, and both mean no sticker here.
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

// Used for archives, and follows links, unlike readSticker(). The whole file goes into memory, so
// callers check its size against kMaxArchiveBytes first.
std::optional<std::string> StickerLibrary::readFile(const std::string& path) {
  QFile file(qs(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  ++fileReads_;
  QByteArray bytes = file.readAll();
  // readAll() returns whatever it got before an error, so the error state must be checked or a
  // cut-off archive would pass as whole.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes.toStdString();
}

// The name is tested before it is joined to the path, so "../x" never reaches the file system.
std::optional<std::string> StickerLibrary::groupFolder(const std::string& name) const {
  if (!isGroupName(name)) return std::nullopt;
  std::string path = places_.stickers() + "/" + name;
  if (!isRealFolder(QFileInfo(qs(path)))) return std::nullopt;
  return path;
}

void StickerLibrary::reload() {
  QString stickers = qs(places_.stickers());
  auto entries = visibleEntries(stickers);
  // A folder that can't be listed is not an empty one: the groups shown last stay, with why.
  std::optional<std::string> problem;
  if (!entries) {
    problem = "Couldn't read the Stickers folder " + stickers.toStdString() + ".";
    // The same problem twice in a row is not announced again. Groups and files_ are untouched on
    // this path.
    if (problem == listingProblem_) return;
    listingProblem_ = problem;
    Q_EMIT changed();
    return;
  }
  struct Folder {
    QFileInfo info;
    qint64 born;
  };
  std::vector<Folder> folders;
  for (const QFileInfo& e : *entries) {
    if (e.fileName().startsWith('.') || !isRealFolder(e)) continue;
    QDateTime born = e.birthTime();
    folders.push_back({e, born.isValid() ? born.toMSecsSinceEpoch() : kDistantPast});
  }
  // Linux lists in no set order, so equal dates fall back on the name.
  std::stable_sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
    if (a.born != b.born) return a.born < b.born;
    return a.info.fileName() < b.info.fileName();
  });
  std::map<std::string, std::string> filesBefore;
  // files_ is rebuilt from nothing so that ids of vanished files drop out. The old map is kept
  // until the end for groups that can't be read this time.
  filesBefore.swap(files_);
  std::vector<StickerGroup> groups;
  for (const Folder& f : folders) {
    StickerGroup group{f.info.absoluteFilePath().toStdString(), {}};
    auto inside = visibleEntries(f.info.absoluteFilePath());
    if (!inside) {
      problem = "Couldn't read the sticker group " + group.id() + ".";
      // An unreadable group keeps its last known stickers and their paths, so a passing failure
      // doesn't empty it on screen. A group that was never read before appears with no stickers.
      auto before = std::find_if(groups_.begin(), groups_.end(),
                                 [&](const StickerGroup& g) { return g.folder == group.folder; });
      if (before != groups_.end()) group.stickers = before->stickers;
      for (const auto& id : group.stickers)
        if (auto file = filesBefore.find(id); file != filesBefore.end()) files_[id] = file->second;
      groups.push_back(std::move(group));
      continue;
    }
    QFileInfoList pictures;
    for (const QFileInfo& e : *inside)
      if (!e.isDir() && isPictureName(e.fileName())) pictures.push_back(e);
    // The collation key is worked out once per file, which is cheaper than collating two names
    // afresh at each comparison of the sort.
    std::vector<std::pair<QCollatorSortKey, QString>> sorted;
    sorted.reserve(static_cast<size_t>(pictures.size()));
    for (const QFileInfo& p : pictures)
      sorted.emplace_back(browserOrder().sortKey(p.fileName()), p.absoluteFilePath());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    std::unordered_set<std::string> seen;
    for (const auto& [key, file] : sorted) {
      std::string path = file.toStdString();
      auto id = stickerID(path);
      // The first file in browser order stands for its bytes within the group: if "cat 2.png" and
      // "cat 10.png" are identical, the id appears once and leads to "cat 2.png". `seen` is made
      // anew for each group, so the same picture may appear in several groups.
      if (!id || !seen.insert(*id).second) continue;
      group.stickers.push_back(*id);
      files_[*id] = path;
    }
    groups.push_back(std::move(group));
  }
  // files_ is already up to date here. A renamed file can leave the ids and their order as they
  // were, and then the new path takes effect without a signal.
  if (groups == groups_ && problem == listingProblem_) return;
  groups_ = std::move(groups);
  listingProblem_ = problem;
  Q_EMIT changed();
}

// A cached id holds as long as the modification time is exactly the same; any difference, earlier
// or later, causes a new read. A failed read isn't remembered, so the next call tries again.
std::optional<std::string> StickerLibrary::stickerID(const std::string& path) {
  qint64 changed = changedTime(path);
  if (auto it = hashes_.find(path); it != hashes_.end() && it->second.changed == changed)
    return it->second.id;
  auto bytes = readSticker(path);
  if (!bytes) return std::nullopt;
  std::string id = stickerHash(*bytes);
  hashes_[path] = {changed, id};
  return id;
}

std::optional<std::string> StickerLibrary::fileURL(const std::string& id) const {
  if (!isStickerID(id)) return std::nullopt;
  std::error_code ec;
  // files_ dates from the last reload, so the file may be gone since. In that case the search goes
  // on to the loose copy and then to the sheet's copy, both named by the id.
  if (auto it = files_.find(id); it != files_.end() && fs::exists(it->second, ec)) return it->second;
  std::string name = "stickers/" + id + ".png";
  if (places_.loose) {
    std::string loose = places_.loose() + "/" + name;
    if (fs::exists(loose, ec)) return loose;
  }
  if (places_.sheetFile) return places_.sheetFile(name);
  return std::nullopt;
}

QImage StickerLibrary::image(const std::string& id) {
  // An id stands for fixed bytes, so a cached image is returned without looking at the disk.
  // Failures aren't cached: a sticker whose file turns up later is found on the next call.
  if (auto it = cache_.find(id); it != cache_.end()) return it->second;
  auto path = fileURL(id);
  if (!path) return {};
  auto bytes = readSticker(*path);
  if (!bytes) return {};
  QImage image = StickerArt::decoded(*bytes, kLongestImage);
  if (image.isNull()) return {};
  // Drawn hundreds of times a frame: premultiplied once here, not on every draw.
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  cache_[id] = image;
  return image;
}

// --- changing the folder ------------------------------------------------------------------------

vova::Result<StickerLibrary::PackGroups, core::zip::Failure> StickerLibrary::packGroups(
    std::string_view archive, const std::string& fallback) const {
  auto read = core::zip::entries(std::span(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()));
  if (!read) return vova::err(read.error());
  std::vector<const core::zip::Entry*> pictures;
  for (const auto& e : *read) {
    QString path = QString::fromStdString(e.path);
    // Only the last path component is judged, which also passes over folder entries, since their
    // path ends in a slash and leaves an empty name.
    if (!isPictureName(path.section('/', -1))) continue;
    pictures.push_back(&e);
  }
  std::stable_sort(
      pictures.begin(), pictures.end(), [](const core::zip::Entry* a, const core::zip::Entry* b) {
        return browserOrder().compare(QString::fromStdString(a->path), QString::fromStdString(b->path)) < 0;
      });
  PackGroups groups;
  std::map<std::string, size_t> where;
  for (const auto* e : pictures) {
    QStringList pieces = QString::fromStdString(e->path).split('/', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) continue;
    // The top folder names the group and deeper folders are ignored: "Cats/small/a.png" goes to
    // "Cats", while "a.png" at the top goes to the fallback, which callers here take from the
    // archive's file name.
    std::string key = pieces.size() < 2 ? fallback : pieces.front().toStdString();
    std::string name = packGroupName(key);
    if (!isGroupName(key) || !isGroupName(name)) continue;
    // `where` holds positions rather than pointers because groups may move in memory as it grows.
    // It is keyed by the raw folder name, so "my_cats" and "my-cats" stay two entries, both named
    // "My cats".
    auto [at, fresh] = where.try_emplace(key, groups.size());
    if (fresh) groups.push_back({name, {}});
    groups[at->second].second.push_back(
        {pieces.back().toStdString(), std::string(e->data.begin(), e->data.end())});
  }
  return groups;
}

// Writes the pictures into an existing real folder and returns how many files were made. Pictures
// that can't be prepared, are too large or are already there don't count. It doesn't reload; the
// caller must.
int StickerLibrary::addStickers(const std::vector<StickerPicture>& pictures, const std::string& folder) {
  QFileInfo info(qs(folder));
  if (!isRealFolder(info)) return 0;
  // Ids already in the folder, and those added during this call, so that the same sticker isn't
  // written twice.
  std::unordered_set<std::string> taken;
  for (const QFileInfo& e : visibleEntries(qs(folder)).value_or(QFileInfoList{}))
    if (!e.fileName().startsWith('.') && !e.isDir())
      if (auto id = stickerID(e.absoluteFilePath().toStdString())) taken.insert(*id);
  // The number each name goes on from: a pack of many pictures of one name would otherwise try
  // "a 2.png", "a 3.png", … from the start for every one.
  std::unordered_map<std::string, long> next;
  int written = 0;
  // Each picture is made a sticker on its own, so a pack's are made on every core; the names and
  // writes follow in the pack's order.
  struct Made {
    bool tooLarge = false;
    std::optional<StickerArt::Prepared> prepared;
  };
  std::vector<Made> made(pictures.size());
  // Hands each index to exactly one thread. As `made` has its full size beforehand and a thread
  // writes only to its own element, no lock is needed. Keep members of the library out of `work`,
  // since they belong to the main thread.
  std::atomic<size_t> next_picture{0};
  auto work = [&] {
    for (size_t i; (i = next_picture++) < pictures.size();) {
      made[i].tooLarge = StickerArt::tooLarge(pictures[i].bytes);
      if (!made[i].tooLarge) made[i].prepared = StickerArt::prepare(pictures[i].bytes);
    }
  };
  std::vector<std::thread> helpers;
  // hardware_concurrency() may return 0 when the number is unknown; the clamp makes that 1.
  const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  try {
    // Counting starts at 1 because this thread works too. With 8 cores, 20 pictures give min(8, 5)
    // and so 4 helpers, while fewer than 8 pictures give none.
    for (size_t i = 1; i < std::min(cores, pictures.size() / 4); ++i) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer helpers, the same stickers.
  }
  // This thread takes pictures until none are left, so the work gets done even without helpers.
  // The joins must come before `made` is read below.
  work();
  for (auto& helper : helpers) helper.join();
  for (size_t i = 0; i < pictures.size(); ++i) {
    const StickerPicture& picture = pictures[i];
    if (made[i].tooLarge) {
      tooLarge_.push_back(picture.name);
      continue;
    }
    auto& prepared = made[i].prepared;
    if (!prepared || !taken.insert(prepared->id).second) continue;
    // The name comes from outside: keep its last component and never a hidden one.
    QString base = QFileInfo(QString::fromStdString(picture.name).section('/', -1)).completeBaseName();
    if (base.isEmpty() || base.startsWith('.') ||
        std::any_of(base.begin(), base.end(), [](QChar c) { return c.unicode() < 0x20; }))
      base = QStringLiteral("Sticker");
    const std::string stem = base.toStdString();
    // Three different pictures named "a" in an empty folder become "a.png", "a 2.png" and "a
    // 3.png"; the number 1 is never written out.
    long& n = next.try_emplace(stem, 1).first->second;
    std::string path;
    for (;; ++n) {
      path = folder + "/" + stem;
      if (n != 1) path += ' ' + std::to_string(n);
      path += ".png";
      std::error_code ec;
      // symlink_status looks at the entry itself, so a link that leads nowhere still counts as a
      // taken name.
      if (!fs::exists(fs::symlink_status(path, ec))) break;
    }
    ++n;
    // One flush for the whole folder at the end, not one per picture.
    platform::coordinatedWrite(prepared->png, path, false);
    // Known already: the reload after the pack need not read and hash every file again.
    hashes_[path] = {changedTime(path), prepared->id};
    ++written;
  }
  if (written > 0) {
    // syncfs needs an open descriptor and flushes the whole file system that holds the folder. If
    // the folder can't be opened, the flush is left out and the count stays the same.
    int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at >= 0) {
      ::syncfs(at);
      ::close(at);
    }
  }
  return written;
}

int StickerLibrary::add(const std::vector<StickerPicture>& pictures, const std::string& group) {
  auto it =
      std::find_if(groups_.begin(), groups_.end(), [&](const StickerGroup& g) { return g.id() == group; });
  if (it == groups_.end()) return 0;
  auto folder = groupFolder(group);
  // A group that was listed but whose folder has since gone or become a link gets nothing; the
  // reload then brings the list up to date.
  int written = folder ? addStickers(pictures, *folder) : 0;
  reload();
  return written;
}

vova::Result<std::vector<std::string>, StickerLibrary::ImportFailure> StickerLibrary::importPack(
    const std::string& path) {
  QFileInfo info(qs(path));
  // Checked before reading, so an oversized archive never gets into memory.
  if (info.size() > kMaxArchiveBytes) return vova::err(ImportFailure{true});
  auto bytes = readFile(path);
  if (!bytes) return vova::err(ImportFailure{true});
  auto groups = packGroups(*bytes, info.completeBaseName().toStdString());
  if (!groups) return vova::err(ImportFailure{false, groups.error()});
  std::vector<std::string> made;
  std::string stickers = places_.stickers();
  for (const auto& [name, pictures] : *groups) {
    std::string folder = sheets::uniqueFileURL(name, stickers);
    std::error_code ec;
    // create_directory also returns false when the folder already exists, so an import fills only
    // folders it has just made. That is what makes the remove_all below harmless to older groups.
    if (!fs::create_directory(folder, ec)) continue;
    if (addStickers(pictures, folder) == 0) {
      fs::remove_all(folder, ec);
      continue;
    }
    // The folder's real name is reported, not the pack's. An archive without usable pictures still
    // succeeds, with an empty list.
    made.push_back(fs::path(folder).filename().string());
  }
  reload();
  return made;
}

void StickerLibrary::folderChanged() {
  if (places_.sharedRoot() != packsRoot_) installBundledPacks();
  reload();
}

// Brings each shipped pack into the current root once per version. The record maps a pack's file
// name to the SHA-256 of its bytes: an equal hash skips the pack, an unknown name counts as fresh,
// and a different hash means a changed pack. Callers reload afterwards.
void StickerLibrary::installBundledPacks() {
  std::string root = places_.sharedRoot();
  // Set before any early return, so folderChanged() doesn't start over for the same root.
  packsRoot_ = root;
  std::string key = recordKey(root);
  auto record = defaults_.textDictionary(key).value_or(std::map<std::string, std::string>{});
  if (places_.resources.empty() || !QFileInfo(qs(places_.resources)).isDir()) return;
  std::vector<QString> packs;
  QDirIterator it(qs(places_.resources), {QStringLiteral("*.zip")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) packs.push_back(it.next());
  std::sort(packs.begin(), packs.end());
  bool recorded = false;
  for (const QString& pack : packs) {
    QFileInfo info(pack);
    if (info.size() > kMaxArchiveBytes) continue;
    auto bytes = readFile(pack.toStdString());
    if (!bytes) continue;
    std::string name = info.fileName().toStdString();
    std::string print = sha256Hex(*bytes);
    auto known = record.find(name);
    if (known != record.end() && known->second == print) continue;
    bool fresh = known == record.end();
    auto groups = packGroups(*bytes, info.completeBaseName().toStdString());
    if (!groups) continue;
    std::string stickers = places_.stickers();
    for (const auto& [group, pictures] : *groups) {
      std::string folder = stickers + "/" + group;
      QFileInfo there(qs(folder));
      // exists() follows links and is false for one that leads nowhere, so the link test has to be
      // made separately.
      if (there.isSymLink() || (there.exists() && !there.isDir())) continue;
      std::error_code ec;
      if (there.exists()) {
        if (!fresh) {
          // It may be the user's own group of that name: everything goes to the Trash.
          for (const QFileInfo& e :
               QDir(qs(folder))
                   .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            trash_.moveToTrash(e.absoluteFilePath().toStdString());
        }
      } else if (!fresh || !fs::create_directory(folder, ec)) {
        // A fresh pack makes its missing folder. A changed pack doesn't, so a group the user has
        // removed or renamed isn't brought back by an update.
        continue;
      }
      addStickers(pictures, folder);
    }
    // Recorded even if some groups were passed over, so the pack is left alone until its bytes
    // change. Packs that couldn't be read or unpacked were skipped above and are tried again next
    // time.
    record[name] = print;
    recorded = true;
  }
  if (recorded) defaults_.setTextDictionary(key, record);
}

std::optional<std::string> StickerLibrary::newGroup(const std::string& name) {
  if (!isGroupName(name)) return std::nullopt;
  std::string folder = sheets::uniqueFileURL(name, places_.stickers());
  std::error_code ec;
  fs::create_directory(folder, ec);
  reload();
  // The name is taken from the path that uniqueFileURL gave, so callers should use it and not the
  // one they asked for.
  return fs::path(folder).filename().string();
}

void StickerLibrary::rename(const std::string& group, const std::string& name) {
  if (name == group || !isGroupName(name)) return;
  if (std::none_of(groups_.begin(), groups_.end(), [&](const StickerGroup& g) { return g.id() == group; }))
    return;
  auto folder = groupFolder(group);
  if (!folder) return;
  std::error_code ec;
  // The ids come from the bytes and survive the move, but hashes_ goes by path, so the reload
  // reads and hashes the group's files once more.
  fs::rename(*folder, sheets::uniqueFileURL(name, places_.stickers()), ec);
  reload();
}

void StickerLibrary::trashGroup(const std::string& group) {
  if (std::none_of(groups_.begin(), groups_.end(), [&](const StickerGroup& g) { return g.id() == group; }))
    return;
  // Being listed isn't enough: the listing dates from the last reload, so the folder is checked on
  // disk again before it is moved.
  auto folder = groupFolder(group);
  if (!folder) return;
  trash_.moveToTrash(*folder);
  reload();
}

void StickerLibrary::trash(const std::string& id, const std::string& group) {
  auto file = files_.find(id);
  auto it =
      std::find_if(groups_.begin(), groups_.end(), [&](const StickerGroup& g) { return g.id() == group; });
  if (file == files_.end() || it == groups_.end() ||
      std::find(it->stickers.begin(), it->stickers.end(), id) == it->stickers.end())
    return;
  trash_.moveToTrash(file->second);
  // The reload leaves the image cache alone, so a sticker that was already decoded can still be
  // drawn by its id after its file has gone.
  reload();
}

}  // namespace canvas
