#include "core/store/paths.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include "core/text/unicode.h"

namespace core::store {

std::string join(std::string_view folder, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(last);
}

void (*look_step)(const std::string& path) = nullptr;

bool entry_exists(const std::string& path) {
  if (look_step) look_step(path);
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::unordered_set<std::string>> entry_names(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  // Nothing is found in a folder that isn't there, as a look at a name in it finds nothing.
  if (!folder && (errno == ENOENT || errno == ENOTDIR)) return std::unordered_set<std::string>();
  if (!folder) return std::nullopt;
  std::unordered_set<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace(name);
  }
  // A listing cut short by an error would call what it missed absent.
  const bool whole = errno == 0;
  ::closedir(folder);
  if (!whole) return std::nullopt;
  return names;
}

std::string lossy_text(std::string_view bytes) { return text::lossy_utf8(bytes); }

}  // namespace core::store
