/*
 * Lists the vaults and the links between workspaces and vault folders, and offers the actions on
 * each. Edits go to the shared Vaults object, and the changed signals of its lists rebuild the
 * rows from scratch, so no pointer to a row may be kept across a change. Edits started from a row
 * go through later(), because the rebuild removes the very row whose menu or switch was used.
 * Notes are counted on a pool thread, and the result is posted back before any label is touched.
 */
#include "app/settings/pages/ObsidianSection.h"

#include <dirent.h>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "app/look/OneLineLabel.h"
#include "app/look/Paper.h"
#include "app/settings/ShopDrawing.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/settings/pages/WorkspacesSection.h"
#include "app/sheets/ZazezFolder.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/threads/Handoff.h"
#include "app/vaults/Vaults.h"
#include "core/vault/generated_note.h"
#include "service/vault.h"

namespace settings::pages {

namespace paper = look::paper;

namespace {

// The menu belongs to the button and goes with it; the caller gets it through the reference and
// fills it afterwards.
QToolButton* menuButton(QMenu*& menu, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName("menu");
  button->setText("⋯");
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  menu = new QMenu(button);
  button->setMenu(menu);
  return button;
}

std::vector<sheets::Workspace> workspaces() {
  auto* folder = sheets::ZazezFolder::shared();
  return folder ? folder->list() : std::vector<sheets::Workspace>{};
}

// Empty without a folder or an open workspace. Comparing an empty result with a link's workspace
// gives false, so such a link counts as not current.
std::optional<core::Uuid> currentWorkspace() {
  auto* folder = sheets::ZazezFolder::shared();
  if (!folder || !folder->current()) return std::nullopt;
  return folder->current()->id;
}

// Whether a folder can be listed: a vault that can't shows that, never a count of 0.
bool listable(const std::string& folder) {
  // Opening the folder is the whole test: it fails for a missing folder and for one without read
  // permission alike.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  closedir(dir);
  return true;
}

}  // namespace

QString notesCount(size_t notes) {
  return notes == 1 ? QStringLiteral("1 note") : QStringLiteral("%1 notes").arg(notes);
}

QUrl openVaultLink(const std::string& vault) {
  QUrl url;
  url.setScheme("obsidian");
  url.setHost("open");
  QUrlQuery query;
  // The name is encoded before it enters the query, so that characters with a meaning there stay
  // part of it: "A&B" goes in as "A%26B" and doesn't start a second item.
  query.addQueryItem("vault", QString(QUrl::toPercentEncoding(qstr(vault))));
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url;
}

QUrl searchVaultLink(const std::string& vault, const std::string& tag) {
  QUrl url;
  url.setScheme("obsidian");
  url.setHost("search");
  QUrlQuery query;
  query.addQueryItem("vault", QString(QUrl::toPercentEncoding(qstr(vault))));
  // The "#" of the tag has to be encoded too, since a bare one would begin the link's fragment:
  // "tag:#work" carries it as %23.
  query.addQueryItem("query", QString(QUrl::toPercentEncoding(qstr("tag:#" + tag))));
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url;
}

// --- a vault --------------------------------------------------------------------------------------

VaultRow::VaultRow(const SettingsNeeds& zazez, vaults::Vaults& vaults, const vaults::Vault& vault,
                   QWidget* parent)
    : QWidget(parent) {
  // Empty when the vault's folder isn't found. The row then stays in the list with a faded mark
  // and a red "Folder not found", gets no count and can't be shown in the file manager, but it can
  // still be removed.
  folder_ = vaults.list.folder(vault);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* symbol = text("◆", 22, QFont::DemiBold, 1, this);
  symbol->setWordWrap(false);
  setInk(symbol, folder_ ? paper::tint(paper::red) : paper::tint(paper::ink, 0.35));
  line->addWidget(symbol);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  words->addWidget(text(qstr(vault.name), 15, QFont::Black, 1, this));
  path_ = text(folder_ ? homeShortened(*folder_) : QStringLiteral("Folder not found"), 12, QFont::Medium,
               folder_ ? 0.65 : 1, this);
  path_->setObjectName("path");
  path_->setWordWrap(false);
  if (!folder_) setInk(path_, paper::tint(paper::red));
  words->addWidget(path_);
  line->addLayout(words, 1);
  count_ = text({}, 12, QFont::Bold, 0.5, this);
  count_->setObjectName("count");
  count_->setWordWrap(false);
  // Hidden until the count arrives, so that no number stands there before it is known.
  count_->hide();
  line->addWidget(count_);
  line->addWidget(menuButton(menu_, this));
  // The actions run long after this constructor, when the `vault` reference may no longer hold, so
  // they carry copies of the name and the id.
  std::string name = vault.name;
  menu_->addAction("Open in Obsidian", this, [name] { open(openVaultLink(name)); });
  // `showIn` is a pointer into the caller's needs, so those must outlive the row. The section
  // passes its own member and is the row's parent, which keeps that true. The function is looked
  // at on the click, and when none is set the desktop opens the folder.
  auto* show = menu_->addAction("Show in Folder", this,
                                [this, showIn = &zazez.showInFileManager, stepBack = zazez.stepBack] {
                                  if (!folder_) return;
                                  if (*showIn)
                                    (*showIn)(*folder_);
                                  else
                                    QDesktopServices::openUrl(QUrl::fromLocalFile(qstr(*folder_)));
                                  stepBack();
                                });
  show->setEnabled(folder_.has_value());
  menu_->addSeparator();
  core::Uuid id = vault.id;
  // The pointer and the id are all the removal needs, so it doesn't read the row's own fields.
  vaults::Vaults* all = &vaults;
  menu_->addAction("Remove from List", this,
                   [this, all, id] { later(this, [all, id] { all->list.remove(id); }); });
  count();
}

void VaultRow::count() {
  if (!folder_) return;
  // The worker gets a copy of the folder and never reads the row. The row may be rebuilt away
  // while a large vault is being read, so the guarded pointer is checked once the result is back,
  // before the labels are used.
  QPointer<VaultRow> self(this);
  std::string folder = *folder_;
  threads::start(*QThreadPool::globalInstance(), [self, folder] {
    std::optional<size_t> notes;
    // `notes` stays empty for a folder that can't be listed, which is shown in red as "Can't read
    // this folder". A readable folder without notes gives 0 and shows "0 notes".
    if (listable(folder)) notes = service::vault_files(folder, std::nullopt).notes.size();
    threads::post(qApp, [self, notes] {
      if (!self) return;
      self->counted_ = true;
      self->count_->setText(notes ? notesCount(*notes) : QStringLiteral("Can't read this folder"));
      if (!notes) setInk(self->count_, paper::tint(paper::red));
      self->count_->show();
    });
  });
}

// --- the section ------------------------------------------------------------------------------------

ObsidianSection::ObsidianSection(const SettingsNeeds& zazez, vaults::Vaults& vaults, QWidget* parent)
    : QWidget(parent), zazez_(zazez), vaults_(vaults) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  column->addWidget(header("Obsidian", {}, this));

  auto* vaultsCard = new Card(this);
  column->addWidget(vaultsCard);
  auto* add = new Pill("Add Vault…", vaultsCard);
  connect(add, &QPushButton::clicked, this, [this] { later(this, [this] { addVault(); }); });
  vaultsCard->column()->addWidget(row("Vaults", {}, add, &vaultsDetail_, vaultsCard));
  vaultProblem_ = problemLine(vaultsCard);
  vaultsCard->column()->addWidget(vaultProblem_);
  vaultList_ = new QVBoxLayout;
  vaultList_->setSpacing(10);
  vaultsCard->column()->addLayout(vaultList_);

  auto* linksCard = new Card(this);
  column->addWidget(linksCard);
  linksCard->column()->addWidget(row("Sheets in Obsidian",
                                     "Save a workspace's sheets as notes in a vault folder. Vovadavare "
                                     "only writes there, and keeps anything you add "
                                     "below its part.",
                                     nullptr, nullptr, linksCard));
  linkList_ = new QVBoxLayout;
  linkList_->setSpacing(10);
  linksCard->column()->addLayout(linkList_);

  policy_ = new QComboBox(linksCard);
  policy_->setObjectName("policy");
  policy_->addItems({"Ask", "Always update", "Don't update"});
  // The stored words stand in the same order as the titles above, so one index serves both. The
  // array is static because the handler below uses it after the constructor has returned. A stored
  // word that isn't among the three leaves the box on "Ask".
  static const char* const kPolicies[] = {"ask", "always", "never"};
  std::string stored = zazez.defaults.text("vaultLinkUpdates").value_or("ask");
  for (int i = 0; i < 3; ++i)
    if (stored == kPolicies[i]) policy_->setCurrentIndex(i);
  connect(policy_, &QComboBox::activated, this,
          [this](int at) { zazez_.defaults.setText("vaultLinkUpdates", kPolicies[at]); });
  // The divider sits inside this widget, so that followLinks can hide the row and its line
  // together. The form below is built the same way.
  policyRow_ = new QWidget(linksCard);
  auto* policyColumn = new QVBoxLayout(policyRow_);
  policyColumn->setContentsMargins(0, 0, 0, 0);
  policyColumn->setSpacing(10);
  policyColumn->addWidget(divider(policyRow_));
  auto* policyLine = new QHBoxLayout;
  policyLine->setSpacing(10);
  auto* policyWords = new QVBoxLayout;
  policyWords->setSpacing(2);
  policyWords->addWidget(text("When a sheet is renamed", 13, QFont::Bold, 1, policyRow_));
  policyWords->addWidget(text("Update links to it in your notes.", 11.5, QFont::Medium, 0.65, policyRow_));
  policyLine->addLayout(policyWords, 1);
  policyLine->addWidget(policy_);
  policyColumn->addLayout(policyLine);
  linksCard->column()->addWidget(policyRow_);

  form_ = new QWidget(linksCard);
  auto* formColumn = new QVBoxLayout(form_);
  formColumn->setContentsMargins(0, 0, 0, 0);
  formColumn->setSpacing(10);
  formColumn->addWidget(divider(form_));
  auto* formLine = new QHBoxLayout;
  formLine->setSpacing(8);
  workspaces_ = new QComboBox(form_);
  workspaces_->setObjectName("workspace");
  // The id travels as text in the item's data. The choice is kept in a member because followLinks
  // clears and refills the box; a text that doesn't parse leaves the earlier choice standing.
  connect(workspaces_, &QComboBox::activated, this, [this](int at) {
    if (auto id = core::Uuid::parse(workspaces_->itemData(at).toString().toStdString())) linkWorkspace_ = *id;
  });
  vaultPicker_ = new QComboBox(form_);
  vaultPicker_->setObjectName("vault");
  connect(vaultPicker_, &QComboBox::activated, this, [this](int at) {
    if (auto id = core::Uuid::parse(vaultPicker_->itemData(at).toString().toStdString())) linkVault_ = *id;
  });
  folderField_ = new QLineEdit("Vovadavare", form_);
  folderField_->setObjectName("folder");
  folderField_->setPlaceholderText("Folder");
  folderField_->setMaximumWidth(180);
  auto* linkButton = new Pill("Link", form_);
  connect(linkButton, &QPushButton::clicked, this, [this] { later(this, [this] { link(); }); });
  formLine->addWidget(workspaces_);
  formLine->addWidget(text("→", 13, QFont::Medium, 0.5, form_));
  formLine->addWidget(vaultPicker_);
  formLine->addWidget(text("/", 13, QFont::Medium, 0.5, form_));
  formLine->addWidget(folderField_);
  formLine->addWidget(linkButton);
  formLine->addStretch(1);
  formColumn->addLayout(formLine);
  linkProblem_ = problemLine(form_);
  formColumn->addWidget(linkProblem_);
  linksCard->column()->addWidget(form_);
  noVault_ = text("Add a vault first.", 12, QFont::Medium, 0.6, linksCard);
  linksCard->column()->addWidget(noVault_);

  auto* adding = new Card(this);
  column->addWidget(adding);
  adding->column()->addWidget(row(
      "Adding notes", QString::fromStdString(shell::keyGlyphs("Search your vaults in the import box (⌘I).")),
      nullptr, nullptr, adding));

  // Each section follows the lists through its own connections, gone with whichever of the two
  // goes first: the vaults go before the settings window when the application quits.
  connect(&vaults_.list, &vaults::ObsidianVaults::changed, this, [this] { followVaults(); });
  connect(&vaults_.links, &vaults::VaultLinks::changed, this, [this] { followLinks(); });
  // Link rows show workspace names and whether the workspace is open, so they follow the
  // workspaces as well.
  if (auto* folder = sheets::ZazezFolder::shared())
    connect(folder, &sheets::ZazezFolder::changed, this, [this] { followLinks(); });
  // Fills both lists, as followVaults ends by calling followLinks.
  followVaults();
}

void ObsidianSection::followVaults() {
  // takeAt hands over the layout item but leaves its widget alive, so both are dealt with here.
  // The widget is hidden at once and deleted later, because this can run while one of its own
  // signals is still being delivered. An empty layout gives null and ends the loop.
  while (auto* item = vaultList_->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (const auto& vault : vaults_.list.list) {
    vaultList_->addWidget(divider(this));
    vaultList_->addWidget(new VaultRow(zazez_, vaults_, vault, this));
  }
  vaultsDetail_->setText(vaults_.list.list.empty() ? "Add the folder Obsidian opens."
                                                   : "Vovadavare reads these. It never changes your notes.");
  vaultsDetail_->show();
  // Link rows name their vaults and the form offers them, so a change to the vaults makes both out
  // of date.
  followLinks();
}

std::vector<VaultRow*> ObsidianSection::vaultRows() const {
  std::vector<VaultRow*> out;
  // The layout holds a divider before each row, and the cast passes over those.
  for (int i = 0; i < vaultList_->count(); ++i)
    if (auto* row = dynamic_cast<VaultRow*>(vaultList_->itemAt(i)->widget())) out.push_back(row);
  return out;
}

std::vector<QWidget*> ObsidianSection::linkRows() const {
  // Rows are told from dividers by the object name that linkRow sets, so the two must change
  // together.
  std::vector<QWidget*> out;
  for (int i = 0; i < linkList_->count(); ++i)
    if (auto* row = linkList_->itemAt(i)->widget(); row && row->objectName() == "link") out.push_back(row);
  return out;
}

void ObsidianSection::followLinks() {
  // Cleared in the same way as the vault list, for the same reason: a switch or menu in one of
  // these rows may have led here.
  while (auto* item = linkList_->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (const auto& link : vaults_.links.list()) {
    linkList_->addWidget(divider(this));
    linkList_->addWidget(linkRow(link));
  }
  // Updating links after a rename means something only once a workspace is linked.
  policyRow_->setVisible(!vaults_.links.list().empty());
  bool anyVault = !vaults_.list.list.empty();
  // Exactly one of the form and the "Add a vault first." line is visible.
  form_->setVisible(anyVault);
  noVault_->setVisible(!anyVault);

  auto all = workspaces();
  workspaces_->clear();
  // A workspace picked by the user goes before the open one, so a rebuild doesn't undo the choice.
  // When neither exists the refilled box stands on its first item.
  std::optional<core::Uuid> shownWorkspace = linkWorkspace_ ? linkWorkspace_ : currentWorkspace();
  for (const auto& workspace : all) {
    workspaces_->addItem(qstr(workspace.name), qstr(workspace.id.to_string()));
    if (shownWorkspace && workspace.id == *shownWorkspace)
      workspaces_->setCurrentIndex(workspaces_->count() - 1);
  }
  vaultPicker_->clear();
  for (const auto& vault : vaults_.list.list) {
    vaultPicker_->addItem(qstr(vault.name), qstr(vault.id.to_string()));
    // With no vault picked yet the box stays on the first one, which is also the one link() falls
    // back to.
    if (linkVault_ && vault.id == *linkVault_) vaultPicker_->setCurrentIndex(vaultPicker_->count() - 1);
  }
}

QWidget* ObsidianSection::linkRow(const vaults::VaultLink& link) {
  auto* box = new QWidget(this);
  box->setObjectName("link");
  auto all = workspaces();
  // A link can outlive its workspace or its vault. Whichever isn't found stays empty, is named as
  // removed in the title and switches off the actions that need it.
  std::optional<sheets::Workspace> workspace;
  for (const auto& w : all)
    if (w.id == link.workspace) workspace = w;
  auto vault = vaults_.list.byID(link.vault);
  bool current = currentWorkspace() == link.workspace;

  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  auto* symbol = new SymbolMark("arrow.triangle.branch", 18, 24, box);
  // Red marks a link that is on and has its vault; one that is off or has lost its vault is faded.
  symbol->set("arrow.triangle.branch",
              link.isOn && vault ? paper::tint(paper::red) : paper::tint(paper::ink, 0.35));
  line->addWidget(symbol);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  words->addWidget(text(qstr((workspace ? workspace->name : std::string("A removed workspace")) + " → " +
                             (vault ? vault->name : std::string("a removed vault"))),
                        14, QFont::Black, 1, box));
  // A missing vault is reported before the switch is looked at. A link that is on, with folder
  // "Notes/Work" and a workspace that isn't open, reads "Into Notes/Work · when the workspace is
  // open".
  QString status = !vault ? QStringLiteral("Vault not found")
                   : link.isOn
                       ? qstr("Into " + link.folder + (current ? "" : " · when the workspace is open"))
                       : QStringLiteral("Off · files stay as they are");
  // A long folder loses its middle, so both where it starts and its last folder stay in sight.
  auto* statusLine = new look::OneLineLabel(Qt::ElideMiddle, box);
  statusLine->setObjectName("status");
  statusLine->setFont(rounded(12, QFont::Medium, statusLine));
  QPalette faint = statusLine->palette();
  faint.setColor(QPalette::WindowText, paper::tint(paper::ink, 0.65));
  statusLine->setPalette(faint);
  statusLine->setWhole(status);
  words->addWidget(statusLine);
  line->addLayout(words, 1);

  core::Uuid id = link.id;
  // The link is switched on before the sync runs, so that the sync finds it on. Switching off
  // writes nothing, and neither does switching on a link whose workspace isn't open. `current`
  // dates from when the row was built; the rebuild on the workspaces' changed signal renews it.
  auto* on = toggle(
      link.isOn,
      [this, id, current](bool value) {
        later(this, [this, id, value, current] {
          vaults_.links.setOn(id, value);
          if (value && current) vaults_.sync.run(zazez_.store());
        });
      },
      "on", box);
  line->addWidget(on);
  QMenu* menu;
  line->addWidget(menuButton(menu, box));
  auto* write = menu->addAction("Write Now", this, [this] { vaults_.sync.run(zazez_.store()); });
  // Writing now takes all three: the workspace open, the link on and the vault known.
  write->setEnabled(current && link.isOn && vault);
  // Empty names stand in for a missing vault or workspace. The action that uses them is disabled
  // in that case.
  std::string vaultName = vault ? vault->name : std::string();
  std::string workspaceName = workspace ? workspace->name : std::string();
  auto* inObsidian = menu->addAction("Open in Obsidian", this, [vaultName, workspaceName] {
    auto tags = core::vault::note_tags(workspaceName);
    // The search uses the last of the workspace's tags, or "vovadavare" when its name yields none.
    open(searchVaultLink(vaultName, tags.empty() ? "vovadavare" : tags.back()));
  });
  inObsidian->setEnabled(vault && workspace);
  std::string folder = link.folder;
  auto* show = menu->addAction("Show in Folder", this, [this, vault, folder] {
    if (!vault) return;
    // The folder is looked up on the click and not when the row is built, so a vault whose folder
    // has gone since then does nothing here.
    auto root = vaults_.list.folder(*vault);
    if (!root) return;
    std::string inside = *root + "/" + folder;
    // The linked folder may not exist yet. With root "/notes" and folder "Vovadavare" this shows
    // "/notes/Vovadavare" if it is a directory, and "/notes" otherwise.
    std::string shown = QFileInfo(qstr(inside)).isDir() ? inside : *root;
    if (zazez_.showInFileManager)
      zazez_.showInFileManager(shown);
    else
      QDesktopServices::openUrl(QUrl::fromLocalFile(qstr(shown)));
    zazez_.stepBack();
  });
  show->setEnabled(vault.has_value());
  menu->addSeparator();
  menu->addAction("Unlink (Files Stay)", this,
                  [this, id] { later(this, [this, id] { vaults_.links.remove(id); }); });
  return box;
}

void ObsidianSection::addVault() {
  // Stays empty when the needs have no folder chooser, and is passed on like that.
  std::function<std::optional<std::string>()> choose;
  if (zazez_.chooseFolder)
    choose = [this] {
      return zazez_.chooseFolder("Choose an Obsidian vault: the folder with your notes in it.");
    };
  auto problem = vaults_.list.chooseVault(choose);
  // Set after every try, with an empty text on success, so that the problem of an earlier try
  // doesn't stay.
  setProblem(vaultProblem_, problem ? qstr(problem->message()) : QString());
}

void ObsidianSection::link() {
  auto all = workspaces();
  // The order matches what followLinks shows in the box: the picked workspace, then the open one,
  // then the first in the list. Without any workspace or vault there is nothing to link, and the
  // click ends without a message.
  std::optional<core::Uuid> workspace = linkWorkspace_ ? linkWorkspace_ : currentWorkspace();
  if (!workspace && !all.empty()) workspace = all.front().id;
  if (!workspace) return;
  std::optional<core::Uuid> vault = linkVault_;
  if (!vault && !vaults_.list.list.empty()) vault = vaults_.list.list.front().id;
  if (!vault) return;
  // A refusal comes back as the text to show, and it ends the method before the sound and the
  // sync.
  auto refused = vaults_.links.add(*workspace, *vault, folderField_->text().toStdString());
  setProblem(linkProblem_, refused ? qstr(*refused) : QString());
  if (refused) return;
  shell::Sounds::play("thunk", 0, 1);
  // Sheets are written at once only if the linked workspace is the open one. For another, the new
  // row says that it waits until the workspace is open.
  if (currentWorkspace() == workspace) vaults_.sync.run(zazez_.store());
}

}  // namespace settings::pages
