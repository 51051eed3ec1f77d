// The account section of the settings: signing in, making an account with a captcha, resetting a
// forgotten password with an emailed code, and once signed in the account's email and devices,
// signing this or another device out, and the inline forms that change the password or the email
// or delete the account. It keeps what is typed; every action is the store's. Texts from the
// service show as plain text.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/account/AccountStore.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace account {

class AccountView : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { signIn, signUp, forgot };
  enum class Change { none, password, email };
  // Makes the captcha of the service at `host` inside `parent`; it hands every token it receives
  // to `passed`.
  using CaptchaMaker = std::function<QWidget*(QWidget* parent, const QUrl& host,
                                              std::function<void(const std::string&)> passed)>;
  // The desktop's captcha, for views made without one; the program sets it at start.
  static inline CaptchaMaker desktopCaptcha;

  explicit AccountView(AccountStore& store, CaptchaMaker captcha = {}, QWidget* parent = nullptr);

  // What is typed and which forms are open; they outlive the screens that show them.
  Mode mode = Mode::signIn;
  std::string email, password, code, newPassword;
  std::optional<std::string> turnstile;
  Change changing = Change::none;
  bool deleting = false;

  // Brings every part up to date with the store and the fields.
  void refresh();
  // The symbol of a device's platform.
  static std::string_view deviceSymbol(std::string_view platform);
  // The captcha on screen now, if any.
  QWidget* captcha() const { return captcha_; }

  void submitPasswordChange();
  void submitEmailChange();
  void submitEmailCode();
  void submitDelete();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* signedOutScreen();
  QWidget* codeScreen();
  QWidget* signedInScreen();
  QWidget* forms();
  QLineEdit* field(const QString& name, std::string& bound, bool secret = false);
  void pressMain();
  void pressConfirm();
  void fillDevices();

  AccountStore& store_;
  CaptchaMaker makeCaptcha_;
  QPointer<QWidget> captcha_;
  QWidget *signedOut_, *code_, *signedIn_, *captchaHolder_;
  QWidget *changePasswordForm_, *changeEmailForm_, *confirmEmailForm_, *actionRow_, *deleteForm_;
  QWidget *problemRow_, *noticeRow_, *devicesHeading_;
  QLabel *problem_, *notice_, *description_, *codeText_, *accountEmail_, *confirmEmailText_;
  QPushButton *signInMode_, *signUpMode_, *main_, *link_, *confirm_, *sendAnother_, *deleteAccount_;
  QWidget *mainBusy_, *confirmBusy_;
  QLineEdit *password_, *codeField_, *resetPassword_;
  QVBoxLayout* devices_;
  std::vector<std::pair<QLineEdit*, std::string*>> bound_;
};

}  // namespace account
