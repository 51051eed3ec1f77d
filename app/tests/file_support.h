// Whole files in and out, for tests that lay out folders.
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "core/store/files.h"

namespace apptest {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes `bytes` to `p`, making its folders.
inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// While it lives, the store's writes of files below `folder` fail with `code` (EROFS, EACCES,
// ENOSPC...), as a read-only folder or a full disk fails them: tests may run as root, who writes in
// a folder whatever its mode.
class Unwritable {
 public:
  Unwritable(const std::filesystem::path& folder, int code) {
    refused() = {std::filesystem::weakly_canonical(folder).string() + "/", code};
    core::store::write_step = refuse;
  }
  ~Unwritable() { core::store::write_step = ::writev; }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

 private:
  struct Refused {
    std::string below;
    int code = 0;
  };
  static Refused& refused() {
    static Refused r;
    return r;
  }
  static ssize_t refuse(int fd, const iovec* pieces, int count) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path);
    if (n > 0 && std::string_view(path, size_t(n)).starts_with(refused().below)) {
      errno = refused().code;
      return -1;
    }
    return ::writev(fd, pieces, count);
  }
};

}  // namespace apptest
