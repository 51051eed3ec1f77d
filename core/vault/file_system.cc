/*
 * Moves, writes and lists files for the vault. DiskFileSystem makes system calls itself for
 * renames, listings and plain writes, and hands confinement, reads and files placed below a folder
 * to the store functions. FileSystem's own put_file builds a placement from its virtual steps, so
 * a subclass that overrides those steers it. The writer functions at the end work on any
 * FileSystem and rely on rename refusing a taken name.
 */
#include "core/vault/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/uuid.h"

namespace core::vault {

bool DiskFileSystem::rename(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two can mean that the kernel or file system doesn't know the flag; other errors, a taken
  // name among them, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: look first, then move.
  struct stat seen {};
  // lstat sees a link itself, so even a dangling one counts as taken, and only ENOENT shows the
  // name to be free.
  if (::lstat(to.c_str(), &seen) == 0 || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// A link whose target is gone counts as absent here, though rename still finds its name taken.
bool DiskFileSystem::exists(const std::string& path) {
  struct stat seen {};
  return ::stat(path.c_str(), &seen) == 0;
}

std::optional<std::vector<Entry>> DiskFileSystem::list(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  std::vector<Entry> entries;
  while (const dirent* found = ::readdir(dir.get())) {
    std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    unsigned char type = found->d_type;
    // Some file systems leave the type out of the listing. The lookup then follows no link either,
    // so a link to a folder is Other on both paths.
    if (type == DT_UNKNOWN) {
      struct stat seen {};
      if (::fstatat(::dirfd(dir.get()), found->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        kind = EntryKind::Unknown;
      } else if (S_ISDIR(seen.st_mode)) {
        kind = EntryKind::Folder;
      }
    } else if (type == DT_DIR) {
      kind = EntryKind::Folder;
    }
    entries.push_back(Entry{std::move(name), kind});
  }
  return entries;
}

std::optional<std::string> FileSystem::confine(const std::string&, const std::string&) {
  return std::nullopt;
}
std::optional<std::string> FileSystem::read(const std::string&) { return std::nullopt; }
std::optional<std::string> FileSystem::unreadable(const std::string&) { return std::nullopt; }

vova::Result<void, std::string> FileSystem::put_file(const std::string& folder, const std::string& relative,
                                                     std::string_view bytes) {
  auto full = confine(folder, relative);
  if (!full) return vova::err(store::join(folder, relative) + ": outside the folder");
  size_t slash = full->rfind('/');
  std::string parent = slash == std::string::npos ? std::string() : full->substr(0, slash);
  // The hidden file stands beside its target, so the final move stays within one folder: "a/b.md"
  // is written as "a/.b.md.writing" first.
  std::string temporary = parent + (parent.empty() ? "." : "/.") +
                          store::lossy_text(full->substr(slash == std::string::npos ? 0 : slash + 1)) +
                          ".writing";
  if (!parent.empty() && !exists(parent)) make_folders(parent);
  // The order matters: replace runs only after a complete write, so a failed one leaves the old
  // file as it was.
  if (!write(temporary, bytes) || !replace(temporary, *full)) return vova::err(*full + ": couldn't write it");
  return {};
}
bool FileSystem::write(const std::string&, std::string_view) { return false; }
bool FileSystem::replace(const std::string&, const std::string&) { return false; }
bool FileSystem::remove(const std::string&) { return false; }
bool FileSystem::remove_tree(const std::string&) { return false; }
bool FileSystem::make_folders(const std::string&) { return false; }

std::optional<std::string> DiskFileSystem::confine(const std::string& folder, const std::string& relative) {
  return store::confined(folder, relative);
}

std::optional<std::string> DiskFileSystem::read(const std::string& path) {
  auto bytes = store::read_plain(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> DiskFileSystem::unreadable(const std::string& path) {
  auto bytes = store::read_plain(path);
  if (bytes) return std::nullopt;
  return std::move(bytes).error();
}

vova::Result<void, std::string> DiskFileSystem::put_file(const std::string& folder,
                                                         const std::string& relative,
                                                         std::string_view bytes) {
  // Notes are written again from their sheets; the writer has never waited on the disk for them.
  return store::write_below(folder, relative, bytes, false);
}

bool DiskFileSystem::write(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, hence the loop. An interrupted call is tried again;
    // a result of 0 counts as failure, or the loop could spin.
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  return ::close(fd) == 0;
}

bool DiskFileSystem::replace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool DiskFileSystem::remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool DiskFileSystem::remove_tree(const std::string& folder) {
  std::error_code ec;
  // A folder that isn't there is no error to remove_all, so the answer is then true.
  std::filesystem::remove_all(folder, ec);
  return !ec;
}

bool DiskFileSystem::make_folders(const std::string& folder) {
  std::error_code ec;
  return store::make_folders(folder, ec);
}

}  // namespace core::vault

namespace core::writer {

bool move_path(vault::FileSystem& files, bool case_only, const std::string& from, const std::string& to) {
  if (!case_only) return files.rename(from, to);
  std::string folder = from.substr(0, from.rfind('/') == std::string::npos ? 0 : from.rfind('/') + 1);
  std::string aside = folder + "." + Uuid::random().to_string();
  if (!files.rename(from, aside)) return false;
  if (files.rename(aside, to)) return true;
  // The result stays false even when this puts the item back, since the move asked for didn't
  // happen.
  files.rename(aside, from);
  return false;
}

std::string edited_copy_path(const std::string& folder, const std::string& stem,
                             std::optional<unsigned> count, const std::string& extension) {
  std::string name = stem + " (edited";
  if (count) name.append(" ").append(std::to_string(*count));
  name += ")." + extension;
  return store::join(folder, name);
}

bool keep_edited_copy(vault::FileSystem& files, const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  std::string folder = path.substr(0, slash);
  std::string name = store::lossy_text(path.substr(slash + 1));
  // Only the last dot splits: "a.tar.gz" has the stem "a.tar". A name such as ".md" has an empty
  // stem and is refused.
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (stem.empty()) return false;
  std::optional<unsigned> count;
  while (true) {
    // For a file directly under the root the part before the slash is empty, so "/" stands in.
    std::string candidate = edited_copy_path(folder.empty() ? "/" : folder, stem, count, extension);
    if (!files.exists(candidate)) {
      if (files.rename(path, candidate)) return true;
      // Only a name taken in between is worth another try: the move never replaces anything.
      if (!files.exists(candidate)) return false;
    }
    // The first candidate has no number and the second gets 2, so the names run "(edited)",
    // "(edited 2)", "(edited 3)".
    count = count ? *count + 1 : 2;
  }
}

}  // namespace core::writer
