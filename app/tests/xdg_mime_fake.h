// A desktop of a test's own for the questions put to xdg-mime: run the test alone in its process
// (apptest::aloneWith) with the environment ownDesktop gives.
#pragma once

#include <QString>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

inline std::string text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The folders xdg-mime reads the desktop's default applications from, inside `root`; with `fake`,
// a stand-in xdg-mime first on the path that writes each question it gets on a line of
// root/asked and answers the nth with the file root/answer<n> once the test writes it (within a
// minute).
inline std::vector<std::pair<QString, QString>> ownDesktop(const std::filesystem::path& root, bool fake) {
  namespace fs = std::filesystem;
  fs::create_directories(root / "data/applications");
  fs::create_directories(root / "config");
  std::vector<std::pair<QString, QString>> places = {
      {"XDG_DATA_HOME", QString::fromStdString((root / "data").string())},
      {"XDG_DATA_DIRS", QString::fromStdString((root / "none").string())},
      {"XDG_CONFIG_HOME", QString::fromStdString((root / "config").string())}};
  if (fake) {
    write(root / "bin/xdg-mime",
          "#!/bin/sh\n"
          "top=$(dirname \"$0\")/..\n"
          "echo \"$*\" >> \"$top/asked\"\n"
          "n=$(wc -l < \"$top/asked\")\n"
          "i=0\n"
          "while [ ! -e \"$top/answer$n\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done\n"
          "cat \"$top/answer$n\"\n");
    fs::permissions(root / "bin/xdg-mime", fs::perms::owner_all);
    places.push_back(
        {"PATH", QString::fromStdString((root / "bin").string()) + u':' + qEnvironmentVariable("PATH")});
  }
  return places;
}

// The root ownDesktop was given, seen from the test alone in its process.
inline std::filesystem::path desktopRoot() {
  return std::filesystem::path(qEnvironmentVariable("XDG_DATA_HOME").toStdString()).parent_path();
}

// The line a question of whether Obsidian opens its links puts in root/asked.
inline const char* const kObsidianAsked = "query default x-scheme-handler/obsidian\n";

inline const char* const kObsidianEntry =
    "[Desktop Entry]\nType=Application\nName=Obsidian\nExec=obsidian "
    "%u\nMimeType=x-scheme-handler/obsidian;\n";

}  // namespace apptest
