// Temporary folders for the store's tests.
#pragma once

#include <string>

namespace core::store {

// A fresh folder under the system's temporary folder, removed with everything below it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Makes a file (and its parent folders) at `relative` holding `content`.
  void make_file(const std::string& relative, const std::string& content = "x") const;
  void make_folder(const std::string& relative) const;
  bool has(const std::string& relative) const;
  std::string read(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace core::store
