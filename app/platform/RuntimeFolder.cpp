/*
 * Picks a folder for the user's session files, derives file names in it from the X display, and
 * uses a lock on one such file to show that an application runs. RunningMark's constructor and
 * held() both build the name through markPath, so they meet only when given the same folder and
 * displays with the same tag. The lock carries the meaning, not the file, which stays behind after
 * the run.
 */
#include "app/platform/RuntimeFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/store/files.h"

namespace platform {
namespace {

constexpr char kMark[] = "vovadavare-running";

std::string homeFolder() {
  // An unset or relative HOME falls through to the password entry of the effective user.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && user->pw_dir[0] == '/')
    return user->pw_dir;
  return {};
}

std::string markPath(const std::string& folder, std::string_view display) {
  return sessionFile(folder, kMark, display, ".lock");
}

}  // namespace

// lstat does not follow a link, so a link to a folder fails S_ISDIR. The mode must be exactly
// 0700: 0750 fails, and so does 0500.
bool privateFolder(const std::string& path) {
  struct stat info;
  return !path.empty() && path[0] == '/' && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

std::optional<std::string> userRuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  return userRuntimeFolder(xdg ? std::optional<std::string>(xdg) : std::nullopt, "/run/user", homeFolder());
}

std::optional<std::string> userRuntimeFolder(const std::optional<std::string>& xdgRuntime,
                                             const std::string& runtimeRoot, const std::string& home) {
  // An unsuitable value is passed over like an unset one, not reported.
  if (xdgRuntime && privateFolder(*xdgRuntime)) return *xdgRuntime;
  std::string runtime = runtimeRoot + "/" + std::to_string(::geteuid());
  if (privateFolder(runtime)) return runtime;
  if (home.empty()) return std::nullopt;
  return core::store::private_folder(home + "/.cache", "Vovadavare Agent");
}

std::string sessionDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display ? display : "";
}

std::string displayTag(std::string_view display) {
  // The last colon splits host from number, so a host may hold colons itself: "a:b:2.1" gives host
  // "a:b" and number "2", and ends as "a_b-2".
  auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return {};
  std::string_view host = display.substr(0, colon), number = display.substr(colon + 1);
  // The screen after the number names no other server.
  number = number.substr(0, number.find('.'));
  if (host == "unix") host = {};
  std::string tag = host.empty() ? std::string(number) : std::string(host) + "-" + std::string(number);
  for (char& c : tag) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return tag;
}

std::string sessionFile(const std::string& folder, std::string_view stem, std::string_view display,
                        std::string_view extension) {
  std::string tag = displayTag(display);
  std::string path = folder + "/" + std::string(stem);
  if (!tag.empty()) path += "-" + tag;
  return path + std::string(extension);
}

RunningMark::RunningMark(const std::string& folder, std::string_view display) {
  fd_ = ::open(markPath(folder, display).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // LOCK_NB makes a second application fail at once instead of waiting for the first to end.
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RunningMark::~RunningMark() {
  // Closing the descriptor releases the lock; the kernel does the same when the process dies, so a
  // crash leaves no stale mark.
  if (fd_ >= 0) ::close(fd_);
}

bool RunningMark::held(const std::string& folder, std::string_view display) {
  int fd = ::open(markPath(folder, display).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // The probe asks for a shared lock, so two probes at once don't take each other for the holder.
  // errno is read before close, which may overwrite it.
  bool taken = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return taken;
}

}  // namespace platform
