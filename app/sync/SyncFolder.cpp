#include "app/sync/SyncFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "app/platform/CoordinatedFiles.h"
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

// A folder opened from its parent without following a link; -1 when it cannot be.
int openFolder(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void walk(int fd, const std::string& prefix, std::vector<LocalFile>& out) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    if (skipped(entry->d_name)) continue;
    struct stat info;
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = prefix.empty() ? std::string(entry->d_name) : prefix + "/" + entry->d_name;
    if (S_ISDIR(info.st_mode)) {
      int inner = openFolder(::dirfd(dir), entry->d_name);
      if (inner >= 0) walk(inner, path, out);
    } else if (S_ISREG(info.st_mode)) {
      out.push_back({std::move(path), static_cast<uint64_t>(info.st_size),
                     millisecondsOf(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)});
    }
  }
  ::closedir(dir);
}

std::string lexical(const std::string& path) { return fs::path(path).lexically_normal().string(); }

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

SyncFolder::SyncFolder(std::string root, std::string backups)
    : now(core::sync::wall_clock), root_(lexical(root)), backups_(lexical(backups)) {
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
  std::vector<LocalFile> out;
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk(fd, "", out);
  return out;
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
  return true;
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
