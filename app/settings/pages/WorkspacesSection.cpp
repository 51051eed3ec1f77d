/*
 * Keeps the settings' list of workspaces in step with the folder's own list. The section matches
 * rows to workspaces by id in follow(), at construction and on each changed signal, then refreshes
 * every row with its place in the list. Renames and removals go to the folder, while opening,
 * revealing, adding and moving go to the callbacks in SettingsNeeds; the rows show the outcome
 * once the folder signals a change.
 */
#include "app/settings/pages/WorkspacesSection.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/keys/OpenKey.h"
#include "app/look/Paper.h"
#include "app/settings/ShopDrawing.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/sheets/ZazezFolder.h"

namespace settings::pages {

namespace paper = look::paper;

// The slash in the test keeps a neighbouring folder from matching: with the home /home/me,
// /home/me/Sheets becomes ~/Sheets while /home/me2 stays whole. Cutting at the length of home
// keeps that slash.
QString homeShortened(const std::string& path) {
  QString shown = QString::fromStdString(path), home = QDir::homePath();
  if (shown == home) return "~";
  if (shown.startsWith(home + "/")) return "~" + shown.mid(home.size());
  return shown;
}

// Builds the parts and their handlers only. The path, the number and the button's text are empty
// until refresh, so a new row needs that call before it is of use; follow() makes it in the same
// pass.
WorkspaceRow::WorkspaceRow(const SettingsNeeds& zazez, sheets::ZazezFolder& folder,
                           sheets::Workspace workspace, QWidget* parent)
    : QWidget(parent), zazez_(zazez), folder_(folder), workspace_(std::move(workspace)) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  icon_ = new SymbolMark("folder", 24, 30, this);
  line->addWidget(icon_);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  name_ = new QLineEdit(QString::fromStdString(workspace_.name), this);
  name_->setObjectName("name");
  name_->setPlaceholderText("Name");
  name_->setFrame(false);
  name_->setFont(rounded(15, QFont::Black, this));
  name_->setStyleSheet("QLineEdit { background: transparent; }");
  connect(name_, &QLineEdit::editingFinished, this,
          [this] { folder_.rename(workspace_.id, name_->text().toStdString()); });
  words->addWidget(name_);
  path_ = text({}, 12, QFont::Medium, 0.65, this);
  path_->setObjectName("path");
  path_->setWordWrap(false);
  path_->setTextInteractionFlags(Qt::NoTextInteraction);
  words->addWidget(path_);
  line->addLayout(words, 1);
  number_ = text({}, 12, QFont::Bold, 0.5, this);
  number_->setWordWrap(false);
  line->addWidget(number_);
  badge_ = text("Open", 12, QFont::Black, 1, this);
  badge_->setObjectName("badge");
  badge_->setWordWrap(false);
  badge_->setContentsMargins(10, 4, 10, 4);
  badge_->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; }")
                            .arg(paper::tint(paper::accent, 0.35).name(QColor::HexArgb)));
  line->addWidget(badge_);
  open_ = new QPushButton(this);
  open_->setObjectName("open");
  open_->setAutoDefault(false);
  connect(open_, &QPushButton::clicked, this,
          [this] { later(this, [this] { zazez_.openWorkspace(workspace_.id); }); });
  line->addWidget(open_);
  menu_ = new QToolButton(this);
  menu_->setObjectName("menu");
  menu_->setText("⋯");
  menu_->setAutoRaise(true);
  menu_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(menu_);
  menu->addAction("Show in Folder", this,
                  [this] { later(this, [this] { zazez_.revealWorkspace(workspace_); }); });
  // Stores nothing: it puts the cursor in the name field, and the editingFinished handler passes
  // the result to the folder.
  menu->addAction("Rename", this, [this] {
    name_->setFocus(Qt::OtherFocusReason);
    name_->selectAll();
  });
  menu->addSeparator();
  auto* remove = menu->addAction("Remove from List");
  // refresh finds the action by this name to switch it off for the current workspace.
  remove->setObjectName("remove");
  connect(remove, &QAction::triggered, this, [this] {
    // Removing the workspace can take this very row away, so the inner lambda holds the id and the
    // folder's address by value and uses nothing of the row when it runs.
    core::Uuid id = workspace_.id;
    sheets::ZazezFolder* folder = &folder_;
    later(this, [folder, id] { folder->remove(id); });
  });
  menu_->setMenu(menu);
  line->addWidget(menu_);
}

void WorkspaceRow::refresh(const sheets::Workspace& workspace, size_t index) {
  // Compared before workspace_ is overwritten, since afterwards the two names would be equal. A
  // changed name goes into the field even while it has the focus; otherwise the field is corrected
  // only when it has no focus.
  bool renamed = workspace.name != workspace_.name;
  workspace_ = workspace;
  // A name stored elsewhere replaces what is being typed.
  if (renamed || (!name_->hasFocus() && name_->text().toStdString() != workspace.name))
    name_->setText(QString::fromStdString(workspace.name));
  auto url = folder_.workspaces().url(workspace);
  known_ = url.has_value();
  bool current = folder_.current() && folder_.current()->id == workspace.id;
  icon_->set(current ? "folder.fill" : "folder",
             known_ ? paper::tint(paper::red) : paper::tint(paper::ink, 0.35));
  path_->setText(known_ ? homeShortened(*url) : QStringLiteral("Folder not found"));
  setInk(path_, known_ ? paper::tint(paper::ink, 0.65) : paper::tint(paper::red));
  path_->setToolTip(path_->text());
  // The index counts from 0 and the shortcuts from 1: index 0 shows the key for 1, index 8 the one
  // for 9, and rows from the tenth on show none.
  number_->setText(index < 9 ? QString::fromStdString(shell::keyGlyphs("⌃" + std::to_string(index + 1)))
                             : QString());
  number_->setVisible(index < 9);
  badge_->setVisible(current);
  open_->setVisible(!current);
  // Both texts belong to one button with one action: openWorkspace is called with the id whether
  // or not the folder was found.
  open_->setText(known_ ? "Open" : "Find…");
  for (auto* action : menu_->menu()->actions())
    if (action->objectName() == "remove") action->setEnabled(!current);
}

std::string_view WorkspaceRow::iconSymbol() const { return icon_->symbol(); }
QColor WorkspaceRow::iconColour() const { return icon_->colour(); }

WorkspacesSection::WorkspacesSection(const SettingsNeeds& zazez, sheets::ZazezFolder& folder, QWidget* parent)
    : QWidget(parent), zazez_(zazez), folder_(folder) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  column->addWidget(header(
      "Workspaces", "Each workspace is a folder of sheets. Stickers and the archive are shared.", this));
  auto* card = new Card(this);
  column->addWidget(card);
  list_ = new QVBoxLayout;
  list_->setSpacing(10);
  card->column()->addLayout(list_);
  auto* buttons = new QHBoxLayout;
  auto* add = new Pill("Add Workspace…", card);
  move_ = new Pill("Move This Workspace…", card, "move");
  buttons->addWidget(add);
  buttons->addWidget(move_);
  buttons->addStretch(1);
  card->column()->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] { later(this, [this] { zazez_.addWorkspace(); }); });
  connect(move_, &QPushButton::clicked, this, [this] { later(this, [this] { zazez_.moveWorkspace(); }); });

  auto* rules = new Card(this);
  column->addWidget(rules);
  rules->column()->addWidget(
      row("Switching", QString::fromStdString(shell::keyGlyphs("⌃1–⌃9 while a tool is out, in this order.")),
          nullptr, nullptr, rules));
  rules->column()->addWidget(divider(rules));
  rules->column()->addWidget(
      row("Moving", "Takes its sheets along. Moving into another workspace's folder merges the two.", nullptr,
          nullptr, rules));
  rules->column()->addWidget(divider(rules));
  rules->column()->addWidget(
      row("Removing", "Takes it off the list. Its files stay where they are.", nullptr, nullptr, rules));

  connect(&folder_, &sheets::ZazezFolder::changed, this, [this] { follow(); });
  follow();
}

void WorkspacesSection::follow() {
  const auto& list = folder_.list();
  std::map<core::Uuid, WorkspaceRow*> kept;
  std::map<core::Uuid, QWidget*> keptRules;
  for (const auto& workspace : list) {
    if (auto found = rows_.find(workspace.id); found != rows_.end()) {
      kept[workspace.id] = found->second;
      // rows_ and rules_ hold the same ids, so every kept row has its divider here.
      keptRules[workspace.id] = rules_[workspace.id];
      rows_.erase(found);
    } else {
      kept[workspace.id] = new WorkspaceRow(zazez_, folder_, workspace, this);
      keptRules[workspace.id] = divider(this);
    }
  }
  // What is left has no workspace any more. The removal may have come from the row's own menu, so
  // the widgets are hidden now and deleted later.
  for (auto& [id, row] : rows_) {
    list_->removeWidget(row);
    list_->removeWidget(rules_[id]);
    row->hide();
    rules_[id]->hide();
    row->deleteLater();
    rules_[id]->deleteLater();
  }
  rows_ = std::move(kept);
  rules_ = std::move(keptRules);
  // Each workspace takes two places, divider then row: three of them fill 0 to 5, with dividers at
  // 0, 2 and 4. The one at 0 is hidden, so no line stands above the first row.
  int at = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    auto* row = rows_[list[i].id];
    auto* rule = rules_[list[i].id];
    list_->removeWidget(rule);
    list_->removeWidget(row);
    list_->insertWidget(at++, rule);
    list_->insertWidget(at++, row);
    rule->setVisible(i > 0);
    // Done for kept rows too, as a change of order alters their shortcut numbers.
    row->refresh(list[i], i);
  }
  const auto& current = folder_.current();
  move_->setText("Move " + QString::fromStdString(current ? current->name : "This Workspace") + "…");
  move_->updateGeometry();
}

std::vector<WorkspaceRow*> WorkspacesSection::rows() const {
  std::vector<WorkspaceRow*> out;
  for (const auto& workspace : folder_.list())
    if (auto found = rows_.find(workspace.id); found != rows_.end()) out.push_back(found->second);
  return out;
}

}  // namespace settings::pages
