#include "core/store/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/store/paths.h"

namespace core::store {

namespace fs = std::filesystem;

std::atomic<bool (*)(std::string_view step, const std::string& path)> fail_step = nullptr;
std::atomic<ssize_t (*)(int fd, const iovec* pieces, int count)> write_step = ::writev;
std::atomic<void (*)(const std::string& path, size_t bytes)> read_step = nullptr;

namespace {

bool failing_step(std::string_view step, const std::string& path) {
  auto fail = fail_step.load();
  return fail && fail(step, path);
}

// True when `inner` is `outer` or lies below it; both already resolved.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto [end_outer, end_inner] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end_outer == outer.end();
}

// The name of the hidden file a write of `name` goes through: "." name "." and six characters.
std::string temp_prefix(const std::string& name) { return "." + name + "."; }

// A new hidden file beside `path`, open for writing; its name goes into `temp`.
int open_beside(const std::string& path, std::string& temp) {
  fs::path target(path);
  temp = (target.parent_path() / (temp_prefix(target.filename().string()) + "XXXXXX")).string();
  return ::mkstemp(temp.data());
}

// Puts the finished `temp` in place of `path` in one step, or removes it.
bool put_in_place(const std::string& temp, const std::string& path, bool finished) {
  if (finished && !failing_step("rename", path) && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

// Removes the hidden files that writes of `path` interrupted before their rename (a crash or a
// power cut) left beside it; `own` is the one being written now.
void remove_leftovers(const std::string& path, const std::string& own) {
  fs::path target(path);
  const std::string prefix = temp_prefix(target.filename().string());
  std::error_code ec;
  fs::directory_iterator entries(target.parent_path(), ec);
  if (ec) return;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(ec)) {
    if (ec) return;
    const std::string name = entries->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (entries->path() == fs::path(own)) continue;
    if (!entries->is_regular_file(ec) || entries->is_symlink(ec)) continue;
    ::unlink(entries->path().c_str());
  }
}

// The process's creation mask, read once as the library loads, before any thread writes: setting
// it to read it, as umask() does, left it at 0 when two writing threads did so at once. Only a
// system without /proc/self/status (before Linux 4.7) has it set and set back, still at load.
mode_t mask_at_start() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return mode_t(mask & 0777);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// The mode a new file gets: everyone may read and write it, less the process's creation mask.
mode_t new_file_mode() {
  static const mode_t mask = mask_at_start();
  return 0666 & ~mask;
}

// Read at load, whatever is written first.
[[maybe_unused]] const mode_t mode_at_load = new_file_mode();

// Flushes the folder itself, so that a rename into it survives a power cut.
bool sync_folder(const std::string& folder) {
  if (failing_step("flush", folder)) return false;
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

// Flushes a finished file's bytes to disk.
bool sync_file(const std::string& path) {
  if (failing_step("flush", path)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

// Copies a plain file so that the destination is either absent or whole: a copy that stops
// half-way would otherwise count as present and never be made again. Like the store's other
// writes, the copy keeps the mode of what it copies (not mkstemp's 0600) and, with `flush`, survives
// a power cut.
vova::Result<void, std::string> copy_file(const std::string& source, const std::string& destination,
                                          bool flush) {
  auto system_error = [] { return vova::err(std::error_code(errno, std::generic_category()).message()); };
  struct stat from;
  if (::stat(source.c_str(), &from) != 0) return system_error();
  std::string temp;
  int out = open_beside(destination, temp);
  if (out < 0) return system_error();
  ::close(out);
  std::error_code ec;
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec && (::chmod(temp.c_str(), from.st_mode & 0777) != 0 || (flush && !sync_file(temp))))
    ec = std::error_code(errno, std::generic_category());
  // The rename replaces a link at the destination instead of writing through it.
  if (!put_in_place(temp, destination, !ec)) {
    return vova::err(ec ? ec.message() : std::error_code(errno, std::generic_category()).message());
  }
  if (flush && !sync_folder(fs::path(destination).parent_path().string())) return system_error();
  return {};
}

// An open file or folder, closed when it goes.
struct Handle {
  explicit Handle(int opened = -1) : fd(opened) {}
  Handle(Handle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

std::string problem(const std::string& path, int code) {
  return path + ": " + std::error_code(code, std::generic_category()).message();
}

// The words for what stands at a path where a plain file is expected.
std::string not_a_file(const std::string& path, mode_t mode) {
  const char* what = S_ISLNK(mode)                    ? "a link"
                     : S_ISDIR(mode)                  ? "a folder"
                     : S_ISFIFO(mode)                 ? "a pipe"
                     : S_ISSOCK(mode)                 ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                      : "something other than a file";
  return path + ": " + what + " stands where a file is expected";
}

std::string too_large(const std::string& path, size_t most) {
  return path + ": larger than " + std::to_string(most) + " bytes";
}

struct Walked {
  Handle folder;     // the folder holding the target
  std::string name;  // the target's name in it
  std::string path;  // the whole path, for messages
};
struct WalkError {
  std::string text;
  bool missing = false;  // a folder on the way does not exist
  int code = 0;          // the system's error number, when a call of it failed
};

// Opens the folder that holds `relative` below `folder`, each folder from the one before without
// following a link, making the missing ones when `make`.
vova::Result<Walked, WalkError> walk_below(const std::string& folder, std::string_view relative, bool make) {
  std::string path = join(folder, relative);
  if (!safe_relative(relative) || relative.back() == '/') {
    return vova::err(WalkError{path + ": not a file name inside " + folder});
  }
  Handle at(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.fd < 0) {
    int code = errno;
    return vova::err(WalkError{problem(folder, code), code == ENOENT, code});
  }
  std::string walked = folder;
  size_t start = 0;
  for (size_t slash; (slash = relative.find('/', start)) != std::string_view::npos; start = slash + 1) {
    std::string part(relative.substr(start, slash - start));
    if (part.empty() || part == ".") continue;
    walked = join(walked, part);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(at.fd, part.c_str(), kFlags);
    if (next < 0 && errno == ENOENT && make) {
      if (failing_step("mkdir", walked)) return vova::err(WalkError{problem(walked, EIO), false, EIO});
      if (::mkdirat(at.fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
        int code = errno;
        return vova::err(WalkError{problem(walked, code), false, code});
      }
      next = ::openat(at.fd, part.c_str(), kFlags);
    }
    if (next < 0) {
      int code = errno;
      struct stat seen {};
      if ((code == ELOOP || code == ENOTDIR) &&
          ::fstatat(at.fd, part.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) {
        const char* what = S_ISLNK(seen.st_mode) ? "a link" : "a file";
        return vova::err(WalkError{walked + ": " + what + " stands where a folder is expected"});
      }
      return vova::err(WalkError{problem(walked, code), code == ENOENT, code});
    }
    at = Handle(next);
  }
  return Walked{std::move(at), std::string(relative.substr(start)), path};
}

// The plain file `name` in the open folder `at`, read without following a link or waiting on a pipe.
vova::Result<std::optional<std::string>, std::string> read_at(int at, const std::string& name,
                                                              const std::string& path, size_t most,
                                                              bool part = false, uint64_t from = 0) {
  // Looked at before opening, so no device or pipe is ever opened.
  struct stat seen {};
  if (::fstatat(at, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return vova::err(problem(path, errno));
  }
  if (!S_ISREG(seen.st_mode)) return vova::err(not_a_file(path, seen.st_mode));
  Handle file(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) return vova::err(errno == ELOOP ? not_a_file(path, S_IFLNK) : problem(path, errno));
  // Whatever was swapped in between the look and the open is looked at again.
  if (::fstat(file.fd, &seen) != 0) return vova::err(problem(path, errno));
  if (!S_ISREG(seen.st_mode)) return vova::err(not_a_file(path, seen.st_mode));
  if (!part && static_cast<uint64_t>(seen.st_size) > most) return vova::err(too_large(path, most));
  if (from > 0 && ::lseek(file.fd, off_t(from), SEEK_SET) < 0) return vova::err(problem(path, errno));
  // Room for the whole file at once (a vault's manifest is megabytes, read on every pass; a big
  // sheet grown by doubling would be held twice at a step), but not on the word of a sparse file's
  // size beyond what a sheet may be.
  std::string bytes;
  if (seen.st_size > 0) bytes.reserve(std::min({static_cast<size_t>(seen.st_size), kMostSheetBytes, most}));
  char buffer[65536];
  while (bytes.size() < most || !part) {
    ssize_t got =
        ::read(file.fd, buffer, part ? std::min(sizeof buffer, most - bytes.size()) : sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return vova::err(problem(path, errno));
    if (got == 0) break;
    // A file still growing while it is read stops at the bound too.
    if (bytes.size() + size_t(got) > most) return vova::err(too_large(path, most));
    bytes.append(buffer, size_t(got));
  }
  if (auto told = read_step.load()) told(path, bytes.size());
  return std::optional<std::string>(std::move(bytes));
}

// A hidden name beside `name` for a write of it, made once per call so tries don't collide.
std::string hidden_name(const std::string& name, unsigned attempt) {
  static std::atomic<uint64_t> counter{0};
  uint64_t mix = (uint64_t(::getpid()) << 32) ^
                 uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ attempt;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out = temp_prefix(name);
  for (int i = 0; i < 6; ++i, mix /= 62) out += kLetters[mix % 62];
  return out;
}

bool write_all(int out, std::span<const std::string_view> pieces, bool flush);

// Writes `pieces` as `name` in the open folder `at`: a hidden file, flushed, renamed over the name,
// then the folder flushed. A failed call of the system leaves its error number in `failure`.
vova::Result<void, std::string> write_at(int at, const std::string& name, const std::string& path,
                                         std::span<const std::string_view> pieces, bool flush,
                                         int* failure = nullptr) {
  auto failed = [&](int code) {
    if (failure) *failure = code;
    return vova::err(problem(path, code));
  };
  // The file keeps the mode it had; a new one gets the usual mode.
  mode_t mode = new_file_mode();
  struct stat was {};
  if (::fstatat(at, name.c_str(), &was, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(was.st_mode)) {
      mode = was.st_mode & 07777;
    } else if (!S_ISLNK(was.st_mode)) {
      return vova::err(not_a_file(path, was.st_mode));
    }
  } else if (errno != ENOENT) {
    return failed(errno);
  }
  std::string temp;
  Handle out;
  for (unsigned attempt = 0; out.fd < 0; ++attempt) {
    temp = hidden_name(name, attempt);
    out = Handle(::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0 && (errno != EEXIST || attempt == 100)) return failed(errno);
  }
  int code = 0;
  errno = 0;
  if (::fchmod(out.fd, mode) != 0 || !write_all(out.fd, pieces, flush)) code = errno ? errno : EIO;
  if (::close(std::exchange(out.fd, -1)) != 0 && !code) code = errno;
  if (!code && failing_step("rename", path)) code = EIO;
  if (!code && ::renameat(at, temp.c_str(), at, name.c_str()) != 0) code = errno;
  if (code) {
    ::unlinkat(at, temp.c_str(), 0);
    return failed(code);
  }
  // A reported write must survive a power cut, the rename included.
  if (flush && ::fsync(at) != 0) return failed(errno);
  return {};
}

bool write_all(int out, std::span<const std::string_view> pieces, bool flush) {
  std::vector<iovec> left;
  left.reserve(pieces.size());
  for (std::string_view piece : pieces)
    if (!piece.empty()) left.push_back({const_cast<char*>(piece.data()), piece.size()});
  // Up to IOV_MAX pieces a call; a call may stop anywhere, even inside a piece.
  for (size_t at = 0; at < left.size();) {
    ssize_t n = write_step.load()(out, &left[at], int(std::min<size_t>(left.size() - at, IOV_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a write that takes nothing will take nothing after
    for (auto done = size_t(n); done > 0 && at < left.size();) {
      iovec& piece = left[at];
      if (done < piece.iov_len) {
        piece.iov_base = static_cast<char*>(piece.iov_base) + done;
        piece.iov_len -= done;
        break;
      }
      done -= piece.iov_len;
      ++at;
    }
  }
  return !flush || ::fsync(out) == 0;
}

}  // namespace

bool flush_file_system(const std::string& folder) {
  if (failing_step("flush", folder)) return false;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool flushed = ::syncfs(fd) == 0;
  return ::close(fd) == 0 && flushed;
}

bool make_folders(const std::string& path, std::error_code& ec) {
  ec.clear();
  if (failing_step("mkdir", path)) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  fs::create_directories(path, ec);
  return !ec;
}

std::optional<FileMark> file_mark(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileMark{uint64_t(info.st_dev),        uint64_t(info.st_ino),         int64_t(info.st_size),
                  int64_t(info.st_mtim.tv_sec), int64_t(info.st_mtim.tv_nsec), int64_t(info.st_ctim.tv_sec),
                  int64_t(info.st_ctim.tv_nsec)};
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::error_code ignored;
  const std::string folder = fs::path(path).parent_path().string();
  if (!folder.empty() && !make_folders(folder, ignored)) return false;
  Handle at(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.fd < 0) return false;
  remove_leftovers(path, std::string());
  return write_at(at.fd, fs::path(path).filename().string(), path, std::span(&bytes, 1), true).ok();
}

namespace {

vova::Result<std::optional<std::string>, std::string> read_in_folder(const std::string& path, size_t most,
                                                                     bool part, uint64_t from) {
  fs::path where(path);
  std::string folder = where.parent_path().string();
  Handle at(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return vova::err(problem(path, errno));
  }
  return read_at(at.fd, where.filename().string(), path, most, part, from);
}

}  // namespace

vova::Result<std::optional<std::string>, std::string> read_plain(const std::string& path, size_t most) {
  return read_in_folder(path, most, false, 0);
}

vova::Result<std::optional<std::string>, std::string> read_plain_part(const std::string& path, uint64_t from,
                                                                      size_t most) {
  return read_in_folder(path, most, true, from);
}

vova::Result<std::optional<std::string>, std::string> read_below(const std::string& folder,
                                                                 std::string_view relative, size_t most) {
  auto walked = walk_below(folder, relative, false);
  if (!walked) {
    if (walked.error().missing) return std::optional<std::string>();
    return vova::err(std::move(walked).error().text);
  }
  return read_at(walked->folder.fd, walked->name, walked->path, most);
}

vova::Result<void, std::string> write_below(const std::string& folder, std::string_view relative,
                                            std::string_view bytes, bool flush) {
  return write_below(folder, relative, std::span(&bytes, 1), flush);
}

vova::Result<void, std::string> write_below(const std::string& folder, std::string_view relative,
                                            std::span<const std::string_view> pieces, bool flush,
                                            int* failure) {
  auto walked = walk_below(folder, relative, true);
  if (!walked) {
    if (failure) *failure = walked.error().code;
    return vova::err(std::move(walked).error().text);
  }
  return write_at(walked->folder.fd, walked->name, walked->path, pieces, flush, failure);
}

vova::Result<void, std::string> remove_below(const std::string& folder, std::string_view relative) {
  auto walked = walk_below(folder, relative, false);
  if (!walked) return vova::err(std::move(walked).error().text);
  if (::unlinkat(walked->folder.fd, walked->name.c_str(), 0) != 0)
    return vova::err(problem(walked->path, errno));
  return {};
}

std::optional<std::string> private_folder(const std::string& parent, std::string_view name) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::string path = join(parent, name);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // Whatever was there already must be our own folder, not a link or someone else's.
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return std::nullopt;
  return path;
}

namespace {

std::optional<std::string> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> cache_home() {
  if (auto cache = absolute_variable("XDG_CACHE_HOME")) return cache;
  if (auto home = absolute_variable("HOME")) return join(*home, ".cache");
  return std::nullopt;
}

std::optional<std::string> copied_folder() {
  std::optional<std::string> parent = absolute_variable("XDG_RUNTIME_DIR");
  if (!parent) parent = cache_home();
  if (!parent) return std::nullopt;
  return private_folder(*parent, "Vovadavare Copied");
}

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

vova::Result<void, std::string> copy_tree(const std::string& source, const std::string& destination,
                                          bool flush) {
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
    if (!make_folders(destination, ec)) return vova::err(ec.message());
    fs::directory_iterator entries(source, ec);
    if (ec) return vova::err(ec.message());
    for (auto end = fs::directory_iterator(); entries != end; entries.increment(ec)) {
      if (ec) return vova::err(ec.message());
      std::string name = entries->path().filename().string();
      VOVA_TRY_VOID(copy_tree(entries->path().string(), join(destination, name), flush));
    }
    if (ec) return vova::err(ec.message());
    return {};
  }
  return copy_file(source, destination, flush);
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

void trim_folder(const std::string& folder, uintmax_t most) {
  struct File {
    fs::path path;
    fs::file_time_type written;
    uintmax_t size;
  };
  std::vector<File> files;
  uintmax_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code each;
    if (entry.is_symlink(each) || !entry.is_regular_file(each)) continue;
    File file{entry.path(), entry.last_write_time(each), entry.file_size(each)};
    if (each) continue;
    total += file.size;
    files.push_back(std::move(file));
  }
  if (total <= most) return;
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.written < b.written; });
  for (const File& file : files) {
    if (total <= most) break;
    std::error_code ignored;
    if (fs::remove(file.path, ignored)) total -= file.size;
  }
}

}  // namespace core::store
