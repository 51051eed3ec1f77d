/*
 * Recognises cloud folders by the text of their resolved path, so a link leading into one counts
 * too. Missing items are recognised by file name alone: waitForDownloads repeats the count of
 * missingDownloads, which asks isDownloaded about each item.
 */
#include "app/sheets/CloudFolders.h"

#include <filesystem>
#include <regex>
#include <vector>

namespace sheets {
namespace {

namespace fs = std::filesystem;

// The end of the path needn't exist. If resolving fails the text is used as given, and trailing
// slashes go except for the root "/".
std::string resolved(const std::string& folder) {
  std::error_code ec;
  auto p = fs::weakly_canonical(folder, ec);
  std::string s = ec ? folder : p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::vector<std::string> pieces(const std::string& text, char by) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == by) {
      // Empty pieces are dropped, so "/a//b" gives "a" and "b".
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::optional<std::string> cloudFolderName(const std::string& folder) {
  std::string path = resolved(folder);
  static const std::regex container("/Mobile Documents/iCloud~[^/]+/Documents");
  std::smatch m;
  if (!std::regex_search(path, m, container)) return std::nullopt;
  // For ".../Mobile Documents/iCloud~org~example~notes/Documents/Work" the second piece of the
  // match is "iCloud~org~example~notes". Its last part becomes "Notes", and the rest of the path
  // follows: "iCloud Drive › Notes › Work".
  auto parts = pieces(m.str(), '/');
  if (parts.size() < 2) return std::nullopt;
  auto names = pieces(parts[1], '~');
  if (names.empty()) return std::nullopt;
  std::string app = names.back();
  if (!app.empty() && app[0] >= 'a' && app[0] <= 'z') app[0] = static_cast<char>(app[0] - 'a' + 'A');
  std::string shown = "iCloud Drive \u203a " + app;
  for (const auto& p : pieces(m.suffix().str(), '/')) shown += " \u203a " + p;
  return shown;
}

bool isCloudSynced(const std::string& folder) {
  std::string path = resolved(folder);
  for (std::string_view marker : {"/Mobile Documents/", "/Library/CloudStorage/", "/Dropbox/"})
    if (path.find(marker) != std::string::npos) return true;
  return false;  // no platform reports an item as kept by iCloud here
}

bool isDownloaded(const std::string& item) {
  return !endsWith(fs::path(item).filename().string(), ".icloud");
}

int missingDownloads(const std::string& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  int missing = 0;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!isDownloaded(it->path().string())) ++missing;
  }
  return missing;
}

void startDownloads(const std::string&) {}

bool waitForDownloads(const std::string& folder, double limitSeconds, const std::function<double()>& now,
                      const std::function<void()>& waitASecond) {
  startDownloads(folder);
  double start = now();
  for (;;) {
    // Counting comes before the time check, so a limit of 0 still gets one count, and so does the
    // end of each wait. With a limit of 3 and passes at 0, 1, 2 and 3 seconds, the fourth count is
    // the last.
    if (missingDownloads(folder) == 0) return true;
    if (now() - start >= limitSeconds) return false;
    waitASecond();
  }
}

}  // namespace sheets
