#include "app/sheets/FolderMerge.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "app/platform/CoordinatedFiles.h"
#include "app/platform/Desktop.h"
#include "core/store/files.h"
#include "core/uuid.h"
#include "service/sheet_files.h"

namespace sheets {
namespace {

namespace fs = std::filesystem;

Q_LOGGING_CATEGORY(lcMerge, "vovadavare.merge")

void logFailure(const char* what, const fs::path& item, std::string_view why) {
  qCWarning(lcMerge) << what << QString::fromStdString(item.string())
                     << QString::fromUtf8(why.data(), why.size());
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// A real folder: a link to one counts as a file, so a merge never walks out through a link.
bool isFolder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

// The whole contents of a file, a link's target for a link, none when it can't be read.
std::optional<std::string> contents(const fs::path& p) {
  std::error_code ec;
  auto status = fs::symlink_status(p, ec);
  if (ec) return std::nullopt;
  if (status.type() == fs::file_type::symlink) {
    auto target = fs::read_symlink(p, ec);
    if (ec) return std::nullopt;
    return std::string("\0link:", 6) + target.string();
  }
  if (status.type() != fs::file_type::regular) return std::nullopt;
  auto bytes = core::store::read_plain(p.string());
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

// Copies whole or not at all: a partial copy is removed again.
bool copyItem(const fs::path& from, const fs::path& to) {
  auto copied = core::store::copy_tree(from.string(), to.string());
  if (copied) return true;
  logFailure("couldn't copy", from, copied.error());
  std::error_code ec;
  fs::remove_all(to, ec);
  return false;
}

// A rename where it can be done; across file systems a whole copy first, then the source goes.
bool moveItem(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (ec.value() != EXDEV) {
    logFailure("couldn't move", from, ec.message());
    return false;
  }
  if (!copyItem(from, to)) return false;
  fs::remove_all(from, ec);
  if (ec) logFailure("couldn't remove the moved", from, ec.message());
  return true;
}

bool transfer(const fs::path& from, const fs::path& to, bool move) {
  return move ? moveItem(from, to) : copyItem(from, to);
}

// The newer sheet folder takes the older one's place: copied in beside it, the older to the
// Trash, then renamed over; any failure on the way leaves both as they were.
void replaceSheet(const fs::path& item, const fs::path& there, bool move, platform::Trash& trash) {
  fs::path beside = uniqueFileURL(std::string(".").append(there.filename().string()).append(".incoming"),
                                  there.parent_path().string());
  if (!copyItem(item, beside)) return;
  std::error_code ec;
  if (!trash.moveToTrash(there.string())) {
    logFailure("couldn't put the older sheet in the Trash", there, "");
    fs::remove_all(beside, ec);
    return;
  }
  fs::rename(beside, there, ec);
  if (ec) {
    // The older copy is safe in the Trash; the newer stays beside under its hidden name.
    logFailure("couldn't put the newer sheet in place", beside, ec.message());
    return;
  }
  if (move) {
    fs::remove_all(item, ec);
    if (ec) logFailure("couldn't remove the moved", item, ec.message());
  }
}

bool inside(const fs::path& a, const fs::path& b) {
  auto rel = a.lexically_relative(b);
  return !rel.empty() && *rel.begin() != "..";
}

void merge(const fs::path& source, const fs::path& target, bool move, bool sheets, platform::Trash& trash) {
  std::error_code ec;
  std::vector<fs::path> items;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(".")) continue;
    items.push_back(it->path());
  }
  std::sort(items.begin(), items.end());
  auto& files = platform::CoordinatedFiles::shared();
  for (const fs::path& item : items) {
    fs::path there = target / item.filename();
    if (!present(there)) {
      transfer(item, there, move);
      continue;
    }
    if (sheets) {
      auto mine = service::read_sheet_via(item.string(), files);
      auto theirs = service::read_sheet_via(there.string(), files);
      if (mine && theirs && core::Uuid::parse(mine->id) && core::Uuid::parse(theirs->id) &&
          mine->id == theirs->id) {
        if (mine->modified > theirs->modified) replaceSheet(item, there, move, trash);
        continue;
      }
    } else if (isFolder(item) && isFolder(there)) {
      std::string ext = item.extension().string();
      for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext != ".vunkocard") {
        merge(item, there, move, false, trash);
        continue;
      }
    }
    if (isFolder(item)) {
      transfer(item, uniqueFileURL(item.filename().string(), target.string()), move);
      continue;
    }
    auto a = contents(item);
    auto b = contents(there);
    if ((a && b && *a == *b) || (!a && !b)) continue;
    transfer(item, uniqueFileURL(item.filename().string(), target.string()), move);
  }
}

}  // namespace

std::string uniqueFileURL(std::string_view name, const std::string& folder) {
  return service::free_file_path(name, folder);
}

void mergeFolders(const std::string& source, const std::string& target, bool move, bool sheets,
                  platform::Trash& trash) {
  std::error_code ec;
  fs::path from = fs::weakly_canonical(source, ec);
  if (ec) return;
  fs::path to = fs::weakly_canonical(target, ec);
  if (ec) return;
  if (from == to || inside(from, to) || inside(to, from)) {
    qCWarning(lcMerge) << "won't merge a folder into itself:" << QString::fromStdString(from.string())
                       << QString::fromStdString(to.string());
    return;
  }
  merge(from, to, move, sheets, trash);
}

}  // namespace sheets
