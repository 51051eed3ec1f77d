#include "app/syncview/Sharing.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/prompts/Prompts.h"
#include "app/syncview/SyncForms.h"
#include "app/syncview/SyncTexts.h"
#include "app/telemetry/Telemetry.h"

namespace syncview {
namespace {

QWidget* personRow(const std::string& name, const std::string& under, QPushButton* action) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 4, 0, 4);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  texts->addWidget(textLabel(name, Role::body));
  if (!under.empty()) texts->addWidget(textLabel(under, Role::caption, 0.6));
  line->addLayout(texts, 1);
  if (action) line->addWidget(action);
  return row;
}

}  // namespace

Sharing::Sharing(syncing::SyncCenter& sync, service::SyncRemote remote, SyncDoors doors,
                 std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent),
      sync_(sync),
      remote_(std::move(remote)),
      doors_(std::move(doors)),
      dismiss_(std::move(dismiss)),
      column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(12);
  column_->addWidget(textLabel("Sharing “" + remote_.name + "”", Role::title));
  if (remote_.shared)
    column_->addWidget(textLabel(remote_.owner.value_or("Its owner") +
                                     " shared this workspace with you. Only the owner can invite people.",
                                 Role::caption, 0.6));
  if (remote_.end_to_end && !remote_.shared)
    column_->addWidget(textLabel("End-to-end encrypted. Share the password with them yourself.",
                                 Role::caption, 1, orange()));
  problemLine_ = new QWidget;
  auto* problemColumn = new QVBoxLayout(problemLine_);
  problemColumn->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(problemLine_);
  if (!remote_.shared) {
    auto* form = new QWidget;
    auto* line = new QHBoxLayout(form);
    line->setContentsMargins(0, 0, 0, 0);
    email_ = new QLineEdit;
    email_->setPlaceholderText("Email");
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    line->addWidget(email_, 1);
    inviteButton_ = pushButton("Invite", [this] { invite(); });
    line->addWidget(inviteButton_);
    email_->installEventFilter(this);
    connect(email_, &QLineEdit::textChanged, this, [this] { redraw(); });
    column_->addWidget(form);
  }
  auto* buttons = new QWidget;
  auto* footer = new QHBoxLayout(buttons);
  footer->setContentsMargins(0, 0, 0, 0);
  if (remote_.shared) footer->addWidget(pushButton("Leave Workspace…", [this] { askLeave(); }));
  footer->addStretch(1);
  auto* done = pushButton(
      "Done", [this] { dismiss_(); }, look::paper::ButtonStyle::pill);
  done->setDefault(true);
  footer->addWidget(done);
  column_->addStretch(1);
  column_->addWidget(buttons);
  redraw();
  load();
}

bool Sharing::eventFilter(QObject* watched, QEvent* event) {
  if (watched == email_ && event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      invite();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Sharing::run(const service::SyncHttp& request, std::function<void()> succeeded) {
  busy_ = true;
  redraw();
  sync_.people(request).then(&sync_,
                             [alive = QPointer<QObject>(this), this, succeeded = std::move(succeeded)](
                                 const syncing::SyncCenter::Answer<service::SyncPeople>& answer) {
                               if (!alive) return;
                               if (answer) {
                                 people_ = *answer;
                                 problem_.reset();
                                 if (succeeded) succeeded();
                               } else {
                                 problem_ = answer.error().message;
                               }
                               busy_ = false;
                               redraw();
                             });
}

void Sharing::load() { run(service::peopleRequest(remote_.id)); }

void Sharing::invite() {
  if (!email_) return;
  QString address = trimmedAddress(email_->text());
  if (address.isEmpty() || busy_) return;
  run(service::membersRequest(remote_.id, address.toStdString()), [this] {
    shell::Telemetry::send("workspace_shared");
    email_->clear();
  });
}

void Sharing::remove(const service::SyncMember& member) {
  run(service::removeMemberRequest(remote_.id, member.id));
}

void Sharing::takeBack(const std::string& address) { run(service::cancelInviteRequest(remote_.id, address)); }

void Sharing::askLeave() {
  shell::Alert confirm{"Leave “" + remote_.name + "”?",
                       "You stop syncing it, and " + remote_.owner.value_or("its owner") +
                           " would have to invite you again. The folder on this device stays as it is.",
                       {"Leave", "Cancel"},
                       true};
  if (!doors_.alert || doors_.alert(confirm) != 0) return;
  sync_.removeRemote(remote_).then(&sync_, [alive = QPointer<QObject>(this), this] {
    if (alive) dismiss_();
  });
}

void Sharing::redraw() {
  setEnabled(!busy_);
  if (inviteButton_) inviteButton_->setEnabled(!busy_ && !trimmedAddress(email_->text()).isEmpty());
  int at = changing_ ? column_->indexOf(changing_) : column_->count() - 2;
  if (changing_) {
    changing_->hide();
    changing_->deleteLater();
  }
  changing_ = new QWidget;
  auto* column = new QVBoxLayout(changing_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The problem line is drawn anew in its place above the invite form.
  while (auto* item = problemLine_->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (problem_)
    problemLine_->layout()->addWidget(
        symbolLine("exclamationmark.triangle", *problem_, Role::callout, red()));
  problemLine_->setVisible(problem_.has_value());
  const bool own = !remote_.shared;
  if (people_) {
    column->addWidget(personRow(people_->owner_email, "Owner", nullptr));
    for (const auto& member : people_->members)
      column->addWidget(personRow(member.email, {},
                                  own ? pushButton("Remove", [this, member] { remove(member); }) : nullptr));
    for (const auto& address : people_->invited)
      column->addWidget(
          personRow(address, "Invited",
                    own ? pushButton("Take Back", [this, address] { takeBack(address); }) : nullptr));
  } else if (!problem_) {
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    column->addWidget(spinner);
  }
  column_->insertWidget(at, changing_);
}

}  // namespace syncview
