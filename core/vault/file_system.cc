#include "core/vault/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/store/paths.h"
#include "core/uuid.h"

namespace core::vault {

bool DiskFileSystem::rename(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: look first, then move.
  struct stat seen {};
  if (::lstat(to.c_str(), &seen) == 0 || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool DiskFileSystem::exists(const std::string& path) {
  struct stat seen {};
  return ::stat(path.c_str(), &seen) == 0;
}

std::optional<std::vector<Entry>> DiskFileSystem::list(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  std::vector<Entry> entries;
  while (const dirent* found = ::readdir(dir.get())) {
    std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    unsigned char type = found->d_type;
    if (type == DT_UNKNOWN) {
      struct stat seen {};
      if (::fstatat(::dirfd(dir.get()), found->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        kind = EntryKind::Unknown;
      } else if (S_ISDIR(seen.st_mode)) {
        kind = EntryKind::Folder;
      }
    } else if (type == DT_DIR) {
      kind = EntryKind::Folder;
    }
    entries.push_back(Entry{std::move(name), kind});
  }
  return entries;
}

}  // namespace core::vault

namespace core::writer {

bool move_path(vault::FileSystem& files, bool case_only, const std::string& from, const std::string& to) {
  if (!case_only) return files.rename(from, to);
  std::string folder = from.substr(0, from.rfind('/') == std::string::npos ? 0 : from.rfind('/') + 1);
  std::string aside = folder + "." + Uuid::random().to_string();
  if (!files.rename(from, aside)) return false;
  if (files.rename(aside, to)) return true;
  files.rename(aside, from);
  return false;
}

std::string edited_copy_path(const std::string& folder, const std::string& stem,
                             std::optional<unsigned> count, const std::string& extension) {
  std::string name = stem + " (edited";
  if (count) name += " " + std::to_string(*count);
  name += ")." + extension;
  return store::join(folder, name);
}

}  // namespace core::writer
