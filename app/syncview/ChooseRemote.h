// ChooseRemote: the sheet in which the user picks the remote workspace a local workspace syncs
// with, or creates one. The list connects (after the password of an end-to-end remote and the
// merge question when the folder holds sheets), adds a remote as a new workspace in an empty
// folder, or deletes or leaves one; the form names a new remote and chooses its encryption. Every
// effect is an operation of the centre, whose problem line the sheet shows. It ends through `done`:
// none closes it, a workspace id hands over to the connected sheet.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/sync/SyncCenter.h"
#include "app/syncview/SyncView.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace syncview {

class ChooseRemote : public QWidget {
 public:
  ChooseRemote(syncing::SyncCenter& sync, sheets::Workspace workspace, SyncDoors doors,
               std::function<void(std::optional<core::Uuid>)> done, QWidget* parent = nullptr);

  // The list's actions for one remote.
  // Reads the account's remote workspaces afresh, then fills in the form's name.
  void load();
  void pick(const service::SyncRemote& remote);
  void addAsNewWorkspace(const service::SyncRemote& remote);
  void askRemove(const service::SyncRemote& remote);
  // The form.
  void setCreating(bool creating);
  void create();

  bool creating() const { return creating_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& listProblem() const { return listProblem_; }
  QLineEdit& nameField() { return *name_; }
  QComboBox& encryption() { return *encryption_; }
  QLineEdit& passwordField() { return *password_; }
  QLineEdit& againField() { return *again_; }
  QPushButton& createButton() { return *create_; }

 private:
  void choose(const service::SyncRemote& remote);
  void connectTo(const service::SyncRemote& remote);
  void unlock(const service::SyncRemote& remote, bool wrong);
  void setBusy(bool busy);
  void redraw();
  QWidget* list();
  QWidget* form();
  QWidget* remoteRow(const service::SyncRemote& remote);

  syncing::SyncCenter& sync_;
  sheets::Workspace workspace_;
  SyncDoors doors_;
  std::function<void(std::optional<core::Uuid>)> done_;
  bool creating_ = false;
  bool busy_ = false;                       // an operation the sheet started runs: everything waits
  std::optional<std::string> listProblem_;  // why the last listing failed; the last good one stays

  QLabel* title_;
  QWidget* form_;  // kept, so what was typed stays across Back to the list
  QLineEdit* name_;
  QComboBox* encryption_;
  QLabel* encryptionCaption_;
  QWidget* passwordPart_;
  QLineEdit* password_;
  QLineEdit* again_;
  QWidget* sheetsNote_;
  QWidget* listed_ = nullptr;  // the list and the problem line, redrawn
  QProgressBar* spinner_;
  QPushButton* create_;
  QVBoxLayout* column_;
};

}  // namespace syncview
