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

// The desktop's opener (QDesktopServices over the XDG portal or xdg-open).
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
