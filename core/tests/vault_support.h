// A file system in memory for the vault code's tests: paths that exist, folder listings, and
// renames that can be made to fail.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/vault/file_system.h"

namespace core::vault {

class FakeFileSystem : public FileSystem {
 public:
  bool rename(const std::string& from, const std::string& to) override {
    renames.emplace_back(from, to);
    if (static_cast<int>(renames.size()) == fail_rename || !paths.contains(from) || paths.contains(to))
      return false;
    paths.erase(from);
    paths.insert(to);
    return true;
  }
  bool exists(const std::string& path) override { return paths.contains(path); }
  std::optional<std::vector<Entry>> list(const std::string& folder) override {
    auto found = folders.find(folder);
    if (found == folders.end()) return std::nullopt;
    return found->second;
  }

  std::set<std::string> paths;
  std::map<std::string, std::vector<Entry>> folders;
  std::vector<std::pair<std::string, std::string>> renames;  // every rename asked for
  int fail_rename = 0;                                       // the rename (counting from 1) that fails
};

}  // namespace core::vault
