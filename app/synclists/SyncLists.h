// The list sheets Settings → Sync opens for one workspace: its deleted files, its activity log, its
// largest files and its recent changes. Each is made afresh with the sync centre and the workspace
// whenever it is opened, and presented by the settings.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/sheets/WorkspaceList.h"
#include "app/sync/WorkspaceSync.h"
#include "app/synclists/ListForm.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace platform {
class Clock;
}
namespace syncing {
class SyncCenter;
}

namespace synclists {

class SheetHistory;

// The caption of a group of deleted files: the latest deletion, the first file's device, the count.
std::string deletedCaption(const std::vector<service::SyncDeleted>& files);
// The caption of a group of recent changes, from its newest change and how many changes it holds.
std::string changeCaption(const service::SyncVersion& change, int count);

// What the service recorded as deleted, a sheet's files as one row, brought back in groups.
class DeletedFiles : public ListSheet {
 public:
  DeletedFiles(syncing::SyncCenter& sync, const sheets::Workspace& workspace, QWidget* parent = nullptr);
  struct Group {
    std::string name;
    std::vector<service::SyncDeleted> files;
  };
  std::vector<Group> groups() const;
  const std::set<std::string>& picked() const { return picked_; }
  bool busy() const { return busy_; }
  QPushButton* restorePicked() const { return restorePicked_; }
  QPushButton* restoreAll() const { return restoreAll_; }
  // Ticks or unticks the row of a group.
  void pick(size_t row, bool on);

 protected:
  void begin() override { load(true); }

 private:
  void load(bool task);
  void restore(std::vector<service::SyncDeleted> files);
  void draw();

  syncing::SyncCenter& sync_;
  std::string id_;
  std::optional<std::vector<service::SyncDeleted>> files_;
  bool busy_ = false;
  std::set<std::string> picked_;
  QPushButton* restorePicked_;
  QPushButton* restoreAll_;
};

// The workspace's sync log, read again every second while the sheet is open.
class ActivityLog : public ListSheet {
 public:
  enum class Show { all, errors, skipped, merged };
  // A filter's text, which is also its identity; the filter a text names, none for any other.
  static std::string showText(Show show);
  static std::optional<Show> showFrom(std::string_view text);
  ActivityLog(syncing::SyncCenter& sync, const sheets::Workspace& workspace, platform::Clock& clock,
              QWidget* parent = nullptr);
  ~ActivityLog() override;
  // The entries the filter and the search keep, in log order.
  std::vector<syncing::SyncLogEntry> shown() const;
  void setShowing(Show show);
  QLineEdit* search() const { return search_; }
  void done(int result) override;

 protected:
  void begin() override { follow(); }

 private:
  void follow();
  void draw();

  syncing::SyncCenter& sync_;
  std::string id_;
  platform::Clock& clock_;
  int tick_ = 0;
  std::vector<syncing::SyncLogEntry> entries_;
  Show showing_ = Show::all;
  QButtonGroup* filter_;
  QLineEdit* search_;
};

// The 30 largest files the workspace's sync keeps track of.
class LargestFiles : public ListSheet {
 public:
  LargestFiles(syncing::SyncCenter& sync, const sheets::Workspace& workspace, QWidget* parent = nullptr);

 protected:
  void begin() override { load(); }

 private:
  void load();
  void draw();
  syncing::SyncCenter& sync_;
  std::string id_;
  std::optional<std::vector<service::SyncLocalFile>> files_;
};

// The latest changes page by page, a sheet's files as one row, with the sheet's history at hand.
class RecentChanges : public ListSheet {
 public:
  RecentChanges(syncing::SyncCenter& sync, const sheets::Workspace& workspace, QWidget* parent = nullptr);
  struct Group {
    SheetGroup name;
    service::SyncVersion change;
    int count = 0;
  };
  std::vector<Group> groups() const;
  // The history shown over this sheet, or none.
  SheetHistory* history() const { return history_; }

 protected:
  void begin() override { load(std::nullopt); }

 private:
  void load(std::optional<uint64_t> before);
  void showHistory(const std::string& folder);
  void draw();

  syncing::SyncCenter& sync_;
  core::Uuid workspace_;
  std::optional<std::vector<service::SyncVersion>> items_;
  bool more_ = false;
  SheetHistory* history_ = nullptr;
};

}  // namespace synclists
