// A vault folder in memory for the writer's tests: files with their bytes, folders, and every
// changing step counted so that any one of them can be made to fail.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/vault/file_system.h"

namespace core::vault {

// Files and folders are kept apart under absolute paths with "/" between the parts, and a folder
// exists only if it is in the set itself. Changing operations call failing() before any other
// check, so a step counts even when it is then refused, and a step made to fail alters nothing.
// Tests may fill and inspect the public members directly.
class MemoryFileSystem final : public FileSystem {
 public:
  // The loops in put and make_folders stop before the root, so it has to be there from the start.
  MemoryFileSystem() { folders.insert("/"); }

  bool rename(const std::string& from, const std::string& to) override {
    // Unlike replace, a rename does not overwrite: an existing target refuses it.
    if (failing() || exists(to) || !exists(from) || !folders.contains(parent(to))) return false;
    move_prefix(from, to);
    return true;
  }
  bool exists(const std::string& path) override { return files.contains(path) || folders.contains(path); }
  std::optional<std::vector<Entry>> list(const std::string& folder) override {
    if (!folders.contains(folder)) return std::nullopt;
    std::vector<Entry> out;
    for (const auto& [path, bytes] : files) {
      if (parent(path) == folder) out.push_back({name(path), EntryKind::Other});
    }
    for (const auto& path : folders) {
      // The root is its own parent and would otherwise list itself.
      if (path != "/" && parent(path) == folder) out.push_back({name(path), EntryKind::Folder});
    }
    return out;
  }
  std::optional<std::string> confine(const std::string& folder, const std::string& relative) override {
    if (!store::safe_relative(relative)) return std::nullopt;
    return store::join(folder, relative);
  }
  std::optional<std::string> read(const std::string& path) override {
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  bool write(const std::string& path, std::string_view bytes) override {
    if (failing() || folders.contains(path) || !folders.contains(parent(path))) return false;
    files[path] = std::string(bytes);
    ++writes;
    return true;
  }
  bool replace(const std::string& from, const std::string& to) override {
    // Takes a single file, and an existing file at the target is overwritten.
    if (failing() || !files.contains(from) || folders.contains(to)) return false;
    files[to] = files[from];
    files.erase(from);
    return true;
  }
  bool remove(const std::string& path) override { return !failing() && files.erase(path) == 1; }
  bool remove_tree(const std::string& folder) override {
    if (failing()) return false;
    // The added slash keeps "/v/ab" when "/v/a" is removed.
    std::erase_if(files, [&](const auto& item) { return item.first.starts_with(folder + "/"); });
    std::erase_if(folders,
                  [&](const auto& path) { return path == folder || path.starts_with(folder + "/"); });
    return true;
  }
  bool make_folders(const std::string& folder) override {
    if (failing()) return false;
    for (std::string path = folder; path != "/" && !path.empty(); path = parent(path)) {
      if (files.contains(path)) return false;
      folders.insert(path);
    }
    return true;
  }

  // Adds a file, making its folders.
  void put(const std::string& path, std::string_view bytes) {
    // Bypasses failing(), so preparing a test does not shift the step numbers.
    for (std::string folder = parent(path); folder != "/"; folder = parent(folder)) folders.insert(folder);
    files[path] = std::string(bytes);
  }

  static std::string parent(const std::string& path) {
    size_t slash = path.rfind('/');
    // "/v/a.md" gives "/v", while "/v" and a path without a slash give the root.
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
  static std::string name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  int steps = 0;      // changing steps asked for so far
  int fail_step = 0;  // the step (counting from 1) that fails; 0 for none
  int writes = 0;     // files written

 private:
  // Counts first and compares after, so fail_step 0 never matches, and steps + 1 picks the next
  // step. Later steps succeed again.
  bool failing() { return ++steps == fail_step; }
  void move_prefix(const std::string& from, const std::string& to) {
    // Moved entries are gathered apart so that the loop does not meet them again under their new
    // paths. For the moved path itself the remainder is empty; for what lies below, it starts with
    // the slash.
    std::map<std::string, std::string> moved_files;
    for (auto it = files.begin(); it != files.end();) {
      if (it->first == from || it->first.starts_with(from + "/")) {
        moved_files[to + it->first.substr(from.size())] = it->second;
        it = files.erase(it);
      } else {
        ++it;
      }
    }
    files.merge(moved_files);
    std::set<std::string> moved_folders;
    for (auto it = folders.begin(); it != folders.end();) {
      if (*it == from || it->starts_with(from + "/")) {
        moved_folders.insert(to + it->substr(from.size()));
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
    folders.merge(moved_folders);
  }
};

}  // namespace core::vault
