/*
 * Bookmarks are plain absolute path strings: one function makes them, the other checks only their
 * form, not whether the folder exists.
 */
#include "app/platform/Bookmarks.h"

#include <filesystem>

namespace platform {

std::optional<std::string> makeBookmark(const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  // Dots are resolved by text alone: /a/../b becomes /b even where a is a symlink.
  return std::filesystem::absolute(folder).lexically_normal().string();
}

std::optional<ResolvedBookmark> resolveBookmark(std::string_view data) {
  if (data.empty() || data.front() != '/' || data.find('\0') != std::string_view::npos) return std::nullopt;
  return ResolvedBookmark{std::string(data), false};
}

}  // namespace platform
