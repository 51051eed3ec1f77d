// SyncFolder: the workspace folder as the sync client reaches it. Every path comes from the
// service and is treated as hostile: it is taken only when it stays inside the folder with links
// resolved, and nothing is written or removed through a link. Writes and removals take turns with
// the sheet store's saves of the same file. Backups go to the workspace's own state folder. A sheet
// deleted elsewhere goes to the Trash whole, with the files this device wrote beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/sync/state.h"

namespace platform {
class Trash;
}

namespace syncing {

// Milliseconds since 1970 of a file time, halves away from zero.
int64_t millisecondsOf(int64_t seconds, int64_t nanoseconds);

class SyncFolder : public core::sync::FolderHost {
 public:
  // `root` is the workspace folder, `backups` the "Backups" folder beside its state.json. `trash`,
  // when given, takes the sheets deleted elsewhere and must outlive the folder; it is called from
  // the thread the client runs on.
  SyncFolder(std::string root, std::string backups, platform::Trash* trash = nullptr);

  std::vector<core::sync::LocalFile> list_files() override;
  vova::Result<std::optional<core::sync::Bytes>, std::string> read_file(const std::string& path) override;
  bool write_file(const std::string& path, const core::sync::Bytes& bytes, int64_t mtime) override;
  bool remove_file(const std::string& path) override;
  bool backup(const std::string& path, const core::sync::Bytes& bytes) override;

  const std::string& root() const { return root_; }
  const std::string& backups() const { return backups_; }

  // Milliseconds since 1970; tests move it.
  std::function<int64_t()> now;

  // Backups older than this go at the first backup of a pass.
  static constexpr int64_t kBackupAge = 30LL * 24 * 3600 * 1000;

 private:
  // `path` below `folder` when it is safe and its parent, links resolved, lies inside.
  static std::optional<std::string> inside(const std::string& folder, const std::string& path);
  void clearEmptied(const std::string& path);
  // After `path` was removed: its sheet folder, when the sheet.json went and nothing is left of the
  // sheet but files this device writes from it, goes to the Trash.
  void dropDeletedSheet(const std::string& path);
  void pruneBackups(int64_t now);

  std::string root_;
  std::string backups_;
  platform::Trash* trash_;
  bool pruned_ = false;  // this pass has pruned the backups already
};

}  // namespace syncing
