#include "core/store/lookups.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/store/paths.h"

namespace core::store {

std::vector<std::string> subfolders(const std::string& folder) {
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir.get())) {
    // Names are bytes: one that is no UTF-8 must still lead back to its own folder.
    std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    std::string path = join(folder, name);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    found.push_back(std::move(path));
  }
  return found;
}

std::vector<std::string> sheet_folders(const std::string& folder) {
  std::vector<std::string> found = subfolders(folder);
  // A link to a folder is no sheet folder: its sheet could lie outside the workspace, and a save
  // there would tidy files that are not the workspace's.
  std::erase_if(found, [](const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
  });
  // Siblings share their parent, so byte order of the whole paths is byte order of the names.
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<std::string> existing_path(std::string folder, std::string_view name) {
  std::string path = join(folder, name);
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return path;
}

}  // namespace core::store
