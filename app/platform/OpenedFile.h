// A plain file opened without following a link at its name, for libraries that open files by
// name (the PDF libraries, FFmpeg, Qt's image reader): `path()` names the file opened here, so
// neither a link at the name nor a file put there after it was opened is ever read. Not open when
// anything but a plain file stands there; a pipe there is never waited on.
#pragma once

#include <QString>

namespace platform {

class OpenedFile {
 public:
  explicit OpenedFile(const QString& path);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  bool isOpen() const { return fd_ >= 0; }
  // The kernel's name for the open file itself: opening it opens that file, whatever its name is now.
  QString path() const;

 private:
  int fd_ = -1;
};

}  // namespace platform
