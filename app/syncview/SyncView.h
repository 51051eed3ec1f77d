// SyncView: the Sync section of the settings window. It shows and steers the sync of one workspace
// at a time (the open one, or the one picked in its Workspace row): invitations, the remote
// workspace, sharing, the password of an end-to-end workspace, status, selective sync, the device
// name, storage and pruning, and the support report. It owns no sync logic: its rows are rebuilt
// from the centre's, the folder's and the account's fields whenever one of them changes, and every
// button presents a sheet or starts one operation of the centre. Main thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/sync/SyncCenter.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace account {
class AccountStore;
}
namespace platform {
class Clock;
}
namespace sheets {
class ZazezFolder;
}
namespace shell {
struct Alert;
struct PasswordPrompt;
}  // namespace shell

namespace syncview {

class SelectiveSync;

// The questions the section and its sheets ask; the settings window passes the controller's.
struct SyncDoors {
  // Answers the index of the button pressed.
  std::function<size_t(const shell::Alert&)> alert;
  std::function<std::optional<std::string>(const std::string& message)> chooseFolder;
  std::function<std::optional<std::string>(const shell::PasswordPrompt&)> password;
};

// The sheets the section presents.
enum class Sheet { choose, connected, deleted, log, largest, recent, sharing };
std::string rawValue(Sheet sheet);

class SyncView : public QWidget {
 public:
  struct Inputs {
    syncing::SyncCenter& sync;
    sheets::ZazezFolder& folder;
    account::AccountStore& account;
    platform::Clock& clock;
    SyncDoors doors;
  };
  explicit SyncView(Inputs inputs, QWidget* parent = nullptr);
  ~SyncView() override;

  // The workspace shown: the picked one, else the open one, else the first of the list.
  std::optional<sheets::Workspace> workspace() const;
  // As the section comes on screen: reloads the account, then the centre's listing.
  void refresh();
  // Builds the rows afresh now (changes otherwise rebuild them once control returns to the loop).
  void rebuild();

  // The sheet shown: setting another replaces the open one; none closes it.
  void showSheet(std::optional<Sheet> sheet);
  std::optional<Sheet> sheet() const { return sheet_; }
  QDialog* sheetWindow() const { return window_; }

  // The picker's choice; the panel's open workspace stays.
  void pick(const core::Uuid& id);
  std::optional<core::Uuid> chosen() const { return chosen_; }
  // The hand-backs of the choose and connected sheets.
  void chose(std::optional<core::Uuid> id);
  void next(std::optional<Sheet> sheet);

  // The rows' actions, for the shown workspace.
  void disconnect();
  void copyDebugInfo();
  void askPassword();
  void askPrune();
  void prune();
  void saveDeviceName();
  void join(const service::SyncInvitation& invitation);
  void decline(const service::SyncInvitation& invitation);

  const std::optional<std::string>& pruned() const { return pruned_; }
  bool copied() const { return copied_; }
  bool wrong() const { return wrong_; }
  QLineEdit& deviceField() { return *deviceField_; }

 protected:
  // Return that nothing in the window took answers the first invitation's Join.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleRebuild();
  void workspaceRows(const sheets::Workspace& workspace, QVBoxLayout& column);
  QWidget* invitationRow(const service::SyncInvitation& invitation);
  QWidget* picker(const sheets::Workspace& shown);
  QWidget* cloudWarning(const sheets::Workspace& workspace);
  QWidget* statusSection(const sheets::Workspace& workspace);
  QWidget* storageSection();
  QWidget* sheetContent(Sheet sheet);
  // The recent changes, deleted files, activity log and largest files sheets; none for the others.
  QDialog* listSheet(Sheet sheet, const sheets::Workspace& workspace);
  void present();
  void promptPassword(const sheets::Workspace& workspace);

  syncing::SyncCenter& sync_;
  sheets::ZazezFolder& folder_;
  account::AccountStore& account_;
  platform::Clock& clock_;
  SyncDoors doors_;

  std::optional<core::Uuid> chosen_;
  std::optional<Sheet> sheet_;
  std::optional<std::string> pruned_;  // the last prune's result line
  bool copied_ = false;                // a report went to the clipboard
  bool wrong_ = false;                 // the last unlock was refused
  bool appeared_ = false;              // shown before: showing again reads the listing again

  QVBoxLayout* column_;
  QWidget* content_ = nullptr;
  QPointer<QDialog> window_;            // the open sheet
  QLineEdit* deviceField_;              // kept across rebuilds, so typing survives them
  SelectiveSync* selective_ = nullptr;  // kept while the shown workspace stays
  bool pending_ = false;                // a rebuild is queued
  QPointer<QPushButton> join_;          // the window's default button while invitations show
  QPointer<QWidget> keys_;              // the window whose unanswered keys are watched
};

}  // namespace syncview
