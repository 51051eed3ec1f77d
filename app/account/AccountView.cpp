/*
 * Shows the account in one of three screens, signed out, code entry or signed in, and turns
 * presses into store operations. The screens are built once in the constructor; from then on
 * `refresh` sets what is visible, enabled and written from the store's state and the view's own.
 * Typed text lives in a few strings shared by several fields, and an edit or a store signal leads
 * back to `refresh`. Store follow-ups that may outlive the view hold a `QPointer` to it and stop
 * when it is null.
 */
#include "app/account/AccountView.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <chrono>

#include "app/account/Forms.h"
#include "app/account/Session.h"
#include "app/account/Symbols.h"
#include "app/dates/Dates.h"

namespace account {

namespace account_view {

namespace actions = core::account::action;
namespace outcomes = core::account::outcome;
using Kind = AccountStage::Kind;

QString viewText(const std::string& text) { return QString::fromStdString(text); }

// User-perceived characters.
qsizetype perceivedLength(const std::string& text) {
  const QString q = QString::fromStdString(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
  qsizetype count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

}  // namespace account_view

using namespace account_view;

// An empty `captcha` falls back to `desktopCaptcha`; tests or other callers can pass their own
// maker. The screens come first because `refresh` and `fillDevices` use their widgets without null
// checks.
AccountView::AccountView(AccountStore& store, CaptchaMaker captcha, QWidget* parent)
    : QWidget(parent), store_(store), makeCaptcha_(captcha ? std::move(captcha) : desktopCaptcha) {
  auto* layout = forms::column(this, 14);
  layout->addWidget(signedOut_ = signedOutScreen());
  layout->addWidget(code_ = codeScreen());
  layout->addWidget(signedIn_ = signedInScreen());
  layout->addWidget(problemRow_ = forms::line("exclamationmark.triangle", problem_, this));
  problem_->setObjectName("problem");
  forms::warn(problem_);
  layout->addWidget(noticeRow_ = forms::line("checkmark.circle", notice_, this));
  notice_->setObjectName("notice");
  auto* faint = new QGraphicsOpacityEffect(noticeRow_);
  faint->setOpacity(0.8);
  noticeRow_->setGraphicsEffect(faint);
  layout->addStretch(1);
  // One slot serves all six signals, because `refresh` redraws from the whole state and needn't
  // know what changed.
  for (auto signal :
       {&AccountStore::stageChanged, &AccountStore::accountChanged, &AccountStore::busyChanged,
        &AccountStore::problemChanged, &AccountStore::noticeChanged, &AccountStore::newEmailChanged})
    connect(&store_, signal, this, &AccountView::refresh);
  // Device rows are rebuilt on account changes alone, not in `refresh`, which also runs on each
  // keystroke.
  connect(&store_, &AccountStore::accountChanged, this, &AccountView::fillDevices);
  // The store may already hold an account when the view is made, in which case no signal would
  // come to fill the list.
  fillDevices();
  refresh();
}

// Ties a field to one of the view's strings in both directions: an edit writes the string, and
// `refresh` writes the string back to fields that differ. `bound` is kept by reference and by
// address, so it must live as long as the view. Several fields share a string: `password` serves
// the sign-in, current-password, email-change and delete fields.
QLineEdit* AccountView::field(const QString& name, std::string& bound, bool secret) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  if (secret) edit->setEchoMode(QLineEdit::Password);
  // `textEdited` fires for the user's typing but not for `setText`, so the writes in `refresh`
  // don't come back here.
  connect(edit, &QLineEdit::textEdited, this, [this, &bound](const QString& text) {
    bound = text.toStdString();
    refresh();
  });
  bound_.emplace_back(edit, &bound);
  return edit;
}

// One form serves signing in, signing up and asking for a reset. Its changing texts are left empty
// here and filled by `refresh` according to `mode`.
QWidget* AccountView::signedOutScreen() {
  auto* screen = new QWidget(this);
  auto* layout = forms::column(screen, 10);
  auto* picker = new QWidget(screen);
  auto* pick = forms::row(picker);
  pick->setSpacing(0);
  signInMode_ = forms::button("Sign in", picker);
  signUpMode_ = forms::button("Make an account", picker);
  for (auto [b, m] : {std::pair{signInMode_, Mode::signIn}, std::pair{signUpMode_, Mode::signUp}}) {
    b->setCheckable(true);
    pick->addWidget(b);
    // A click on a checkable button flips its check, so pressing the mode already chosen would
    // uncheck it; `refresh` sets both buttons right again.
    connect(b, &QPushButton::clicked, this, [this, m = m] {
      mode = m;
      refresh();
    });
  }
  pick->addStretch(1);
  // `refresh` finds this widget by its object name and casts its effect to
  // `QGraphicsOpacityEffect` to dim it, so both the name and the effect must stay.
  picker->setGraphicsEffect(new QGraphicsOpacityEffect(picker));
  picker->setObjectName("picker");
  layout->addWidget(picker);
  layout->addWidget(description_ = forms::plain({}, screen, 0.7));
  auto* emailField = field("email", email);
  emailField->setPlaceholderText("Email");
  layout->addWidget(emailField);
  password_ = field("password", password, true);
  layout->addWidget(password_);
  captchaHolder_ = new QWidget(screen);
  captchaHolder_->setFixedHeight(72);
  // The holder gets its layout now because `refresh` adds the captcha through
  // `captchaHolder_->layout()`.
  forms::column(captchaHolder_, 0);
  layout->addWidget(captchaHolder_);
  auto* actions = new QWidget(screen);
  auto* act = forms::row(actions);
  act->addWidget(main_ = forms::button({}, actions, "main"));
  main_->setDefault(true);
  act->addWidget(mainBusy_ = forms::spinner(actions));
  act->addStretch(1);
  act->addWidget(link_ = forms::linkButton({}, actions));
  link_->setObjectName("link");
  layout->addWidget(actions);
  connect(main_, &QPushButton::clicked, this, &AccountView::pressMain);
  // Going through `click` means Return obeys the button's enabled state: on an incomplete form it
  // does nothing.
  connect(emailField, &QLineEdit::returnPressed, main_, &QPushButton::click);
  connect(password_, &QLineEdit::returnPressed, main_, &QPushButton::click);
  connect(link_, &QPushButton::clicked, this, [this] {
    // Leaving the reset mode leads to signing in, even if the user came from making an account.
    mode = mode == Mode::forgot ? Mode::signIn : Mode::forgot;
    store_.setProblem(std::nullopt);
    refresh();
  });
  return screen;
}

// Serves both the confirmation of a new account and a password reset; `refresh` shows the password
// field for a reset and "Send another" for a confirmation.
QWidget* AccountView::codeScreen() {
  auto* screen = new QWidget(this);
  auto* layout = forms::column(screen, 10);
  auto* heading = new QLabel("Check your email", screen);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  layout->addWidget(codeText_ = forms::plain({}, screen, 0.7));
  codeField_ = field("code", code);
  codeField_->setPlaceholderText("Code");
  codeField_->setMaximumWidth(180);
  QFont mono("monospace");
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSizeF(codeField_->font().pointSizeF() * 1.4);
  codeField_->setFont(mono);
  layout->addWidget(codeField_);
  resetPassword_ = field("newPassword", newPassword, true);
  resetPassword_->setPlaceholderText("New password (at least 8 letters)");
  layout->addWidget(resetPassword_);
  auto* actions = new QWidget(screen);
  auto* act = forms::row(actions);
  act->addWidget(confirm_ = forms::button({}, actions, "confirm"));
  confirm_->setDefault(true);
  act->addWidget(confirmBusy_ = forms::spinner(actions));
  act->addStretch(1);
  act->addWidget(sendAnother_ = forms::linkButton("Send another", actions));
  auto* startOver = forms::linkButton("Start over", actions);
  act->addWidget(startOver);
  layout->addWidget(actions);
  connect(confirm_, &QPushButton::clicked, this, &AccountView::pressConfirm);
  // The confirm button is the screen's default: Return in either field presses it.
  for (auto* edit : {codeField_, resetPassword_})
    connect(edit, &QLineEdit::returnPressed, confirm_, &QPushButton::click);
  connect(sendAnother_, &QPushButton::clicked, this, [this] { store_.sendCodeAgain(); });
  connect(startOver, &QPushButton::clicked, this, [this] {
    // Where the user lands depends on the stored token, not on how the code screen was reached:
    // with a session the signed-in screen, otherwise the signed-out one.
    store_.setStage(store_.session() ? AccountStage::signedIn() : AccountStage::signedOut());
    store_.setProblem(std::nullopt);
    store_.setNotice(std::nullopt);
    code.clear();
    refresh();
  });
  return screen;
}

// Builds the frame with the device list empty; `fillDevices` puts the rows into `devices_`.
QWidget* AccountView::signedInScreen() {
  auto* screen = new QWidget(this);
  auto* layout = forms::column(screen, 12);
  auto* header = new QWidget(screen);
  auto* head = forms::row(header);
  head->setSpacing(12);
  auto* person = new QLabel(header);
  showSymbol(person, "person.crop.circle.fill", 34);
  {
    QPalette faint = person->palette();
    faint.setColor(QPalette::WindowText, faint.color(QPalette::Mid));
    person->setPalette(faint);
  }
  head->addWidget(person);
  auto* who = new QWidget(header);
  auto* whoLayout = forms::column(who, 2);
  whoLayout->addWidget(accountEmail_ = forms::plain({}, who));
  accountEmail_->setObjectName("accountEmail");
  QFont bold = accountEmail_->font();
  bold.setBold(true);
  accountEmail_->setFont(bold);
  whoLayout->addWidget(forms::plain("Signed in on this computer", who, 0.7));
  head->addWidget(who, 1);
  auto* signOut = forms::button("Sign Out", header, "signOut");
  head->addWidget(signOut);
  connect(signOut, &QPushButton::clicked, this, [this] {
    // The local sign-out waits for the request to end, because the request needs the token that
    // `signOutLocally` deletes. It ignores the outcome, so the session on this computer ends even
    // when the service can't be reached.
    store_.run(actions::SignOut{}, {}, [this](const AccountStore::Outcome&) { store_.signOutLocally(); });
  });
  layout->addWidget(header);
  devicesHeading_ = new QLabel("Signed in on", screen);
  devicesHeading_->setFont(bold);
  devicesHeading_->setContentsMargins(0, 4, 0, 0);
  layout->addWidget(devicesHeading_);
  auto* devices = new QWidget(screen);
  devices_ = forms::column(devices, 12);
  layout->addWidget(devices);
  layout->addWidget(forms::divider(screen));
  layout->addWidget(forms());
  return screen;
}

// Builds every form up front; which ones show is up to `refresh`, going by `changing`, `deleting`
// and the store's pending email. The object names given to the submit buttons are how `refresh`
// finds them, so the two must match.
QWidget* AccountView::forms() {
  auto* box = new QWidget(this);
  auto* layout = forms::column(box, 8);
  // Takes the member pointer by reference and fills it in, so a form's widget is set before its
  // contents are made.
  auto formBox = [&](QWidget*& form) {
    form = new QWidget(box);
    layout->addWidget(form);
    return forms::column(form, 8);
  };
  // `cancel` merely resets the state that opened the form; the `refresh` after it does the hiding.
  // The main button is created under its form and moves to the row's holder when it joins the
  // layout.
  auto buttonsRow = [this](QVBoxLayout* into, QPushButton* main, std::function<void()> cancel) {
    auto* holder = new QWidget;
    auto* r = forms::row(holder);
    r->addWidget(main);
    auto* c = forms::button("Cancel", holder);
    r->addWidget(c);
    r->addStretch(1);
    connect(c, &QPushButton::clicked, this, [this, cancel = std::move(cancel)] {
      cancel();
      refresh();
    });
    into->addWidget(holder);
  };

  auto* pw = formBox(changePasswordForm_);
  auto* current = field("currentPassword", password, true);
  current->setPlaceholderText("Current password");
  pw->addWidget(current);
  auto* fresh = field("changedPassword", newPassword, true);
  fresh->setPlaceholderText("New password (at least 8 letters)");
  pw->addWidget(fresh);
  auto* changeButton = forms::button("Change Password", changePasswordForm_, "submitPassword");
  connect(changeButton, &QPushButton::clicked, this, &AccountView::submitPasswordChange);
  buttonsRow(pw, changeButton, [this] { changing = Change::none; });

  auto* em = formBox(changeEmailForm_);
  auto* newEmail = field("newEmail", email);
  newEmail->setPlaceholderText("New email");
  em->addWidget(newEmail);
  auto* emailPassword = field("emailPassword", password, true);
  emailPassword->setPlaceholderText("Password");
  em->addWidget(emailPassword);
  auto* sendCode = forms::button("Send a Code", changeEmailForm_, "submitEmail");
  connect(sendCode, &QPushButton::clicked, this, &AccountView::submitEmailChange);
  buttonsRow(em, sendCode, [this] { changing = Change::none; });

  auto* ce = formBox(confirmEmailForm_);
  ce->addWidget(confirmEmailText_ = forms::plain({}, confirmEmailForm_, 0.7));
  auto* codeRow = new QWidget(confirmEmailForm_);
  auto* cr = forms::row(codeRow);
  auto* emailCode = field("emailCode", code);
  emailCode->setPlaceholderText("Code");
  emailCode->setMaximumWidth(140);
  cr->addWidget(emailCode);
  auto* confirmCode = forms::button("Confirm", codeRow, "submitEmailCode");
  connect(confirmCode, &QPushButton::clicked, this, &AccountView::submitEmailCode);
  cr->addWidget(confirmCode);
  auto* cancelCode = forms::button("Cancel", codeRow, "cancelEmailCode");
  // No `refresh` is needed here: dropping the pending address emits `newEmailChanged`, which leads
  // to one.
  connect(cancelCode, &QPushButton::clicked, this, [this] { store_.cancelEmailChange(); });
  cr->addWidget(cancelCode);
  cr->addStretch(1);
  ce->addWidget(codeRow);

  actionRow_ = new QWidget(box);
  auto* ar = forms::row(actionRow_);
  auto* openPassword = forms::button("Change Password…", actionRow_);
  auto* openEmail = forms::button("Change Email…", actionRow_);
  deleteAccount_ = forms::button("Delete Account…", actionRow_);
  forms::warn(deleteAccount_);
  ar->addWidget(openPassword);
  ar->addWidget(openEmail);
  ar->addStretch(1);
  ar->addWidget(deleteAccount_);
  layout->addWidget(actionRow_);
  // The strings are emptied before the form opens because they are shared: otherwise the password
  // typed at sign-in would already stand in the "Current password" field.
  connect(openPassword, &QPushButton::clicked, this, [this] {
    changing = Change::password;
    password.clear();
    newPassword.clear();
    refresh();
  });
  connect(openEmail, &QPushButton::clicked, this, [this] {
    changing = Change::email;
    password.clear();
    email.clear();
    refresh();
  });
  connect(deleteAccount_, &QPushButton::clicked, this, [this] {
    // A flag of its own rather than a value of `changing`, so the delete form opens and closes
    // independently of the other forms.
    deleting = true;
    password.clear();
    refresh();
  });

  auto* del = formBox(deleteForm_);
  deleteForm_->setObjectName("deleteForm");
  deleteForm_->setAttribute(Qt::WA_StyledBackground);
  // The selector goes by the object name set above and keeps the tint and rounding to this box,
  // off the widgets inside it.
  deleteForm_->setStyleSheet("#deleteForm { background: rgba(255, 0, 0, 20); border-radius: 8px; }");
  del->setContentsMargins(10, 10, 10, 10);
  del->addWidget(
      forms::plain("Delete your account? Everything on Vovadavare's server is deleted for good, including "
                   "published pages. Sheets on this computer aren't affected.",
                   deleteForm_));
  auto* deletePassword = field("deletePassword", password, true);
  deletePassword->setPlaceholderText("Password");
  del->addWidget(deletePassword);
  auto* confirmDelete = forms::button("Delete Account", deleteForm_, "submitDelete");
  forms::warn(confirmDelete);
  connect(confirmDelete, &QPushButton::clicked, this, &AccountView::submitDelete);
  buttonsRow(del, confirmDelete, [this] { deleting = false; });
  return box;
}

// The platform is the service's text for a device; `thisDevice` reports "linux", which gives "pc".
// An unfamiliar platform gets the general computer symbol.
std::string_view AccountView::deviceSymbol(std::string_view platform) {
  if (platform == "mac") return "laptopcomputer";
  if (platform == "ipad") return "ipad";
  if (platform == "iphone") return "iphone";
  if (platform == "windows" || platform == "linux") return "pc";
  if (platform == "web") return "globe";
  return "desktopcomputer";
}

void AccountView::fillDevices() {
  // `takeAt` hands over the layout item but leaves its widget alone, so both are deleted. It
  // returns null when the layout is empty, which ends the loop.
  while (auto* item = devices_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto& account = store_.account();
  // With no account the list stays empty, as after a sign-out.
  if (!account) return;
  const auto now = std::chrono::system_clock::now();
  for (const auto& device : account->devices) {
    auto* r = new QWidget;
    r->setObjectName(viewText("device " + device.id));
    auto* layout = forms::row(r);
    auto* mark = new QLabel(r);
    mark->setObjectName(viewText(std::string(deviceSymbol(device.platform))));
    showSymbol(mark, deviceSymbol(device.platform), 18);
    mark->setFixedWidth(22);
    layout->addWidget(mark);
    auto* names = new QWidget(r);
    auto* n = forms::column(names, 1);
    n->addWidget(forms::plain(device.name.empty() ? "A device" : viewText(device.name), names));
    // `seen` counts milliseconds from the clock's epoch: 90000 becomes 90 seconds, which is then
    // cast to the clock's own tick length.
    const auto seen =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(device.seen / 1000)));
    n->addWidget(forms::plain(
        device.current ? "This device" : viewText("Last used " + look::relativeDate(seen, now)), names, 0.6));
    layout->addWidget(names, 1);
    // The current device gets no button in its row; the header's "Sign Out" serves it.
    if (!device.current) {
      auto* out = forms::button("Sign Out", r, viewText("signOut " + device.id));
      connect(out, &QPushButton::clicked, this,
              [this, id = device.id] { store_.run(actions::SignOutDevice{id}); });
      layout->addWidget(out);
    }
    devices_->addWidget(r);
    // The row was created without a parent, so in a view already on screen it starts hidden; this
    // shows it at once.
    r->show();
  }
}

// `after` runs on success and failure alike, including when a check refuses the input before
// anything is sent. It drops the captcha token so that the next attempt doesn't reuse it, and
// empties the code so that the code screen starts blank.
void AccountView::pressMain() {
  auto after = [self = QPointer<AccountView>(this)] {
    if (!self) return;
    self->turnstile.reset();
    self->code.clear();
    self->refresh();
  };
  switch (mode) {
    case Mode::signIn:
      return store_.signIn(email, password, after);
    case Mode::signUp:
      return store_.signUp(email, password, turnstile.value_or(""), after);
    case Mode::forgot:
      // The reset goes straight to `run`, without a store method that checks the email, so the
      // check is made here and `after` is called by hand as the store would.
      if (auto problem = service::accountEmailProblem(email)) {
        store_.setProblem(*problem);
        return after();
      }
      store_.run(actions::Reset{email, turnstile.value_or("")}, store_.afterReset(),
                 [after](const AccountStore::Outcome&) { after(); });
  }
}

void AccountView::pressConfirm() {
  auto after = [self = QPointer<AccountView>(this)] {
    if (!self) return;
    // The outcome has been applied by now, so the stage tells whether the code worked. The typed
    // secrets are wiped then; after a failure they stay for correction.
    if (self->store_.stage().kind == Kind::signedIn) {
      self->code.clear();
      self->newPassword.clear();
      self->password.clear();
    }
    self->refresh();
  };
  if (store_.stage().kind == Kind::resetting) return store_.confirmReset(code, newPassword, after);
  store_.confirm(code, after);
}

// The form closes only when the password was changed. Otherwise it stays open with its text, and
// the store's signals bring up the problem.
void AccountView::submitPasswordChange() {
  store_.changePassword(password, newPassword, [self = QPointer<AccountView>(this)](bool changed) {
    if (!self || !changed) return;
    self->changing = Change::none;
    self->refresh();
  });
}

void AccountView::submitEmailChange() {
  if (auto problem = service::accountEmailProblem(email)) return store_.setProblem(*problem);
  store_.run(actions::ChangeEmail{password, email}, store_.afterEmailChange(),
             [self = QPointer<AccountView>(this)](const AccountStore::Outcome& outcome) {
               if (!self || !std::holds_alternative<outcomes::Sent>(outcome)) return;
               self->changing = Change::none;
               self->code.clear();
               self->refresh();
             });
}

void AccountView::submitEmailCode() {
  auto digits = service::accountCodeIn(code);
  if (!digits) return store_.setProblem(AccountStore::kCodeProblem);
  // The store's follow-up does the rest: it drops the pending address, which hides this form, and
  // posts the notice.
  store_.run(actions::ConfirmEmail{*digits}, store_.afterEmailConfirm());
}

void AccountView::submitDelete() {
  // Anything but Done leaves the form open and the session in place. After Done the session is
  // ended locally, with no further request, and `deleting` is reset so that a later sign-in
  // doesn't open onto the delete form.
  store_.run(actions::Delete{password}, {},
             [self = QPointer<AccountView>(this)](const AccountStore::Outcome& outcome) {
               if (!self || !std::holds_alternative<outcomes::Done>(outcome)) return;
               self->store_.signOutLocally();
               self->deleting = false;
               self->password.clear();
               self->refresh();
             });
}

// Reads the account afresh each time the view is shown, once the stored session is loaded and if
// it holds a token. As with any run, this clears the problem and notice lines.
void AccountView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  store_.sessionStore().whenLoaded([self = QPointer<AccountView>(this)] {
    if (self && self->store_.session()) self->store_.run(actions::ReadAccount{});
  });
}

// Derives the widgets' state from scratch, so it can be called at any time and in any number once
// the constructor has built the screens. Handlers that change the view's own fields must call it
// themselves, since those fields emit no signal.
void AccountView::refresh() {
  const AccountStage& stage = store_.stage();
  const bool busy = store_.busy();
  for (auto [edit, bound] : bound_)
    if (edit->text().toStdString() != *bound) edit->setText(viewText(*bound));

  forms::setShown(signedOut_, stage.kind == Kind::signedOut);
  forms::setShown(code_, stage.kind == Kind::confirming || stage.kind == Kind::resetting);
  forms::setShown(signedIn_, stage.kind == Kind::signedIn);

  // Signed out.
  signInMode_->setChecked(mode == Mode::signIn);
  signUpMode_->setChecked(mode == Mode::signUp);
  static_cast<QGraphicsOpacityEffect*>(findChild<QWidget*>("picker")->graphicsEffect())
      ->setOpacity(mode == Mode::forgot ? 0.5 : 1);
  description_->setText(mode == Mode::signIn ? "Sign in with your account's email and password."
                        : mode == Mode::signUp
                            ? "We'll send a code to confirm your email."
                            : "We'll send a code to reset it. Every device will be signed out.");
  forms::setShown(password_, mode != Mode::forgot);
  password_->setPlaceholderText(mode == Mode::signUp ? "Password (at least 8 letters)" : "Password");
  // Signing in needs no captcha; making an account and asking for a reset do.
  const bool wantsCaptcha = stage.kind == Kind::signedOut && mode != Mode::signIn;
  forms::setShown(captchaHolder_, wantsCaptcha);
  if (wantsCaptcha && !captcha_ && makeCaptcha_) {
    // A new captcha each time it comes on screen: the page loads afresh.
    captcha_ = makeCaptcha_(captchaHolder_, store_.host(),
                            [self = QPointer<AccountView>(this)](const std::string& token) {
                              if (!self) return;
                              self->turnstile = token;
                              self->refresh();
                            });
    // The maker may return null, in which case nothing is added and the next refresh tries again.
    if (captcha_) captchaHolder_->layout()->addWidget(captcha_);
  } else if (!wantsCaptcha && captcha_) {
    delete captcha_;
  }
  main_->setText(mode == Mode::signIn ? "Sign In" : mode == Mode::signUp ? "Make Account" : "Send a Code");
  // For making an account, email and password are not enough: the button waits for the captcha's
  // token. A reset needs the email and the token, signing in the email and the password.
  main_->setEnabled(!email.empty() && (mode == Mode::forgot || !password.empty()) &&
                    (mode == Mode::signIn || turnstile));
  link_->setText(mode == Mode::forgot ? "Back to signing in" : "Forgot your password?");
  forms::setShown(mainBusy_, busy);

  // The code screen.
  const bool resetting = stage.kind == Kind::resetting;
  codeText_->setText(
      viewText("Enter the 6-digit code sent to " + stage.email + ". It expires in 15 minutes."));
  forms::setShown(resetPassword_, resetting);
  confirm_->setText(resetting ? "Change Password" : "Confirm");
  // Merely a rough gate on length, so "123 456" with its 7 characters also passes; the store
  // extracts and checks the digits on the press.
  confirm_->setEnabled(perceivedLength(code) >= 6 && (!resetting || !newPassword.empty()));
  forms::setShown(confirmBusy_, busy);
  forms::setShown(sendAnother_, !resetting);

  // Signed in.
  const auto& account = store_.account();
  // The token alone brings up this screen, so the general text stands in until the account has
  // been read.
  accountEmail_->setText(account ? viewText(account->email) : "Signed in");
  forms::setShown(devicesHeading_, account && !account->devices.empty());
  forms::setShown(changePasswordForm_, changing == Change::password);
  forms::setShown(changeEmailForm_, changing == Change::email);
  const auto& pending = store_.newEmail();
  // A pending address shows its code form only while no other form is open. The action row below
  // has the opposite condition on `pending`, so the two never appear together.
  forms::setShown(confirmEmailForm_, changing == Change::none && pending.has_value());
  if (pending) confirmEmailText_->setText(viewText("Enter the code sent to " + *pending + " to confirm it."));
  forms::setShown(actionRow_, changing == Change::none && !pending);
  forms::setShown(deleteForm_, deleting);
  // These buttons share strings across forms, so they may be enabled while hidden; that does no
  // more than prepare them for when their form opens.
  findChild<QPushButton*>("submitPassword")->setEnabled(!password.empty() && !newPassword.empty());
  findChild<QPushButton*>("submitEmail")->setEnabled(!email.empty() && !password.empty());
  findChild<QPushButton*>("submitEmailCode")->setEnabled(perceivedLength(code) >= 6);
  findChild<QPushButton*>("submitDelete")->setEnabled(!password.empty());

  const auto& problem = store_.problem();
  forms::setShown(problemRow_, problem.has_value());
  problem_->setText(problem ? viewText(*problem) : QString());
  const auto& notice = store_.notice();
  forms::setShown(noticeRow_, notice.has_value());
  notice_->setText(notice ? viewText(*notice) : QString());
  // Disables the whole view during a run, so a second press can't start another from here. Qt
  // keeps the children's own enabled flags, so the settings made above take effect again when the
  // run ends.
  setEnabled(!busy);
}

}  // namespace account
