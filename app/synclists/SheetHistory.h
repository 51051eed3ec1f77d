// SheetHistory: the versions Sync kept of one sheet's sheet.json, newest first, each but the one
// in place now and deletions with a Restore button. It reads and restores through the sync centre,
// which answers for the current workspace. The controller shows it in a window of its own; the
// recent changes sheet shows it over itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/synclists/ListForm.h"
#include "service/sync_client.h"

namespace syncing {
class SyncCenter;
}

namespace synclists {

// The second line of a version's row; position 0 is the version in place now.
std::string versionCaption(const service::SyncVersion& version, size_t position);

class SheetHistory : public ListSheet {
 public:
  // `folder`: the sheet's folder name under Sheets/; `name`: the title the explanation names.
  SheetHistory(syncing::SyncCenter& sync, std::string folder, std::string name, QWidget* parent = nullptr);

  const std::string& folder() const { return folder_; }
  bool busy() const { return busy_; }

 protected:
  void begin() override;

 private:
  void load();
  void draw();
  void restore(const service::SyncVersion& version);

  syncing::SyncCenter& sync_;
  std::string folder_;
  std::optional<std::vector<service::SyncVersion>> versions_;
  bool busy_ = false;
  std::optional<uint64_t> restored_;
};

}  // namespace synclists
