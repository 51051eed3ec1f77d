// The settings' Workspaces section: a row per workspace (its name to edit, its folder, its ⌃
// number, Open or Find…, and a menu to show, rename or remove it), Add Workspace… and the move of
// the current one, and the three rules. It keeps no model: it follows the shared zazez folder and
// hands every action to it or to the zazez.
#pragma once

#include <QWidget>
#include <map>
#include <string_view>

#include "app/settings/SettingsNeeds.h"
#include "app/sheets/WorkspaceList.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace sheets {
class ZazezFolder;
}

namespace settings::pages {

// A folder's path with the home folder written "~".
QString homeShortened(const std::string& path);

class SymbolMark;

class WorkspaceRow : public QWidget {
 public:
  WorkspaceRow(const SettingsNeeds& zazez, sheets::ZazezFolder& folder, sheets::Workspace workspace,
               QWidget* parent = nullptr);
  // Shows the workspace at `index` of the list as it is now.
  void refresh(const sheets::Workspace& workspace, size_t index);
  QLineEdit* nameField() const { return name_; }
  QLabel* pathLine() const { return path_; }
  QLabel* number() const { return number_; }
  QLabel* badge() const { return badge_; }
  QPushButton* openButton() const { return open_; }
  QToolButton* menuButton() const { return menu_; }
  bool folderKnown() const { return known_; }
  // The folder symbol drawn at the row's start ("folder.fill" for the current workspace) and its colour.
  std::string_view iconSymbol() const;
  QColor iconColour() const;

 private:
  SettingsNeeds zazez_;
  sheets::ZazezFolder& folder_;
  sheets::Workspace workspace_;
  bool known_ = false;
  SymbolMark* icon_;
  QLabel *path_, *number_, *badge_;
  QLineEdit* name_;
  QPushButton* open_;
  QToolButton* menu_;
};

class WorkspacesSection : public QWidget {
 public:
  WorkspacesSection(const SettingsNeeds& zazez, sheets::ZazezFolder& folder, QWidget* parent = nullptr);
  // The rows in list order.
  std::vector<WorkspaceRow*> rows() const;
  QPushButton* moveButton() const { return move_; }

 private:
  void follow();
  SettingsNeeds zazez_;
  sheets::ZazezFolder& folder_;
  QVBoxLayout* list_;
  QPushButton* move_;
  std::map<core::Uuid, WorkspaceRow*> rows_;
  std::map<core::Uuid, QWidget*> rules_;  // the divider above each row but the first
};

}  // namespace settings::pages
