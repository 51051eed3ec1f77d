/*
 * Reduces file system events to real changes of one file. Each event goes to look, which renews
 * the watch and compares the file's signature with the last one seen; a difference goes on to
 * presentedItemDidChange, which starts a delayed call unless one is pending.
 */
#include "app/sheets/SheetWatcher.h"

#include <sys/stat.h>

#include <QFileSystemWatcher>
#include <QString>
#include <filesystem>

#include "app/platform/Desktop.h"

namespace sheets {
namespace {

namespace fs = std::filesystem;

constexpr double kQuiet = 0.4;

// Inode 12, 340 bytes, modified at 5 s and 7 ns gives "12:340:5.7"; a replaced file differs by
// inode even at equal size.
std::string signature(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "gone";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

struct SheetWatcher::Wait {
  std::function<void()> changed;
  bool pending = false;
};

SheetWatcher::SheetWatcher(std::string sheetJson, platform::Clock& clock, std::function<void()> changed)
    : path_(std::move(sheetJson)),
      clock_(clock),
      wait_(std::make_shared<Wait>(Wait{std::move(changed), false})),
      watcher_(std::make_unique<QFileSystemWatcher>()),
      seen_(signature(path_)) {
  connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, [this] { look(); });
  connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, [this] { look(); });
  arm();
}

SheetWatcher::~SheetWatcher() = default;

void SheetWatcher::arm() {
  // The file, its folder, and every missing folder's nearest existing parent.
  std::error_code ec;
  QStringList wanted;
  fs::path p(path_);
  if (fs::exists(p, ec)) wanted << QString::fromStdString(p.string());
  // With only /a present, /a/b/sheet.json watches /a; once b appears, the next look moves the
  // watch there.
  for (fs::path dir = p.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::is_directory(dir, ec)) {
      wanted << QString::fromStdString(dir.string());
      break;
    }
    if (dir == dir.parent_path()) break;
  }
  QStringList stale;
  for (const auto& w : watcher_->files() + watcher_->directories())
    if (!wanted.contains(w)) stale << w;
  if (!stale.isEmpty()) watcher_->removePaths(stale);
  QStringList fresh;
  for (const auto& w : wanted)
    if (!watcher_->files().contains(w) && !watcher_->directories().contains(w)) fresh << w;
  if (!fresh.isEmpty()) watcher_->addPaths(fresh);
}

void SheetWatcher::look() {
  // Armed before the signature is taken, so a change after the comparison still raises an event.
  arm();
  std::string now = signature(path_);
  if (now == seen_) return;  // something else in the folder changed
  seen_ = now;
  presentedItemDidChange();
}

void SheetWatcher::presentedItemDidChange() {
  if (wait_->pending) return;
  wait_->pending = true;
  std::shared_ptr<Wait> wait = wait_;
  // The closure holds the shared state, not this. Clearing pending before the call lets a change
  // seen during it start a new wait.
  clock_.after(kQuiet, [wait] {
    wait->pending = false;
    if (wait->changed) wait->changed();
  });
}

}  // namespace sheets
