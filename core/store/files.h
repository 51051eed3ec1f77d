// File work inside sheet folders: names taken from a sheet kept inside their folder, recursive
// copies and pruning. None of it follows a symbolic link.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.h"
#include "core/store/limits.h"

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
// was copied stays. Without `flush` no copy is flushed to disk on its own: the caller flushes the
// file system once for a run of copies.
vova::Result<void, std::string> copy_tree(const std::string& source, const std::string& destination,
                                          bool flush = true);

// What stat tells of a file, enough to know it was not written since (as far as it can be).
struct FileMark {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_s = 0, modified_ns = 0;
  int64_t changed_s = 0, changed_ns = 0;
  bool operator==(const FileMark&) const = default;
};
// The plain file at `path`, not followed through a link, as stat sees it; none for anything else.
std::optional<FileMark> file_mark(const std::string& path);

// Replaces the file at `path` with `bytes` in one step (a hidden file beside it, flushed, then
// renamed over it and the folder flushed), making missing parent folders; a failure leaves the
// old file as it was. The file keeps its mode; hidden files that interrupted writes of it left
// behind are removed.
bool write_file(const std::string& path, std::string_view bytes);

// The bytes of the plain file at `path`, looked at without following a link at its name and without
// waiting on a pipe; none when nothing stands there. Anything else there (a link, a pipe, a socket,
// a device, a folder), a file of more than `most` bytes or one that cannot be read is an error
// naming the path, never "missing".
vova::Result<std::optional<std::string>, std::string> read_plain(const std::string& path,
                                                                 size_t most = kMostSheetBytes);

// At most `most` bytes of the plain file at `path` from byte `from` on, looked at and read as
// read_plain does.
vova::Result<std::optional<std::string>, std::string> read_plain_part(const std::string& path, uint64_t from,
                                                                      size_t most);

// read_plain of `relative` below `folder`, whose folders on the way are opened one from the other
// without following a link: a link among them is an error naming the path.
vova::Result<std::optional<std::string>, std::string> read_below(const std::string& folder,
                                                                 std::string_view relative,
                                                                 size_t most = kMostSheetBytes);

// Writes `bytes` as the file `relative` below `folder`, a folder others may shape. The folders on
// the way are opened one from the other without following a link (missing ones are made) and the
// bytes go to a hidden file beside the target that is then renamed over it: a link at the name is
// replaced, never written through. A link among the folders on the way, or a pipe, socket, device
// or folder at the name, is an error naming the path. The file keeps its mode; a failure leaves the
// old file as it was. With `flush` the file and the rename are flushed to disk before the answer;
// files that are made again from elsewhere may go without.
vova::Result<void, std::string> write_below(const std::string& folder, std::string_view relative,
                                            std::string_view bytes, bool flush = true);
// The same for the bytes of `pieces` one after the other, handed to the system without joining them.
// A failed call of the system leaves its error number in `failure`, when given (a read-only folder
// and a full disk are told apart by it); a refusal of our own (a link on the way) leaves it as it was.
vova::Result<void, std::string> write_below(const std::string& folder, std::string_view relative,
                                            std::span<const std::string_view> pieces, bool flush = true,
                                            int* failure = nullptr);

// Flushes to disk every write not yet flushed on the file system that holds `folder`: one flush
// for a run of writes made without their own. False when the folder can't be opened or flushed.
bool flush_file_system(const std::string& folder);

// Removes the file (or the link itself) `relative` below `folder`, following no link on the way;
// an error naming the path when a folder stands there or it could not be removed.
vova::Result<void, std::string> remove_below(const std::string& folder, std::string_view relative);

// Makes the folder and its missing parents; false with the system's error in `ec` otherwise.
bool make_folders(const std::string& path, std::error_code& ec);

// For tests: asked before each rename ("rename"), folder creation ("mkdir") and flush to disk of a
// copy, a folder or a file system ("flush") of the functions here, with the path concerned;
// answering true makes that step fail as the system would. Atomic, as a test sets these while
// writes of an earlier step may still run on other threads.
extern std::atomic<bool (*)(std::string_view step, const std::string& path)> fail_step;
// For tests: stands in for writev in the file writes here, to give short writes or a full disk.
extern std::atomic<ssize_t (*)(int fd, const iovec* pieces, int count)> write_step;
// For tests: told of each file the reads here read, with how many of its bytes were read.
extern std::atomic<void (*)(const std::string& path, size_t bytes)> read_step;

// The folder `name` in `parent`, made when missing, readable by this user alone. None when it
// cannot be made or what is there is not this user's own folder (a link counts as not).
std::optional<std::string> private_folder(const std::string& parent, std::string_view name);

// The user's cache folder: $XDG_CACHE_HOME, else ~/.cache; none when neither is an absolute path.
std::optional<std::string> cache_home();

// Where things copied to the pasteboard keep their files: "Vovadavare Copied" in the user's
// runtime folder, else in the user's cache folder; never in the shared temporary folder.
std::optional<std::string> copied_folder();

// Deletes every entry of `folder` (hidden ones too) whose name is not in `names`, folders with
// what they hold. A folder that is a link, or cannot be read, is left alone; failures are ignored.
void prune_folder(const std::string& folder, const std::set<std::string>& names);

// Removes regular files of `folder`, those written longest ago first, until what stays holds at
// most `most` bytes. Links and folders in it are passed over; failures are ignored.
void trim_folder(const std::string& folder, uintmax_t most);

}  // namespace core::store
