// The file access of the vault code: renames, whether something exists, and folder listings. The
// vault writer and the vault scans reach the disk only through it, so tests can stand a fake in.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
};

// The real file system.
class DiskFileSystem final : public FileSystem {
 public:
  bool rename(const std::string& from, const std::string& to) override;
  bool exists(const std::string& path) override;
  std::optional<std::vector<Entry>> list(const std::string& folder) override;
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

}  // namespace core::writer
