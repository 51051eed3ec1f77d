#include "core/store/files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/store/paths.h"

namespace core::store {

namespace fs = std::filesystem;

namespace {

// True when `inner` is `outer` or lies below it; both already resolved.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto [end_outer, end_inner] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end_outer == outer.end();
}

}  // namespace

bool safe_relative(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  if (relative.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    if (relative.substr(start, slash - start) == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool safe_name(std::string_view name) {
  return safe_relative(name) && name.find('/') == std::string_view::npos;
}

std::optional<std::string> confined(const std::string& folder, std::string_view relative) {
  if (!safe_relative(relative)) return std::nullopt;
  std::error_code ec;
  fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  std::string joined = join(folder, relative);
  // The last component is never followed by the callers, so only what leads to it is resolved.
  fs::path parent = fs::weakly_canonical(fs::path(joined).parent_path(), ec);
  if (ec || !lies_within(parent, base)) return std::nullopt;
  return joined;
}

vova::Result<void, std::string> copy_tree(const std::string& source, const std::string& destination) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(source, ec);
  if (ec) return vova::err(ec.message());
  if (fs::is_symlink(status)) {
    fs::remove(destination, ec);
    fs::copy_symlink(source, destination, ec);
    if (ec) return vova::err(ec.message());
    return {};
  }
  if (fs::is_directory(status)) {
    fs::create_directories(destination, ec);
    if (ec) return vova::err(ec.message());
    fs::directory_iterator entries(source, ec);
    if (ec) return vova::err(ec.message());
    for (auto end = fs::directory_iterator(); entries != end; entries.increment(ec)) {
      if (ec) return vova::err(ec.message());
      std::string name = entries->path().filename().string();
      VOVA_TRY_VOID(copy_tree(entries->path().string(), join(destination, name)));
    }
    if (ec) return vova::err(ec.message());
    return {};
  }
  // Replacing the target must not write through a link placed where the copy goes.
  if (fs::is_symlink(fs::symlink_status(destination, ec))) fs::remove(destination, ec);
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return vova::err(ec.message());
  return {};
}

void prune_folder(const std::string& folder, const std::set<std::string>& names) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  fs::directory_iterator entries(folder, ec);
  if (ec) return;
  std::vector<fs::path> doomed;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(ec)) {
    if (ec) break;
    if (!names.count(entries->path().filename().string())) doomed.push_back(entries->path());
  }
  for (const fs::path& path : doomed) {
    // remove_all deletes a link itself, never what it points to.
    fs::remove_all(path, ec);
  }
}

}  // namespace core::store
