// The link scan after a rename and the rewriting of the notes it found. Both run on the worker:
// they read and write the user's own notes, so they never follow a link and never write over a
// note that changed since it was read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtDebug>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/vaults/VaultSync.h"
#include "core/json/reader.h"
#include "core/store/files.h"
#include "service/vault.h"

namespace vaults {
namespace {

// Larger files are left out: a note cut short would be written back cut short.
constexpr size_t kLargestNote = 16u << 20;

std::optional<std::string> readPlainFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<std::string> out;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kLargestNote) {
    std::string bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0 && bytes.size() <= kLargestNote)
      bytes.append(chunk, size_t(got));
    if (got == 0 && bytes.size() <= kLargestNote) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

void logFailure(const std::string& path, const std::string& why) {
  qWarning("Vovadavare: couldn't update links in %s: %s", path.c_str(), why.c_str());
}

// Writes `text` beside `path` and moves it over, with the mode `mode`.
std::optional<std::string> replaceFile(const std::string& path, const std::string& text, mode_t mode) {
  namespace fs = std::filesystem;
  fs::path target(path);
  std::string temp =
      (target.parent_path() / std::string(".").append(target.filename().string()).append(".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::string(std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += size_t(put);
  }
  int error = done == text.size() ? 0 : errno ? errno : EIO;
  if (!error && ::fchmod(fd, mode & 07777) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return std::string(std::strerror(error));
  }
  return std::nullopt;
}

}  // namespace

Repointed repoint(const Moves& renames, const std::string& vaultFolder, const std::string& folder) {
  Repointed out;
  auto files = service::vault_files(vaultFolder, std::nullopt);
  std::vector<std::pair<std::string, std::string>> wanted;  // (file, name)
  for (const auto& note : files.notes) wanted.emplace_back(note + ".md", note);
  for (const auto& canvas : files.canvases) wanted.emplace_back(canvas, canvas);
  for (const auto& [file, name] : wanted) {
    // The linked folder holds the writer's own notes.
    if (file == folder || file.starts_with(folder + "/")) continue;
    auto path = core::store::confined(vaultFolder, file);
    if (!path) continue;
    auto read = readPlainFile(*path);
    if (!read || !core::json::valid_utf8(*read)) continue;
    std::string text = *read;
    uint32_t changed = 0;
    for (const auto& rename : renames) {
      auto step = service::rewrite_vault_links(text, name, rename.from, rename.to, files.notes);
      changed += step.changed;
      out.unclear += int(step.unclear);
      text = std::move(step.text);
    }
    if (changed > 0) {
      out.edits.push_back({file, std::move(*read), std::move(text)});
      out.links += int(changed);
    }
  }
  return out;
}

int applyEdits(const std::vector<Edit>& edits, const std::string& vaultFolder) {
  int written = 0;
  for (const auto& edit : edits) {
    auto path = core::store::confined(vaultFolder, edit.path);
    if (!path) {
      logFailure(vaultFolder + "/" + edit.path, "it lies outside the vault");
      continue;
    }
    struct stat info;
    if (::lstat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      logFailure(*path, "it is no plain file");
      continue;
    }
    // The user may have changed the note since the scan: that change wins.
    auto now = readPlainFile(*path);
    if (!now || *now != edit.before) {
      logFailure(*path, "it changed since it was read");
      continue;
    }
    if (auto failed = replaceFile(*path, edit.text, info.st_mode)) {
      logFailure(*path, *failed);
      continue;
    }
    ++written;
  }
  return written;
}

}  // namespace vaults
