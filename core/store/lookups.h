// Folder lookups of the sheet store: the visible subfolders of a folder and where a named entry
// exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::store {

// The subfolders of `folder` whose names do not begin with ".", judged following symbolic links
// (a link to a folder counts), in the order the file system lists them. Empty when the folder
// cannot be read; entries that cannot be read are passed over.
std::vector<std::string> subfolders(const std::string& folder);

// The same without links, sorted by path: the order in which the store walks its sheet folders.
std::vector<std::string> sheet_folders(const std::string& folder);

// `folder` joined with `name` when something exists there (following links); none otherwise.
std::optional<std::string> existing_path(std::string folder, std::string_view name);

}  // namespace core::store
