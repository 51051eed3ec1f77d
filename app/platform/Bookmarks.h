// Bookmarks of folders the user chose. On Linux a bookmark is the folder's absolute path as
// UTF-8: it never goes stale and needs no access to be started.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ResolvedBookmark {
  std::string path;
  bool stale = false;
};

// The bookmark of `folder`; none when the path is empty.
std::optional<std::string> makeBookmark(const std::string& folder);
// The folder a bookmark names; none when the data names no absolute path.
std::optional<ResolvedBookmark> resolveBookmark(std::string_view data);

}  // namespace platform
