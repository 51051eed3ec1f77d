// Temporary folders for the store's tests.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/store/platform.h"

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

// File access straight to the disk, counting writes, with stickers looked up in a table.
class DiskPlatform : public Platform {
 public:
  std::optional<std::string> read(const std::string& path) override;
  bool write(const std::string& path, std::string_view bytes) override;
  void prepare(const std::string&) override {}
  std::optional<std::string> sticker(const std::string& name) override;

  std::map<std::string, std::string> stickers;  // name to picture path
  int writes = 0;
  bool refuse_writes = false;
};

}  // namespace core::store
