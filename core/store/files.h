// File work inside sheet folders: names taken from a sheet kept inside their folder, recursive
// copies and pruning. None of it follows a symbolic link.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.h"

namespace core::store {

// True when `relative` may name something below a folder: not empty, not absolute, without NUL
// and without a ".." component. A sheet's file values are outside input and pass through here.
bool safe_relative(std::string_view relative);

// True when `name` may be a single file name: safe_relative and without "/".
bool safe_name(std::string_view name);

// `folder` joined with `relative` when `relative` is safe and the folder holding the result,
// with every link resolved, still lies inside the folder itself; none otherwise.
std::optional<std::string> confined(const std::string& folder, std::string_view relative);

// Copies a file or a whole folder; links are copied as links, never followed. Folders are made
// with their parents; each file appears whole or not at all. Stops at the first failure with its text; what
// was copied stays.
vova::Result<void, std::string> copy_tree(const std::string& source, const std::string& destination);

// Replaces the file at `path` with `bytes` in one step (a hidden file beside it, flushed, then
// renamed over it and the folder flushed), making missing parent folders; a failure leaves the
// old file as it was. The file keeps its mode; hidden files that interrupted writes of it left
// behind are removed.
bool write_file(const std::string& path, std::string_view bytes);

// Makes the folder and its missing parents; false with the system's error in `ec` otherwise.
bool make_folders(const std::string& path, std::error_code& ec);

// For tests: asked before each rename ("rename") and folder creation ("mkdir") of the functions
// here, with the path concerned; answering true makes that step fail as the system would.
extern bool (*fail_step)(std::string_view step, const std::string& path);

// The folder `name` in `parent`, made when missing, readable by this user alone. None when it
// cannot be made or what is there is not this user's own folder (a link counts as not).
std::optional<std::string> private_folder(const std::string& parent, std::string_view name);

// Where things copied to the pasteboard keep their files: "Vovadavare Copied" in the user's
// runtime folder, else in the user's cache folder; never in the shared temporary folder.
std::optional<std::string> copied_folder();

// Deletes every entry of `folder` (hidden ones too) whose name is not in `names`, folders with
// what they hold. A folder that is a link, or cannot be read, is left alone; failures are ignored.
void prune_folder(const std::string& folder, const std::set<std::string>& names);

}  // namespace core::store
