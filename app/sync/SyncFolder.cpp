#include "app/sync/SyncFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "app/platform/CoordinatedFiles.h"
#include "app/platform/Desktop.h"
#include "core/store/files.h"

Q_LOGGING_CATEGORY(lcSyncFolder, "vovadavare.sync")

namespace syncing {
namespace fs = std::filesystem;
using core::sync::Bytes;
using core::sync::LocalFile;

namespace {

bool skipped(const char* name) {
  std::string_view n(name);
  if (n == "." || n == "..") return true;
  if (n.starts_with('.') && n != ".vovadavare") return true;
  if (n.ends_with(".writing")) return true;
  return n == "Icon\r";
}

// A folder of a listing, read by whichever walker took it: its entries in the order the file
// system gave them, a file as itself and a folder as the index of its own listing.
struct Listing {
  std::string prefix;
  std::vector<std::variant<LocalFile, size_t>> entries;
};

// An open folder its subfolders are opened from; closed once the last of them has been.
struct OpenFolder {
  int fd;
  explicit OpenFolder(int f) : fd(f) {}
  ~OpenFolder() { ::close(fd); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
};

// A depth-first listing read by a few threads at once, since a large workspace is mostly system
// calls a folder at a time; the folders are put back in depth-first order at the end. Taking the
// latest folder found first keeps few folders open at a time.
class Walk {
 public:
  explicit Walk(int rootFd) {
    listings_.emplace_back();
    std::vector<char> buffer(kBuffer);
    read(0, std::make_shared<OpenFolder>(rootFd), buffer);
  }

  void run(int walkers) {
    std::vector<std::thread> others;
    try {
      for (int i = 1; i < walkers; ++i) others.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer walkers, the same listing.
    }
    work();
    for (auto& t : others) t.join();
  }

  std::vector<LocalFile> files() {
    std::vector<LocalFile> out;
    // Depth first without recursion: the entries still to emit, innermost folder on top.
    std::vector<std::pair<size_t, size_t>> path{{0, 0}};
    while (!path.empty()) {
      auto& [folder, next] = path.back();
      auto& entries = listings_[folder].entries;
      if (next == entries.size()) {
        path.pop_back();
        continue;
      }
      auto& entry = entries[next++];
      if (auto* file = std::get_if<LocalFile>(&entry))
        out.push_back(std::move(*file));
      else
        path.emplace_back(std::get<size_t>(entry), 0);
    }
    return out;
  }

 private:
  static constexpr size_t kBuffer = 32 * 1024;

  struct Task {
    std::shared_ptr<OpenFolder> parent;
    std::string name;
    size_t listing;
  };

  void work() {
    std::vector<char> buffer(kBuffer);
    for (;;) {
      Task task;
      {
        std::unique_lock hold(m_);
        ready_.wait(hold, [this] { return !tasks_.empty() || busy_ == 0; });
        if (tasks_.empty()) return;
        task = std::move(tasks_.back());
        tasks_.pop_back();
        ++busy_;
      }
      int fd = ::openat(task.parent->fd, task.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      task.parent.reset();
      if (fd >= 0) read(task.listing, std::make_shared<OpenFolder>(fd), buffer);
      std::lock_guard hold(m_);
      if (--busy_ == 0 && tasks_.empty()) ready_.notify_all();
    }
  }

  // The folder's entries straight from the kernel: a directory stream would ask the folder's
  // status and flags again first.
  void read(size_t at, const std::shared_ptr<OpenFolder>& folder, std::vector<char>& buffer) {
    std::string prefix;
    {
      std::lock_guard hold(m_);
      prefix = listings_[at].prefix;
    }
    std::vector<std::variant<LocalFile, size_t>> entries;
    for (;;) {
      ssize_t got = ::getdents64(folder->fd, buffer.data(), buffer.size());
      if (got <= 0) break;
      for (ssize_t offset = 0; offset < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (skipped(name)) continue;
        // The entry's kind as the folder lists it spares a folder's or a link's status.
        unsigned char kind = entry->d_type;
        struct stat info;
        if (kind == DT_REG || kind == DT_UNKNOWN) {
          if (::fstatat(folder->fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
          kind = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (kind != DT_REG && kind != DT_DIR) continue;
        std::string path = prefix.empty() ? std::string(name) : prefix + "/" + name;
        if (kind == DT_REG) {
          entries.emplace_back(LocalFile{std::move(path), static_cast<uint64_t>(info.st_size),
                                         millisecondsOf(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)});
          continue;
        }
        std::lock_guard hold(m_);
        size_t inner = listings_.size();
        listings_.push_back({std::move(path), {}});
        tasks_.push_back({folder, name, inner});
        entries.emplace_back(inner);
        ready_.notify_one();
      }
    }
    std::lock_guard hold(m_);
    listings_[at].entries = std::move(entries);
  }

  std::mutex m_;
  std::condition_variable ready_;
  std::deque<Listing> listings_;
  std::vector<Task> tasks_;
  int busy_ = 0;
};

// Walkers for a listing: the processors this thread may run on, at most four.
int walkers() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::clamp(CPU_COUNT(&set), 1, 4);
}

std::string lexical(const std::string& path) { return fs::path(path).lexically_normal().string(); }

// The files of a sheet folder this device writes from its sheet.json, which sync never carries.
bool writtenFromSheet(std::string_view name) {
  return name == "sheet.md" || name == "handwriting.json" || name == "preview.png";
}

// The plain files written from a sheet that are all `folder` below `sheetsFd` holds, besides a
// .DS_Store; none when it holds anything else (its sheet.json, a picture, a file of the user's, a
// link), cannot be read, or is no folder there.
std::optional<std::vector<std::string>> onlyWrittenFromSheet(int sheetsFd, const std::string& folder) {
  int fd = ::openat(sheetsFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> files;
  bool only = true;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == ".." || name == ".DS_Store") continue;
    struct stat info;
    if (!writtenFromSheet(name) || ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      only = false;
      break;
    }
    files.emplace_back(name);
  }
  ::closedir(dir);
  if (!only) return std::nullopt;
  return files;
}

// A backup folder's name: the milliseconds it was made at, perhaps with "-" and a count after.
std::optional<int64_t> backupTime(const std::string& name) {
  std::string_view digits(name);
  digits = digits.substr(0, digits.find('-'));
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

}  // namespace

int64_t millisecondsOf(int64_t seconds, int64_t nanoseconds) {
  __int128 total = static_cast<__int128>(seconds) * 1000000000 + nanoseconds;
  __int128 whole = total >= 0 ? (total + 500000) / 1000000 : -((-total + 500000) / 1000000);
  return static_cast<int64_t>(whole);
}

SyncFolder::SyncFolder(std::string root, std::string backups, platform::Trash* trash)
    : now(core::sync::wall_clock), root_(lexical(root)), backups_(lexical(backups)), trash_(trash) {
  if (root_.size() > 1 && root_.ends_with('/')) root_.pop_back();
  if (backups_.size() > 1 && backups_.ends_with('/')) backups_.pop_back();
}

std::optional<std::string> SyncFolder::inside(const std::string& folder, const std::string& path) {
  if (!core::store::safe_relative(path)) return std::nullopt;
  return core::store::confined(folder, path);
}

std::vector<LocalFile> SyncFolder::list_files() {
  // A listing opens every pass, so the next backup prunes old ones again.
  pruned_ = false;
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  Walk walk(fd);
  walk.run(walkers());
  return walk.files();
}

vova::Result<std::optional<Bytes>, std::string> SyncFolder::read_file(const std::string& path) {
  if (!inside(root_, path)) return vova::err(path + ": this path leads out of the workspace");
  auto read = core::store::read_below(root_, path);
  if (!read) return vova::err(std::move(read).error());
  if (!*read) return std::optional<Bytes>();
  return std::optional<Bytes>(Bytes((*read)->begin(), (*read)->end()));
}

bool SyncFolder::write_file(const std::string& path, const Bytes& bytes, int64_t mtime) {
  if (!inside(root_, path)) {
    qCWarning(lcSyncFolder).noquote() << QString::fromStdString("Vovadavare Sync: couldn't write " + path +
                                                                ": it leads out of the workspace");
    return false;
  }
  bool dated = true;
  auto written = platform::CoordinatedFiles::writeBelow(
      root_, path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      [&](const std::string& where) {
        int64_t seconds = mtime / 1000, rest = mtime % 1000;
        if (rest < 0) {
          seconds -= 1;
          rest += 1000;
        }
        struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, rest * 1000000}};
        dated = ::utimensat(AT_FDCWD, where.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
      });
  if (!written || !dated) {
    std::string why = written ? std::string(std::strerror(errno)) : written.error();
    qCWarning(lcSyncFolder).noquote()
        << QString::fromStdString("Vovadavare Sync: couldn't write " + path + ": " + why);
    return false;
  }
  return true;
}

bool SyncFolder::remove_file(const std::string& path) {
  if (!inside(root_, path)) return false;
  // Only a file or a link goes; a folder at the path is refused there.
  if (!platform::CoordinatedFiles::removeBelow(root_, path)) return false;
  clearEmptied(path);
  dropDeletedSheet(path);
  return true;
}

void SyncFolder::dropDeletedSheet(const std::string& path) {
  std::vector<std::string> parts;
  for (const auto& part : fs::path(path).lexically_normal()) parts.push_back(part.string());
  if (parts.size() < 3 || parts[0] != "Sheets" || !core::store::safe_name(parts[1])) return;
  const std::string sheet = "Sheets/" + parts[1];
  auto folder = inside(root_, sheet);
  if (!folder) return;
  // A save of the sheet waits meanwhile: a sheet.json it writes is never taken with the folder.
  platform::CoordinatedFiles::whileHeld(*folder + "/sheet.json", [&] {
    int sheets = ::open((root_ + "/Sheets").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sheets < 0) return;
    auto files = onlyWrittenFromSheet(sheets, parts[1]);
    ::close(sheets);
    if (!files || files->empty()) return;
    if (trash_ && trash_->moveToTrash(*folder)) return;
    // Where nothing takes it, what is left goes outright: it is all made again from a sheet.json,
    // and the sheet.json is gone, its copy kept among the backups.
    for (const auto& file : *files) (void)core::store::remove_below(root_, sheet + "/" + file);
    clearEmptied(sheet + "/" + files->front());
  });
}

void SyncFolder::clearEmptied(const std::string& path) {
  // Walks up the path's own components, so neither root nor anything above it is reached.
  std::vector<std::string> parts;
  for (const auto& part : fs::path(path).lexically_normal()) parts.push_back(part.string());
  if (parts.empty()) return;
  parts.pop_back();
  while (!parts.empty()) {
    std::string folder = root_;
    for (const auto& part : parts) folder += "/" + part;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    bool empty = true, store = false;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      if (name == ".DS_Store") {
        store = true;
        continue;
      }
      empty = false;
      break;
    }
    if (empty && store && ::unlinkat(::dirfd(dir), ".DS_Store", 0) != 0) empty = false;
    ::closedir(dir);
    if (!empty || ::rmdir(folder.c_str()) != 0) return;
    parts.pop_back();
  }
}

void SyncFolder::pruneBackups(int64_t at) {
  std::error_code ec;
  for (fs::directory_iterator it(backups_, ec), end; !ec && it != end; it.increment(ec)) {
    auto made = backupTime(it->path().filename().string());
    if (!made || at - *made <= kBackupAge) continue;
    std::error_code gone;
    if (it->is_directory(gone) && !it->is_symlink(gone)) fs::remove_all(it->path(), gone);
  }
}

bool SyncFolder::backup(const std::string& path, const Bytes& bytes) {
  int64_t at = now();
  if (!pruned_) {
    pruned_ = true;
    pruneBackups(at);
  }
  std::error_code ec;
  if (!core::store::make_folders(backups_, ec)) return false;
  // Backups never overwrite each other: a clash within one millisecond takes the next free name.
  std::string name = std::to_string(at);
  std::optional<std::string> target;
  for (int n = 2; n < 1000; ++n) {
    std::string folder = backups_ + "/" + name;
    auto where = inside(backups_, name + "/" + path);
    if (!where) return false;
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0 || ::lstat(where->c_str(), &info) != 0) {
      target = name + "/" + path;
      break;
    }
    name = std::to_string(at) + "-" + std::to_string(n);
  }
  if (!target) return false;
  auto written = core::store::write_below(
      backups_, *target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false);
  return written.ok();
}

}  // namespace syncing
