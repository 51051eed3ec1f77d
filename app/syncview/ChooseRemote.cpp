/*
 * Ties a workspace to a remote one: the user connects to one from the list, creates one, or adds
 * one as a new workspace. Connecting runs from pick() through unlock(), if a password is needed,
 * to choose(), which asks before a merge, and connectTo(); the result goes to done_. The form is
 * built once and keeps what was typed, while redraw() rebuilds the list from the sync centre on
 * each change. While busy_ is set the whole widget is disabled. Answers may outlive the widget, so
 * each tests a QPointer first.
 */
#include "app/syncview/ChooseRemote.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/prompts/Prompts.h"
#include "app/symbols/Symbols.h"
#include "app/syncview/SyncForms.h"
#include "app/syncview/SyncTexts.h"

namespace syncview {
namespace {

constexpr const char* kStandardCaption =
    "Encrypted in transit and at rest. New devices only need your account.";
constexpr const char* kEndToEndCaption =
    "Only you have the password, so Vovadavare can't read it. Enter it on each device.";

// Made without a parent; the layout it is put into gives it one.
QLineEdit* field(const char* placeholder, bool secret) {
  auto* edit = new QLineEdit;
  edit->setPlaceholderText(placeholder);
  edit->setMaximumWidth(220);
  if (secret) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

}  // namespace

ChooseRemote::ChooseRemote(syncing::SyncCenter& sync, sheets::Workspace workspace, SyncDoors doors,
                           std::function<void(std::optional<core::Uuid>)> done, QWidget* parent)
    : QWidget(parent),
      sync_(sync),
      workspace_(std::move(workspace)),
      doors_(std::move(doors)),
      done_(std::move(done)),
      column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(12);
  title_ = textLabel("Choose a remote workspace", Role::title);
  column_->addWidget(title_);
  // Built before the signals below are connected, because form() creates the fields they belong
  // to.
  form_ = form();
  column_->addWidget(form_);
  column_->addStretch(1);
  auto* footer = new QHBoxLayout;
  spinner_ = new QProgressBar;
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedWidth(60);
  footer->addWidget(spinner_);
  footer->addStretch(1);
  auto* cancel = pushButton("Cancel", [this] { done_(std::nullopt); });
  cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  footer->addWidget(cancel);
  create_ = pushButton(
      "Create", [this] { create(); }, look::paper::ButtonStyle::pill);
  create_->setDefault(true);
  footer->addWidget(create_);
  column_->addLayout(footer);
  // Connected after the spinner and the buttons exist, since redraw() touches all of them. It also
  // decides anew whether "Create" is enabled.
  for (auto* edit : {name_, password_, again_})
    connect(edit, &QLineEdit::textChanged, this, [this] { redraw(); });
  connect(encryption_, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
  connect(&sync_, &syncing::SyncCenter::changed, this, [this] { redraw(); });
  redraw();
  load();
}

void ChooseRemote::load() {
  auto token = sync_.hooks.session();
  // Without a session there is nothing to list, so only the suggested name is filled in.
  if (!token) {
    name_->setText(QString::fromStdString(workspace_.name));
    return redraw();
  }
  // The listing is read here rather than through the centre's refresh, which drops its failures:
  // a listing that failed must not pass for an empty one.
  sync_.fetchListing(*token).then(&sync_,
                                  [alive = QPointer<QObject>(this),
                                   this](const syncing::SyncCenter::Answer<service::SyncListing>& listed) {
                                    if (!alive) return;
                                    if (listed) {
                                      listProblem_.reset();
                                      // list() draws from the centre's own state, so the listing
                                      // is handed over before the redraw below.
                                      sync_.takeListing(*listed);
                                    } else {
                                      // Kept apart from the centre's own problem; redraw() shows
                                      // this one first and list() uses it to hold back the line
                                      // for an empty list.
                                      listProblem_ = listed.error().message;
                                    }
                                    name_->setText(QString::fromStdString(workspace_.name));
                                    redraw();
                                  });
}

// Builds the part for a new remote workspace. The widgets that depend on a choice or on the
// workspace are kept in members, and redraw() shows or hides them.
QWidget* ChooseRemote::form() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  name_ = field("My Zazez", false);
  column->addWidget(settingRow("Name", "Used on every device.", name_));
  encryption_ = new QComboBox;
  // The order matters: redraw() and create() take index 1 for end-to-end.
  encryption_->addItems({"Standard", "End-to-end"});
  auto* encryptionRow = settingRow("Encryption", kStandardCaption, encryption_);
  // The caption is the row's second label.
  encryptionCaption_ = encryptionRow->findChildren<QLabel*>().value(1);
  column->addWidget(encryptionRow);
  column->addWidget(textLabel("This can't be changed later.", Role::caption, 1, orange()));
  // Holds the password fields and their warning in one widget, so that redraw() can hide them
  // together for standard encryption.
  passwordPart_ = new QWidget;
  auto* passwords = new QVBoxLayout(passwordPart_);
  passwords->setContentsMargins(0, 0, 0, 0);
  passwords->setSpacing(14);
  auto* fields = new QWidget;
  auto* pair = new QVBoxLayout(fields);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(6);
  password_ = field("Password", true);
  again_ = field("Again", true);
  pair->addWidget(password_, 0, Qt::AlignRight);
  pair->addWidget(again_, 0, Qt::AlignRight);
  passwords->addWidget(settingRow("Password", "At least 8 characters. Can't be changed later.", fields));
  passwords->addWidget(textLabel(
      "If you forget it, the synced copy can't be recovered. Sheets in your folders aren't affected.",
      Role::caption, 1, orange()));
  column->addWidget(passwordPart_);
  sheetsNote_ =
      textLabel("“" + workspace_.name + "”'s sheets are sent once you start syncing.", Role::caption, 0.6);
  column->addWidget(sheetsNote_);
  auto* back = pushButton(
      "Back to the list", [this] { setCreating(false); }, look::paper::ButtonStyle::quietBright);
  back->setFlat(true);
  column->addWidget(back, 0, Qt::AlignLeft);
  return box;
}

QWidget* ChooseRemote::list() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Said only when a listing is there and reading it didn't fail, so a list still on its way isn't
  // called empty.
  if (sync_.remote.empty() && sync_.listing && !listProblem_)
    column->addWidget(textLabel("You have no remote workspaces yet.", Role::callout, 0.7));
  auto* scroller = new QScrollArea;
  scroller->setMaximumHeight(260);
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* rows = new QWidget;
  auto* stack = new QVBoxLayout(rows);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  // The rows are made from the centre's list as it is now; its changed signal leads to a redraw
  // and so to new rows.
  for (const auto& remote : sync_.remote) {
    stack->addWidget(remoteRow(remote));
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    stack->addWidget(rule);
  }
  stack->addStretch(1);
  scroller->setWidget(rows);
  // The list takes the height of its rows up to the maximum of 260: rows of 150 in all give 150,
  // rows of 400 give 260 and scroll. It has to be read after the rows are added.
  scroller->setMinimumHeight(std::min(260, rows->sizeHint().height()));
  column->addWidget(scroller);
  column->addWidget(pushButton("Create New Remote Workspace…", [this] { setCreating(true); }), 0,
                    Qt::AlignLeft);
  return box;
}

QWidget* ChooseRemote::remoteRow(const service::SyncRemote& remote) {
  // Another local workspace already tied to this remote. If it is the very workspace being set up
  // it doesn't count, so its row stays open to "Connect".
  auto twin = sync_.workspaceFor(remote);
  if (twin && twin->id == workspace_.id) twin.reset();
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(remote.name, Role::body));
  texts->addWidget(
      textLabel(remoteCaption(remote, twin ? std::optional(twin->name) : std::nullopt), Role::caption, 0.6));
  line->addLayout(texts, 1);
  auto* more = new QToolButton;
  QIcon dots = look::symbolIcon("ellipsis.circle");
  // Falls back to a typed ellipsis, as the button would otherwise be blank without the symbol.
  if (dots.isNull())
    more->setText("…");
  else
    more->setIcon(dots);
  more->setPopupMode(QToolButton::InstantPopup);
  // No grey box around the symbol, as around none of the sheet's buttons.
  more->setAutoRaise(true);
  more->setStyleSheet("QToolButton::menu-indicator { image: none; }");
  auto* menu = new QMenu(more);
  // Each action keeps its own copy of the remote, so it doesn't depend on the centre's list
  // staying unchanged until the click.
  menu->addAction("Add as a New Workspace…", this, [this, remote] { addAsNewWorkspace(remote); });
  menu->addSeparator();
  menu->addAction(remote.shared ? "Leave Shared Workspace…" : "Delete Remote Workspace…", this,
                  [this, remote] { askRemove(remote); });
  more->setMenu(menu);
  auto* connectButton = pushButton("Connect", [this, remote] { pick(remote); });
  // A remote tied to another local workspace can be neither connected nor removed here: the menu
  // and "Connect" are both disabled, and the caption names that workspace.
  more->setEnabled(!twin);
  connectButton->setEnabled(!twin);
  line->addWidget(more);
  line->addWidget(connectButton);
  return row;
}

// Brings everything in line with creating_, busy_, the fields and the sync centre, so callers
// change the state first and then call this. It can run at any time after the constructor has made
// the widgets.
void ChooseRemote::redraw() {
  const bool endToEnd = encryption_->currentIndex() == 1;
  title_->setText(creating_ ? "Create a remote workspace" : "Choose a remote workspace");
  form_->setVisible(creating_);
  encryptionCaption_->setText(endToEnd ? kEndToEndCaption : kStandardCaption);
  passwordPart_->setVisible(endToEnd);
  sheetsNote_->setVisible(sync_.hasSheets(workspace_.id));
  create_->setVisible(creating_);
  // The same test as in create(), so the button is enabled just when a click would go ahead.
  create_->setEnabled(canCreate(name_->text(), busy_, endToEnd, password_->text(), again_->text()));
  spinner_->setVisible(busy_);
  // Covers "Cancel" and its Escape shortcut too, so the sheet can't be left from here while a
  // request runs.
  setEnabled(!busy_);
  // The place right below the form: the title is at 0 and the form at 1, which gives 2, ahead of
  // the stretch that pushes the footer down.
  int at = column_->indexOf(form_) + 1;
  if (listed_) {
    // A click on a button inside the old list can lead here, so that list is deleted later and not
    // while its button is still handling the click. Hiding it at once keeps both lists from
    // showing together.
    listed_->hide();
    listed_->deleteLater();
  }
  listed_ = new QWidget;
  auto* column = new QVBoxLayout(listed_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  if (!creating_) column->addWidget(list());
  // Shown under the form as well as under the list, since it lies outside the test for creating_.
  if (auto problem = listProblem_ ? listProblem_ : sync_.problem)
    column->addWidget(symbolLine("exclamationmark.triangle", *problem, Role::callout, red()));
  column_->insertWidget(at, listed_);
}

// Opening the form drops problems left from the list, so they don't seem to belong to the new
// workspace; going back keeps whatever problem there is.
void ChooseRemote::setCreating(bool creating) {
  creating_ = creating;
  if (creating) listProblem_.reset();
  if (creating && sync_.problem) {
    sync_.problem.reset();
    // The centre's problem is shared state, so others that show it are told that it has gone. It
    // also leads to a redraw here by way of the connection in the constructor.
    Q_EMIT sync_.changed();
  }
  redraw();
}

void ChooseRemote::setBusy(bool busy) {
  busy_ = busy;
  redraw();
}

// Goes straight on to choose() for a remote without end-to-end encryption or one whose password is
// already kept; otherwise the password is asked for first.
void ChooseRemote::pick(const service::SyncRemote& remote) {
  if (!remote.end_to_end) return choose(remote);
  sync_.syncPassword(remote.id).then(
      &sync_, [alive = QPointer<QObject>(this), this, remote](const std::optional<std::string>& kept) {
        if (!alive) return;
        if (kept)
          choose(remote);
        else
          unlock(remote, false);
      });
}

// Calls itself with `wrong` set after a failed check, so the prompt returns with another message
// until the password fits or the user cancels.
void ChooseRemote::unlock(const service::SyncRemote& remote, bool wrong) {
  shell::PasswordPrompt prompt;
  prompt.title = "“" + remote.name + "”'s password";
  prompt.message = wrong ? "Wrong password. Try again."
                         : "End-to-end encrypted. The password is stored only on this device.";
  // Without a password door this counts as cancelled, and the sheet stays as it was.
  auto typed = doors_.password ? doors_.password(prompt) : std::nullopt;
  if (!typed) return;
  setBusy(true);
  auto check = sync_.checkPassword(*typed, remote);
  std::fill(typed->begin(), typed->end(), '\0');
  check.then(&sync_, [alive = QPointer<QObject>(this), this, remote](bool ok) {
    if (!alive) return;
    // Ended before the next step, which may ask the user something and sets the busy state itself
    // when it sends a request.
    setBusy(false);
    if (ok)
      choose(remote);
    else
      unlock(remote, true);
  });
}

// The last question before connecting. A workspace without sheets has nothing to merge and goes on
// at once.
void ChooseRemote::choose(const service::SyncRemote& remote) {
  if (sync_.hasSheets(workspace_.id)) {
    shell::Alert merge{
        "Merge “" + workspace_.name + "” with “" + remote.name + "”?",
        "“" + workspace_.name + "” already has sheets. Connected to “" + remote.name +
            "”, they're merged with its sheets: a sheet changed on both is merged thing by thing, "
            "and nothing is deleted.",
        {"Continue", "Cancel"}};
    // 0 is the index of "Continue". Any other answer stops here, as does having no alert door, so
    // sheets are never merged unasked.
    if (!doors_.alert || doors_.alert(merge) != 0) return;
  }
  connectTo(remote);
}

void ChooseRemote::connectTo(const service::SyncRemote& remote) {
  setBusy(true);
  sync_.chooseRemote(workspace_, remote)
      .then(&sync_, [alive = QPointer<QObject>(this), this](std::optional<core::Uuid> id) {
        if (!alive) return;
        setBusy(false);
        // Comes last, so nothing here touches the widget after its presenter has been told.
        // Without an id the sheet stays open, and the redraw just before shows the centre's
        // problem if there is one.
        if (id) done_(id);
      });
}

void ChooseRemote::addAsNewWorkspace(const service::SyncRemote& remote) {
  auto folder = doors_.chooseFolder ? doors_.chooseFolder("Choose an empty folder for “" + remote.name +
                                                          "”. Its sheets come from your other devices.")
                                    : std::nullopt;
  // No folder means the user cancelled or there is no door to ask through; nothing has been
  // changed by then.
  if (!folder) return;
  setBusy(true);
  sync_.addAsNewWorkspace(remote, *folder).then(&sync_, [alive = QPointer<QObject>(this), this] {
    if (!alive) return;
    setBusy(false);
    // The answer carries no value, so the centre's problem tells failure from success. done_ gets
    // no id because the workspace this sheet was opened for hasn't been connected.
    if (!sync_.problem) done_(std::nullopt);
  });
}

// Words the question by what is at stake: a shared workspace is only left, one's own is deleted
// for everybody.
void ChooseRemote::askRemove(const service::SyncRemote& remote) {
  shell::Alert confirm;
  if (remote.shared) {
    confirm = {
        "Leave “" + remote.name + "”?",
        "You'll stop syncing it, and its owner will need to invite you again. Folders on your devices aren't "
        "changed.",
        {"Leave", "Cancel"},
        true};
  } else {
    confirm = {
        "Delete the remote workspace “" + remote.name + "”?",
        "Deletes it and its history from the server, for everyone it's shared with. Folders on your devices "
        "aren't changed.",
        {"Delete Remote Workspace", "Cancel"},
        true};
  }
  // Removes only on 0, the first button, and not at all without an alert door. No answer is
  // awaited; the list is redrawn when the centre signals a change.
  if (doors_.alert && doors_.alert(confirm) == 0) sync_.removeRemote(remote);
}

void ChooseRemote::create() {
  const bool endToEnd = encryption_->currentIndex() == 1;
  // Tested again on the fields as they are now, so the rule holds whatever calls this, not just
  // for the button.
  if (!canCreate(name_->text(), busy_, endToEnd, password_->text(), again_->text())) return;
  std::optional<std::string> password;
  // Text left in the hidden password fields after switching back to "Standard" isn't sent.
  if (endToEnd) password = password_->text().toStdString();
  setBusy(true);
  sync_.createRemote(workspace_, name_->text().toStdString(), password)
      .then(&sync_, [alive = QPointer<QObject>(this), this](std::optional<core::Uuid> id) {
        if (!alive) return;
        setBusy(false);
        // Without an id the form stays open with its fields as typed, ready for another attempt.
        if (id) done_(id);
      });
}

}  // namespace syncview
