// Opening a kept file for the user in the desktop's default application for its type; kept
// files are opened, never run.
#pragma once

#include <string>
#include <vector>

namespace platform {

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Asks the desktop to open the file; false when it could not.
  virtual bool open(const std::string& path) = 0;
};

// Whether the desktop would run the file rather than show it: a launcher, a program or script of
// any system (by name and content), or a file marked executable.
bool runsWhenOpened(const std::string& path);

// The desktop's opener (QDesktopServices over the XDG portal or xdg-open). A file that would run
// (kept files come from other machines too) is shown in the file manager instead, where the user
// decides what to do with it.
class DesktopFileOpener : public FileOpener {
 public:
  bool open(const std::string& path) override;
};

// Remembers what it was asked to open.
class FakeFileOpener : public FileOpener {
 public:
  bool open(const std::string& path) override {
    opened.push_back(path);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace platform
