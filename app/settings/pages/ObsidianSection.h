// The settings' Obsidian section: the vaults the application may read (each with its folder and
// its number of notes, counted off the main thread), the links of workspaces to vault folders
// that sheets are written into, the rename policy, and a line of help. The vault list, the links
// and the writing are the vaults object's; the section follows them while it is shown.
#pragma once

#include <QWidget>
#include <map>
#include <optional>
#include <string>

#include "app/settings/SettingsNeeds.h"
#include "core/uuid.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace vaults {
struct Vaults;
struct Vault;
struct VaultLink;
}  // namespace vaults

namespace settings::pages {

// "1 note", "0 notes", "12 notes".
QString notesCount(size_t notes);
// obsidian://open?vault=NAME, and obsidian://search?vault=NAME&query=tag:#TAG.
QUrl openVaultLink(const std::string& vault);
QUrl searchVaultLink(const std::string& vault, const std::string& tag);

class VaultRow : public QWidget {
 public:
  VaultRow(const SettingsNeeds& zazez, vaults::Vaults& vaults, const vaults::Vault& vault,
           QWidget* parent = nullptr);
  // What the count line shows: none while unknown.
  QLabel* countLine() const { return count_; }
  QLabel* pathLine() const { return path_; }
  QMenu* menu() const { return menu_; }
  bool counted() const { return counted_; }

 private:
  void count();
  QLabel *count_, *path_;
  QMenu* menu_;
  std::optional<std::string> folder_;
  bool counted_ = false;
};

class ObsidianSection : public QWidget {
 public:
  ObsidianSection(const SettingsNeeds& zazez, vaults::Vaults& vaults, QWidget* parent = nullptr);

  void addVault();
  // The Link button: the chosen (or current, or first) workspace to the chosen (or first) vault.
  void link();
  QLineEdit* folderField() const { return folderField_; }
  QComboBox* workspacePicker() const { return workspaces_; }
  QComboBox* vaultPicker() const { return vaultPicker_; }
  QLabel* vaultProblem() const { return vaultProblem_; }
  QLabel* linkProblem() const { return linkProblem_; }
  std::vector<VaultRow*> vaultRows() const;
  // The rows of the links, in the links' order.
  std::vector<QWidget*> linkRows() const;

 private:
  void followVaults();
  void followLinks();
  QWidget* linkRow(const vaults::VaultLink& link);
  SettingsNeeds zazez_;
  vaults::Vaults& vaults_;
  QLabel *vaultsDetail_, *vaultProblem_, *linkProblem_, *noVault_;
  QVBoxLayout *vaultList_, *linkList_;
  QWidget *policyRow_, *form_;
  QComboBox *workspaces_, *vaultPicker_, *policy_;
  QLineEdit* folderField_;
  std::optional<core::Uuid> linkWorkspace_, linkVault_;  // chosen in the form
};

}  // namespace settings::pages
