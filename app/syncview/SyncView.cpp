/*
 * Draws the Sync section from the sync centre, the workspace folder and the account, and builds
 * its rows anew when one of them signals a change. Signals go through scheduleRebuild, which folds
 * a burst of them into one rebuild; the device name field and the selective-sync widget are
 * carried over from one build to the next. Buttons either call the centre or go through showSheet
 * and present, which keep at most one sheet open. Answers from the centre come later, so their
 * handlers first check that the view still exists.
 */
#include "app/syncview/SyncView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/account/AccountStore.h"
#include "app/prompts/Prompts.h"
#include "app/sheets/CloudFolders.h"
#include "app/sheets/ZazezFolder.h"
#include "app/synclists/SyncLists.h"
#include "app/syncview/ChooseRemote.h"
#include "app/syncview/Connected.h"
#include "app/syncview/SelectiveSync.h"
#include "app/syncview/Sharing.h"
#include "app/syncview/SyncForms.h"
#include "app/syncview/SyncTexts.h"
#include "app/telemetry/Telemetry.h"

namespace syncview {
namespace {

using syncing::SyncCenter;

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

void addDivider(QVBoxLayout& column) {
  column.addSpacing(8);
  column.addWidget(divider());
  column.addSpacing(8);
}

// Gathers what the centre keeps in separate tables under one key. A missing entry leaves its
// optional empty, which statusLine reads as "no problem" or "no status yet".
StatusFacts factsOf(const SyncCenter& sync, const std::string& id) {
  StatusFacts facts;
  facts.connecting = sync.connecting.count(id) > 0;
  facts.connected = sync.connected.count(id) > 0;
  facts.gone = sync.gone.count(id) > 0;
  if (auto p = sync.problems.find(id); p != sync.problems.end()) facts.problem = p->second;
  if (auto s = sync.statuses.find(id); s != sync.statuses.end()) facts.status = s->second;
  return facts;
}

}  // namespace

std::string rawValue(Sheet sheet) {
  switch (sheet) {
    case Sheet::choose:
      return "choose";
    case Sheet::connected:
      return "connected";
    case Sheet::deleted:
      return "deleted";
    case Sheet::log:
      return "log";
    case Sheet::largest:
      return "largest";
    case Sheet::recent:
      return "recent";
    case Sheet::sharing:
      return "sharing";
  }
  return {};
}

SyncView::SyncView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      sync_(inputs.sync),
      folder_(inputs.folder),
      account_(inputs.account),
      clock_(inputs.clock),
      doors_(std::move(inputs.doors)),
      column_(new QVBoxLayout(this)),
      deviceField_(new QLineEdit(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  // The field holds only the stored name; the placeholder shows the name worked out without one,
  // which is what an empty field stands for.
  deviceField_->setText(QString::fromStdString(sync_.storedDeviceName()));
  deviceField_->setPlaceholderText(
      QString::fromStdString(syncing::syncDeviceName(std::nullopt, sync_.hooks.machineInfo)));
  deviceField_->setMaximumWidth(200);
  // The field has no row yet, and as a bare child of the view it would otherwise be drawn in the
  // corner until workspaceRows places it.
  deviceField_->hide();
  QObject::connect(deviceField_, &QLineEdit::returnPressed, this, [this] { saveDeviceName(); });
  QObject::connect(&sync_, &SyncCenter::changed, this, [this] { scheduleRebuild(); });
  QObject::connect(&folder_, &sheets::ZazezFolder::changed, this, [this] { scheduleRebuild(); });
  QObject::connect(&account_, &account::AccountStore::stageChanged, this, [this] { scheduleRebuild(); });
  // What is already known is drawn first; the answers to the refresh then come in as changes.
  rebuild();
  refresh();
}

SyncView::~SyncView() {
  // An open sheet holds callbacks into this view, so it is deleted here, before the members those
  // callbacks use are destroyed.
  if (window_) delete window_.data();
}

// Worked out afresh at each call, so it follows the folder's list. A chosen id that has left the
// list leads to the first entry, not to the open workspace.
std::optional<sheets::Workspace> SyncView::workspace() const {
  std::optional<core::Uuid> current;
  if (folder_.current()) current = folder_.current()->id;
  return shownWorkspace(folder_.list(), chosen_, current);
}

// With a session the account is read first and the centre is refreshed from its callback, whatever
// the answer holds. The QPointer covers a callback that comes after the view is gone.
void SyncView::refresh() {
  QPointer<SyncView> self(this);
  auto reload = [self] {
    if (self) self->sync_.refresh();
  };
  if (account_.session())
    account_.run(core::account::action::ReadAccount{}, {}, [reload](const auto&) { reload(); });
  else
    reload();
}

void SyncView::scheduleRebuild() {
  if (pending_) return;
  pending_ = true;
  // A zero timer fires once control is back in the event loop, so several changes in one turn cost
  // one rebuild, and the handler of a clicked button finishes before its row is replaced. The
  // inner test skips the work if a rebuild has run in the meantime.
  QTimer::singleShot(0, this, [this] {
    if (pending_) rebuild();
  });
}

void SyncView::rebuild() {
  // Cleared first, so that a change signalled while the rows are being built schedules another
  // pass.
  pending_ = false;
  // Widgets kept across rebuilds leave the old rows before those go.
  deviceField_->hide();
  // Left in its row, the field would be deleted along with the old content and deviceField_ would
  // dangle. Carrying it over also keeps what the user has typed but not yet saved.
  deviceField_->setParent(this);
  if (selective_) {
    selective_->hide();
    selective_->setParent(this);
  }
  if (content_) {
    content_->hide();
    // Hiding takes the old rows off the screen at once, while the delayed deletion lets any of
    // their code that is still running finish.
    content_->deleteLater();
  }
  content_ = new QWidget;
  // The old button goes with the old content; invitationRow sets this again from the first
  // invitation.
  join_ = nullptr;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Signed in but with no workspace at all, neither branch adds rows, and only a general problem
  // line can appear below.
  if (account_.stage().kind != account::AccountStage::Kind::signedIn) {
    column->addWidget(textLabel("Sign in under Account to use Sync.", Role::callout, 0.7));
  } else if (auto shown = workspace()) {
    for (const auto& invitation : sync_.invitations) column->addWidget(invitationRow(invitation));
    // Invitations that failed to read are not none: the last list stays, with why.
    if (sync_.invitationsProblem) {
      auto* line = symbolLine("exclamationmark.triangle", *sync_.invitationsProblem, Role::callout, red());
      line->setContentsMargins(0, 0, 0, 8);
      column->addWidget(line);
    }
    column->addWidget(picker(*shown));
    if (auto* warning = cloudWarning(*shown)) column->addWidget(warning);
    addDivider(*column);
    workspaceRows(*shown, *column);
  }
  if (sync_.problem) {
    column->addSpacing(10);
    column->addWidget(symbolLine("exclamationmark.triangle", *sync_.problem, Role::callout, red()));
  }
  column_->addWidget(content_, 0, Qt::AlignTop);
  // A rebuild after the first leaves four items here: old content, old stretch, new content, new
  // stretch. The loop drops the front two. Deleting a layout item does not delete its widget,
  // which deleteLater above takes care of.
  column_->addStretch(1);
  // The stretch added last time goes; the new one stays at the end.
  while (column_->count() > 2) delete column_->takeAt(0);
}

void SyncView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each time the section comes on screen again, as when the settings are opened anew, the account
  // and the listing are read afresh; the first reading went with the making of the view.
  if (!event->spontaneous()) {
    // Spontaneous events come from the window system, as when a minimised window returns, and
    // cause no new reading.
    if (appeared_) refresh();
    appeared_ = true;
  }
  // The view can be moved into another window, so the key filter follows it: off the old window,
  // then onto the new one. With the same window there is nothing to do.
  if (keys_ == window()) return;
  if (keys_) keys_->removeEventFilter(this);
  keys_ = window();
  keys_->installEventFilter(this);
}

// Lets a plain Return anywhere in the window press the first invitation's Join. Whatever doesn't
// qualify goes on to the base class untouched.
bool SyncView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != keys_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // The keypad's Enter carries KeypadModifier, so that one is masked out; Shift or Ctrl with
  // Return still doesn't count.
  const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                     (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  // A field's Return is its own submit, even though the field lets the key travel on; a focused
  // button keeps it too, as in a dialog.
  QWidget* focus = QApplication::focusWidget();
  if (!enter || !join_ || !join_->isVisible() || !join_->isEnabled() || qobject_cast<QLineEdit*>(focus) ||
      qobject_cast<QPushButton*>(focus))
    return QWidget::eventFilter(watched, event);
  // Clicking the button runs the same handler as the mouse does, and returning true stops the key
  // from travelling further.
  join_->click();
  return true;
}

// Both handlers hold a copy of the invitation, since the centre's list may be replaced while the
// row is still on screen.
QWidget* SyncView::invitationRow(const service::SyncInvitation& invitation) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 8);
  line->addWidget(symbolLine("person.2", invitationText(invitation), Role::callout, {}), 1);
  line->addWidget(pushButton("Decline", [this, invitation] { decline(invitation); }));
  // The local `join` hides the method of that name, hence `this->` in the handler.
  auto* join = pushButton(
      "Join", [this, invitation] { this->join(invitation); }, look::paper::ButtonStyle::pill);
  join->setDefault(true);
  // Only the first row's button is kept, so with several invitations Return joins the topmost.
  if (!join_) join_ = join;
  line->addWidget(join);
  return row;
}

QWidget* SyncView::picker(const sheets::Workspace& shown) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(textLabel("Workspace", Role::headline));
  line->addStretch(1);
  auto* choice = new QComboBox;
  choice->setObjectName("workspace");
  auto open = folder_.current() ? std::optional(folder_.current()->id) : std::nullopt;
  for (const auto& w : folder_.list()) {
    std::string title = w.name + (open && *open == w.id ? " (open)" : "");
    // The id travels as the item's data, so two workspaces with the same name can still be told
    // apart when one is picked.
    choice->addItem(QString::fromStdString(title), QString::fromStdString(w.id.to_string()));
    if (w.id == shown.id) choice->setCurrentIndex(choice->count() - 1);
  }
  // `activated` fires for the user's choices only. The setCurrentIndex above doesn't trigger it,
  // so filling the list never causes a pick and another rebuild.
  QObject::connect(choice, &QComboBox::activated, this, [this, choice](int index) {
    if (auto id = core::Uuid::parse(choice->itemData(index).toString().toStdString())) pick(*id);
  });
  line->addWidget(choice);
  return row;
}

// Null when the workspace's folder can't be found or isn't cloud-synced, and rebuild then adds no
// row.
QWidget* SyncView::cloudWarning(const sheets::Workspace& workspace) {
  auto folder = folder_.workspaces().url(workspace);
  if (!folder || !sheets::isCloudSynced(*folder)) return nullptr;
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(8);
  column->addWidget(
      symbolLine("exclamationmark.triangle",
                 "This folder is already synced by another service. Using both can lose changes, so "
                 "move it to a folder nothing else syncs first.",
                 Role::callout, red()));
  column->addWidget(textLabel(
      "Use Workspaces → Move…, for example to a Vovadavare folder in your home folder.", Role::callout, 0.6));
  return box;
}

// Device name, storage and support show for every workspace; the other rows below the first need
// sync to be on. Buttons look up the shown workspace again when clicked instead of holding this
// one.
void SyncView::workspaceRows(const sheets::Workspace& workspace, QVBoxLayout& column) {
  const std::string id = SyncCenter::key(workspace.id);
  const bool on = sync_.isOn(id);
  const auto remote = sync_.remoteFor(workspace);
  QPushButton* remoteButton = on ? pushButton("Disconnect", [this] { disconnect(); })
                                 : pushButton("Choose…", [this] { showSheet(Sheet::choose); });
  // Disconnecting stops the workspace's sync: its words are in the red of destructive buttons.
  if (on) {
    QPalette palette = remoteButton->palette();
    for (auto role : {QPalette::ButtonText, QPalette::WindowText}) palette.setColor(role, red());
    remoteButton->setPalette(palette);
  }
  column.addWidget(settingRow("Remote workspace", remoteDetail(on, remote, workspace.name), remoteButton));
  // The remote's record can be missing while sync is on, and the sharing sheet can't be built
  // without it, so the row waits for it.
  if (on && remote)
    column.addWidget(
        settingRow("Sharing", sharingDetail(*remote),
                   pushButton(remote->shared ? "People…" : "Share…", [this] { showSheet(Sheet::sharing); })));
  if (on && sync_.needsPassword.count(id))
    column.addWidget(settingRow("Password", "End-to-end encrypted. Enter its password on this device.",
                                pushButton("Enter Password…", [this] { askPassword(); })));
  if (on) {
    column.addWidget(statusSection(workspace));
    column.addWidget(settingRow("Recent changes", "Recent edits by device, and earlier versions of sheets.",
                                pushButton("View", [this] { showSheet(Sheet::recent); })));
    column.addWidget(settingRow("Deleted files", "View and restore deleted files.",
                                pushButton("View", [this] { showSheet(Sheet::deleted); })));
    column.addWidget(settingRow("Activity log", "Recent sync activity on this device.",
                                pushButton("View", [this] { showSheet(Sheet::log); })));
    // The selective-sync widget is reused while the same workspace is shown, so its state outlives
    // rebuilds; another workspace gets a new one. Deleting null on the first pass does nothing.
    if (!selective_ || selective_->workspace().id != workspace.id) {
      delete selective_;
      selective_ = new SelectiveSync(sync_, workspace, this);
    }
    column.addWidget(selective_);
    // rebuild hid the widget and moved it to the view, and a widget hidden explicitly stays hidden
    // in its new parent until shown. The device name field below needs the same.
    selective_->show();
  }
  addDivider(column);
  column.addWidget(settingRow(
      "Device name", "Shown in the activity log. Leave empty to use this device's name.", deviceField_));
  deviceField_->show();
  column.addWidget(storageSection());
  if (on)
    column.addWidget(settingRow("Largest files", "What uses the most storage on the server.",
                                pushButton("View", [this] { showSheet(Sheet::largest); })));
  column.addWidget(
      settingRow("Support", "Copy debug info and send it to us with what happened.",
                 pushButton(copied_ ? "Copied" : "Copy Debug Info", [this] { copyDebugInfo(); })));
}

QWidget* SyncView::statusSection(const sheets::Workspace& workspace) {
  const auto facts = factsOf(sync_, SyncCenter::key(workspace.id));
  const auto action = statusAction(facts);
  QPushButton* button = nullptr;
  if (action != StatusAction::none) {
    // The action and workspace are copied into the handler, so a click does what the button's
    // title said when it was drawn, even if the status has changed since.
    button = pushButton(actionTitle(action), [this, action, workspace] {
      const std::string id = SyncCenter::key(workspace.id);
      switch (action) {
        case StatusAction::startOver:
          sync_.startOver(workspace);
          break;
        case StatusAction::largest:
          showSheet(Sheet::largest);
          break;
        case StatusAction::resume:
          sync_.resume(id);
          break;
        case StatusAction::pause:
          sync_.pause(id);
          break;
        case StatusAction::none:
          break;
      }
    });
  }
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // With no action the button is still null here, and the row gets no control.
  column->addWidget(settingRow("Sync status", statusLine(facts), button));
  for (const auto& error : shownErrors(facts)) {
    auto* line =
        symbolLine("exclamationmark.triangle", error.path + ": " + error.error, Role::caption, orange());
    line->setContentsMargins(0, 0, 0, 4);
    column->addWidget(line);
  }
  return box;
}

QWidget* SyncView::storageSection() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* controls = new QWidget;
  auto* line = new QHBoxLayout(controls);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(new Gauge(gaugeFraction(sync_.bytesUsed, sync_.bytesAllowed)), 0, Qt::AlignVCenter);
  auto* pruneButton = pushButton("Prune…", [this] { askPrune(); });
  // With no remote workspace listed there is nothing on the server to prune.
  pruneButton->setEnabled(!sync_.remote.empty());
  line->addWidget(pruneButton);
  column->addWidget(settingRow("Storage", storageDetail(sync_.bytesUsed, sync_.bytesAllowed), controls));
  // The result is kept in a member because the rebuild that shows it makes this whole section
  // anew.
  if (pruned_) column->addWidget(textLabel(*pruned_, Role::caption, 0.7));
  return box;
}

void SyncView::pick(const core::Uuid& id) {
  chosen_ = id;
  // This runs inside the signal of the very combo box that the rebuild replaces, so the rebuild
  // has to wait for the event loop.
  scheduleRebuild();
}

// Inside this class the name hides QObject::disconnect, which needs its qualified form here.
void SyncView::disconnect() {
  auto shown = workspace();
  if (!shown) return;
  shell::Telemetry::send("sync_turned_off");
  sync_.turnOff(SyncCenter::key(shown->id));
}

void SyncView::copyDebugInfo() {
  auto shown = workspace();
  if (!shown) return;
  // The continuation is tied to the centre, not to the view, so it can run after the view is
  // destroyed. `alive` must be tested before anything touches `this`; the handlers for unlock,
  // prune and join follow the same pattern.
  sync_.statusReport(*shown).then(&sync_, [alive = QPointer<QObject>(this), this](const std::string& report) {
    if (!alive) return;
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(report));
    copied_ = true;
    scheduleRebuild();
  });
}

void SyncView::askPassword() {
  auto shown = workspace();
  if (!shown) return;
  // A failure from an earlier round must not greet a fresh request with "Wrong password".
  wrong_ = false;
  promptPassword(*shown);
}

// Asks again through its own continuation: a failed unlock sets wrong_ and calls this once more
// with the other message, until the password is right or the prompt is cancelled.
void SyncView::promptPassword(const sheets::Workspace& workspace) {
  shell::PasswordPrompt prompt;
  prompt.title = "“" + workspace.name + "”'s password";
  prompt.message = wrong_ ? "Wrong password. Try again." : "Stored only on this device.";
  prompt.button = "Unlock";
  // Without a password door the result is the same as a cancelled prompt.
  auto typed = doors_.password ? doors_.password(prompt) : std::nullopt;
  if (!typed) return;
  auto attempt = sync_.unlock(workspace, *typed);
  // The typed text lives only in the prompt and the call.
  std::fill(typed->begin(), typed->end(), '\0');
  attempt.then(&sync_, [alive = QPointer<QObject>(this), this, workspace](bool ok) {
    if (!alive) return;
    wrong_ = !ok;
    if (wrong_) promptPassword(workspace);
  });
}

void SyncView::askPrune() {
  shell::Alert confirm{
      "Prune deleted files?",
      "Permanently removes deleted files and their history from the server to free up space. "
      "They can't be restored. Nothing on your devices changes.",
      {"Prune", "Cancel"},
      true};
  // The alert answers with the index of the pressed button, and 0 is "Prune". With no alert door
  // nothing is pruned, as the user couldn't confirm.
  if (doors_.alert && doors_.alert(confirm) == 0) prune();
}

void SyncView::prune() {
  sync_.prune().then(&sync_, [alive = QPointer<QObject>(this), this](std::optional<uint64_t> freed) {
    if (!alive) return;
    // No count means the prune gave no result, so the earlier line stays. A count of 0 is a result
    // and gets its own sentence from prunedText.
    if (!freed) return;
    pruned_ = prunedText(*freed);
    scheduleRebuild();
  });
}

// Runs when Return is pressed in the field. The text is handed on as typed, with an empty field
// passed as an empty string.
void SyncView::saveDeviceName() { sync_.setDeviceName(deviceField_->text().toStdString()); }

void SyncView::join(const service::SyncInvitation& invitation) {
  sync_.answerInvitation(invitation, true).then(&sync_, [alive = QPointer<QObject>(this), this](bool ok) {
    if (!alive) return;
    // An accepted invitation leads straight to the choose sheet, where a remote can be picked for
    // the shown workspace.
    if (ok) showSheet(Sheet::choose);
  });
}

// Nothing here waits for the outcome; the row stays until a rebuild finds the invitation gone from
// the centre's list.
void SyncView::decline(const service::SyncInvitation& invitation) {
  sync_.answerInvitation(invitation, false);
}

// An empty value closes the open sheet and opens no other.
void SyncView::showSheet(std::optional<Sheet> sheet) {
  sheet_ = sheet;
  present();
}

// No id means the choice was given up. Otherwise chosen_ has to be set before showSheet, because
// present asks workspace() which one the connected sheet is for.
void SyncView::chose(std::optional<core::Uuid> id) {
  if (!id) return showSheet(std::nullopt);
  chosen_ = id;
  scheduleRebuild();
  showSheet(Sheet::connected);
}

void SyncView::next(std::optional<Sheet> sheet) { showSheet(sheet); }

void SyncView::present() {
  if (QDialog* old = window_) {
    // Cleared before closing, because close() emits `finished`: the handler below would otherwise
    // take the old sheet for the current one and reset sheet_, and the new sheet would never open.
    window_ = nullptr;
    old->close();
  }
  if (!sheet_) return;
  QDialog* sheet = nullptr;
  // The list sheets are dialogs in their own right. For the others listSheet answers null and
  // their content is wrapped in a sheet window.
  if (auto shown = workspace()) sheet = listSheet(*sheet_, *shown);
  if (!sheet) sheet = makeSheetWindow(this, sheetContent(*sheet_));
  window_ = sheet;
  // Covers a sheet the user closes: both members are cleared, so nothing counts as open any more.
  QObject::connect(sheet, &QDialog::finished, this, [this, sheet] {
    if (window_ != sheet) return;
    window_ = nullptr;
    sheet_.reset();
  });
  // Over the middle of the settings window, placed here rather than left to Qt's own placing of a
  // dialog, which put it over the sidebar.
  sheet->adjustSize();
  const QRect over = window()->geometry();
  // The size is settled by adjustSize first, as half of it is taken off here: a 460 × 360 sheet
  // over a centre of (800, 500) goes to (570, 320).
  sheet->move(over.center() - QPoint(sheet->width() / 2, sheet->height() / 2));
  // open() returns at once instead of waiting for the sheet, so what the user does in it comes
  // back through the callbacks given to its content.
  sheet->open();
}

// Each callback leads back into showSheet, so a sheet can replace itself with the next one or,
// with an empty value, just close.
QWidget* SyncView::sheetContent(Sheet sheet) {
  auto shown = workspace();
  if (!shown) return nullptr;
  switch (sheet) {
    case Sheet::choose:
      return new ChooseRemote(sync_, *shown, doors_, [this](std::optional<core::Uuid> id) { chose(id); });
    case Sheet::connected:
      return new Connected(sync_, *shown, [this](std::optional<Sheet> s) { next(s); });
    case Sheet::sharing:
      if (auto remote = sync_.remoteFor(*shown))
        return new Sharing(sync_, *remote, doors_, [this] { showSheet(std::nullopt); });
      return nullptr;
    case Sheet::deleted:
    case Sheet::log:
    case Sheet::largest:
    case Sheet::recent:
      break;
  }
  return nullptr;
}

// Null for the sheets that sheetContent builds, which is how present tells the two sorts apart.
QDialog* SyncView::listSheet(Sheet sheet, const sheets::Workspace& workspace) {
  synclists::ListSheet* list = nullptr;
  switch (sheet) {
    case Sheet::deleted:
      list = new synclists::DeletedFiles(sync_, workspace, this);
      break;
    case Sheet::log:
      list = new synclists::ActivityLog(sync_, workspace, clock_, this);
      break;
    case Sheet::largest:
      list = new synclists::LargestFiles(sync_, workspace, this);
      break;
    case Sheet::recent:
      list = new synclists::RecentChanges(sync_, workspace, this);
      break;
    default:
      return nullptr;
  }
  // A window of its own takes no palette from the one it sits over; the settings' light one.
  list->setPalette(window()->palette());
  list->setWindowModality(Qt::WindowModal);
  // The dialog frees itself when closed, so each opening makes a new list.
  list->setAttribute(Qt::WA_DeleteOnClose);
  return list;
}

}  // namespace syncview
