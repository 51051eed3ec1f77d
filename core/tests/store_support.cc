#include "core/tests/store_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/store/files.h"

namespace core::store {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "vova-store-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TempFolder::make_file(const std::string& relative, const std::string& content) const {
  fs::path path = fs::path(path_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void TempFolder::make_folder(const std::string& relative) const {
  fs::create_directories(fs::path(path_) / relative);
}

bool TempFolder::has(const std::string& relative) const {
  struct stat info;
  return ::lstat((fs::path(path_) / relative).c_str(), &info) == 0;
}

std::string TempFolder::read(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::optional<std::string> DiskPlatform::read(const std::string& path) {
  if (failing()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool DiskPlatform::write(const std::string& path, std::string_view bytes) {
  if (failing() || refuse_writes) return false;
  ++writes;
  return write_file(path, bytes);
}

std::optional<std::string> DiskPlatform::sticker(const std::string& name) {
  if (failing()) return std::nullopt;
  auto found = stickers.find(name);
  if (found == stickers.end()) return std::nullopt;
  return found->second;
}

}  // namespace core::store
