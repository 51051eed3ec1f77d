// A folder on disk shaped by a fuzz input, for the targets that write into folders others shape,
// beside an outside folder that must come through unchanged. One line of the input per entry:
//   f <path>=<text>    a file
//   d <path>           a folder
//   l <path>=<target>  a symbolic link; "@out" is the outside folder, "@victim" a file in it
//   p <path>           a named pipe
// Paths that would leave the folder are dropped; link targets are taken as they come.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "core/store/files.h"
#include "core/store/paths.h"

namespace hostile_folder {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vova-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    top_ = pattern;
    fs::create_directories(inside());
    fs::create_directories(outside() + "/keys");
    std::ofstream(outside() + "/victim") << "outside";
    std::ofstream(outside() + "/keys/id") << "private";
    before_ = snapshot(outside());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string inside() const { return top_ + "/in"; }
  std::string outside() const { return top_ + "/out"; }

  // Makes the entries the input's lines name; answers the lines that are none of them.
  std::string shape(std::string_view input) const {
    std::string rest;
    size_t start = 0;
    while (start < input.size()) {
      size_t end = input.find('\n', start);
      if (end == std::string_view::npos) end = input.size();
      std::string_view line = input.substr(start, end - start);
      start = end + 1;
      if (line.size() < 3 || line[1] != ' ' || !make(line[0], line.substr(2))) {
        rest.append(line).push_back('\n');
      }
    }
    return rest;
  }

  // Whether every file outside is as it was, and nothing was added there.
  bool outside_unchanged() const { return snapshot(outside()) == before_; }

 private:
  bool make(char kind, std::string_view entry) const {
    size_t equals = entry.find('=');
    std::string path(entry.substr(0, equals));
    std::string value =
        equals == std::string_view::npos ? std::string() : std::string(entry.substr(equals + 1));
    if (!core::store::safe_relative(path) || path.size() > 200) return false;
    std::string full = core::store::join(inside(), path);
    std::error_code ec;
    // The fixture itself never reaches through a link it made.
    for (fs::path at = fs::path(full).parent_path(); at.string().size() > inside().size();
         at = at.parent_path()) {
      if (fs::is_symlink(fs::symlink_status(at, ec))) return false;
    }
    if (fs::exists(fs::symlink_status(full, ec))) return false;
    fs::create_directories(fs::path(full).parent_path(), ec);
    if (ec) return false;
    switch (kind) {
      case 'f':
        std::ofstream(full, std::ios::binary) << value;
        return true;
      case 'd':
        fs::create_directories(full, ec);
        return true;
      case 'l':
        if (value == "@out") value = outside();
        if (value == "@victim") value = outside() + "/victim";
        if (value.empty() || value.find('\0') != std::string::npos) return false;
        fs::create_symlink(value, full, ec);
        return true;
      case 'p':
        ::mkfifo(full.c_str(), 0600);
        return true;
      default:
        return false;
    }
  }

  // Every entry below `folder` with what it holds, links as their targets, never followed.
  static std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string path = it->path().string();
      fs::file_status status = it->symlink_status(ec);
      if (fs::is_symlink(status)) {
        seen[path] = "link " + fs::read_symlink(it->path(), ec).string();
      } else if (fs::is_regular_file(status)) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        seen[path] = bytes.str();
      } else {
        seen[path] = "other";
      }
    }
    return seen;
  }

  std::string top_;
  std::map<std::string, std::string> before_;
};

}  // namespace hostile_folder
