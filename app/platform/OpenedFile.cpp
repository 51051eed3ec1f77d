/*
 * Opens first and checks the type on the descriptor, so the file checked is the very one `path()`
 * later names.
 */
#include "app/platform/OpenedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace platform {

OpenedFile::OpenedFile(const QString& path) {
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat seen {};
  if (fd_ >= 0 && (::fstat(fd_, &seen) != 0 || !S_ISREG(seen.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Good only while this object lives, since the destructor closes that descriptor.
QString OpenedFile::path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }

}  // namespace platform
