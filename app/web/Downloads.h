// The private download folder: $XDG_CACHE_HOME/Vovadavare/Downloads (~/.cache when unset), never
// the runtime folder, which is a small tmpfs. Each download gets a folder of its own, readable by
// this user alone; the whole folder holds at most `mostKept` bytes. It is emptied at start, a
// refused download leaves nothing, and a kept file's folder goes once its card has taken it.
// Main thread.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web::Downloads {

// The folder's path; it may not exist yet.
std::string folder();
// Makes the folder (0700) and one new private folder in it; none when either cannot be made.
std::optional<std::string> newFolder();
// Removes everything in the folder.
void empty();
// Whether `path` lies in a download's own folder inside the private download folder.
bool holds(const std::string& path);
// Removes the folder of a downloaded file when it is one of ours; others are left alone.
void release(const std::string& path);

// Bytes the folder may hold; a download that would pass it is refused.
extern int64_t mostKept;
// Counts bytes written into a download's folder; false when that would pass `mostKept`.
bool reserve(const std::string& folder, int64_t bytes);

// The file name a server suggests in its Content-Disposition field (filename*= before filename=).
std::optional<std::string> suggestedName(const QByteArray& disposition);
// The name a download is kept under: the suggestion cut to its last component, without control
// characters, at most 255 bytes; the address's last path component when that leaves nothing, "."
// or "..".
std::string fileName(std::string_view suggested, const QUrl& url);

}  // namespace web::Downloads
