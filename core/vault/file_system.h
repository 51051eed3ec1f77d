// The file access of the vault code: renames, whether something exists, and folder listings. The
// vault writer and the vault scans reach the disk only through it, so tests can stand a fake in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace core::vault {

enum class EntryKind {
  Folder,
  Other,    // a file, a symbolic link (never followed) or anything else that is no folder
  Unknown,  // its kind could not be read
};

struct Entry {
  std::string name;  // the raw bytes of the name, no "/"
  EntryKind kind = EntryKind::Unknown;
  bool operator==(const Entry&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Moves `from` to `to` unless something already stands at `to`; true when it moved.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Whether the entry's metadata can be read, following symbolic links.
  virtual bool exists(const std::string& path) = 0;
  // The entries of a folder (not "." and ".."), in no particular order; none when it cannot be
  // read.
  virtual std::optional<std::vector<Entry>> list(const std::string& folder) = 0;

  // The writer's steps. Each is one file-system call, so a test can fail any one of them; the
  // defaults fail, for fakes that only model renames and listings.
  // `folder` joined with `relative` when `relative` is a plain relative path whose folder, links
  // resolved, lies inside `folder`; none otherwise.
  virtual std::optional<std::string> confine(const std::string& folder, const std::string& relative);
  // The file's bytes; none when it cannot be read or is a symbolic link. Never waits on a pipe.
  virtual std::optional<std::string> read(const std::string& path);
  // Why what stands at `path` cannot be read as a file (a link, a pipe, a socket, a device, a
  // folder, or a file this user may not read), naming the path; none when it can be read or
  // nothing stands there. Such a thing is never taken for absent: it is neither replaced nor
  // removed.
  virtual std::optional<std::string> unreadable(const std::string& path);
  // Puts `bytes` as the file `relative` below `folder`, making the folders on the way: a hidden
  // file written and moved over the name, never through a link. The default goes through the
  // steps below, for fakes that fail them one by one.
  virtual vova::Result<void, std::string> put_file(const std::string& folder, const std::string& relative,
                                                   std::string_view bytes);
  // Creates or truncates a file, never through a symbolic link, and writes `bytes` into it.
  virtual bool write(const std::string& path, std::string_view bytes);
  // Moves `from` over `to`, replacing what stands there.
  virtual bool replace(const std::string& from, const std::string& to);
  // Removes one file (a link itself, never what it points to).
  virtual bool remove(const std::string& path);
  // Removes a folder with everything in it, following no link.
  virtual bool remove_tree(const std::string& folder);
  // Makes a folder and its missing parents (0777 before the process's mask).
  virtual bool make_folders(const std::string& folder);
};

// The real file system.
class DiskFileSystem final : public FileSystem {
 public:
  bool rename(const std::string& from, const std::string& to) override;
  bool exists(const std::string& path) override;
  std::optional<std::vector<Entry>> list(const std::string& folder) override;
  std::optional<std::string> confine(const std::string& folder, const std::string& relative) override;
  std::optional<std::string> read(const std::string& path) override;
  std::optional<std::string> unreadable(const std::string& path) override;
  vova::Result<void, std::string> put_file(const std::string& folder, const std::string& relative,
                                           std::string_view bytes) override;
  bool write(const std::string& path, std::string_view bytes) override;
  bool replace(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  bool remove_tree(const std::string& folder) override;
  bool make_folders(const std::string& folder) override;
};

}  // namespace core::vault

namespace core::writer {

// Moves a note or folder. A move between names that differ only in letter case goes through a
// hidden sibling named "." and a fresh UUID, for file systems that ignore case; when the second
// step fails the first is undone, so the item is never left under a name nothing looks for.
bool move_path(vault::FileSystem& files, bool case_only, const std::string& from, const std::string& to);

// Where a user's version of a file is set aside: "{stem} (edited).{extension}" in `folder`, or
// "{stem} (edited {count}).{extension}" with a count.
std::string edited_copy_path(const std::string& folder, const std::string& stem,
                             std::optional<unsigned> count, const std::string& extension);

// Sets the file at `path` aside as the first free "{stem} (edited).{extension}", "(edited 2)", ...
// beside it, never over an earlier copy. True when it moved; the caller must not write over a file
// that could not be set aside.
bool keep_edited_copy(vault::FileSystem& files, const std::string& path);

}  // namespace core::writer
