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

constexpr char kMark[] = "vovadavare-running.lock";

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && user->pw_dir[0] == '/')
    return user->pw_dir;
  return {};
}

}  // namespace

std::optional<std::string> userRuntimeFolder() { return userRuntimeFolder("/run/user", homeFolder()); }

std::optional<std::string> userRuntimeFolder(const std::string& runtimeRoot, const std::string& home) {
  std::string runtime = runtimeRoot + "/" + std::to_string(::geteuid());
  struct stat info;
  if (::lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 0777) == 0700)
    return runtime;
  if (home.empty()) return std::nullopt;
  return core::store::private_folder(home + "/.cache", "Vovadavare Agent");
}

RunningMark::RunningMark(const std::string& folder) {
  fd_ = ::open((folder + "/" + kMark).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RunningMark::~RunningMark() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunningMark::held(const std::string& folder) {
  int fd = ::open((folder + "/" + kMark).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool taken = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return taken;
}

}  // namespace platform
