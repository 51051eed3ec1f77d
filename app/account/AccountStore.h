// The user's account with the maker's service: where signing in stands, the account as last read,
// a busy flag, one problem line and one notice line for the account views, and the one way an
// account action runs. The core builds each request and reads each answer; the store performs the
// exchange, keeps the session token a sign-in brings and ends the session on this computer.
// Main thread; operations answer through callbacks once their exchange has ended.
#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service/account_functions.h"

namespace account {

class Session;
class WebClient;

// Where signing in stands. `confirming` keeps the typed password so that the confirmation can
// sign in; `resetting` waits for the emailed code and a new password.
struct AccountStage {
  enum class Kind { signedOut, confirming, resetting, signedIn };
  Kind kind = Kind::signedOut;
  std::string email, password;
  bool operator==(const AccountStage&) const = default;

  static AccountStage signedOut() { return {}; }
  static AccountStage signedIn() { return {Kind::signedIn, {}, {}}; }
  static AccountStage confirming(std::string email, std::string password) {
    return {Kind::confirming, std::move(email), std::move(password)};
  }
  static AccountStage resetting(std::string email) { return {Kind::resetting, std::move(email), {}}; }
};

// This computer as the service lists it: /etc/machine-info's PRETTY_HOSTNAME, else the host
// name, else "Linux"; the platform "linux".
service::AccountDevice thisDevice(const std::string& machineInfo = "/etc/machine-info");
// The one name this device goes by, for the account and for sync: `stored` (the Sync section's
// "syncDeviceName") when not blank, else this computer's. It travels as a header, so control
// characters are dropped.
std::string deviceName(const std::optional<std::string>& stored,
                       const std::string& machineInfo = "/etc/machine-info");

class AccountStore : public QObject {
  Q_OBJECT

 public:
  using Outcome = service::AccountOutcome;
  using Then = std::function<void(const Outcome&)>;
  // One exchange as it goes out; the answer is its status and body, none when no answer came.
  struct Request {
    std::string method;
    QUrl url;
    std::optional<std::string> body;
    std::optional<std::string> bearer;
  };
  using Answer = std::optional<std::pair<uint16_t, std::string>>;
  using Exchange = std::function<void(const Request&, std::function<void(Answer)>)>;

  // `stopSync` stops every workspace's sync when the session ends here.
  AccountStore(std::shared_ptr<Session> session, WebClient& web, std::function<void()> stopSync,
               QObject* parent = nullptr);
  ~AccountStore() override;

  const AccountStage& stage() const { return stage_; }
  const std::optional<service::AccountInfo>& account() const { return account_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::optional<std::string>& newEmail() const { return newEmail_; }
  void setStage(AccountStage stage);
  void setProblem(std::optional<std::string> problem);
  void setNotice(std::optional<std::string> notice);
  // The stored session token; none when nobody is signed in or it is not read yet.
  std::optional<std::string> session() const;
  Session& sessionStore() { return *session_; }
  // The service's base address.
  QUrl host() const;

  // The message of a typed code that is not six digits.
  static constexpr const char* kCodeProblem = "The code is the six digits in the email.";
  // Performs one action and applies its outcome; `then` sees the outcome before `busy` drops,
  // `ended` after.
  void run(service::AccountAction action, Then then = {}, Then ended = {});
  void signIn(const std::string& email, const std::string& password, std::function<void()> ended = {});
  void signUp(const std::string& email, const std::string& password, const std::string& turnstile,
              std::function<void()> ended = {});
  void confirm(const std::string& code, std::function<void()> ended = {});
  void sendCodeAgain(std::function<void()> ended = {});
  void confirmReset(const std::string& code, const std::string& password, std::function<void()> ended = {});
  // Answers true when the service changed the password.
  void changePassword(const std::string& password, const std::string& newPassword,
                      std::function<void(bool)> ended = {});
  void cancelEmailChange();
  // Ends the session on this computer without asking the service: stops syncing, forgets the
  // published pages and deletes the stored token.
  void signOutLocally();

  // The follow-ups of the actions the views run themselves.
  Then afterReset();
  Then afterEmailChange();
  Then afterEmailConfirm();

  // The exchange with the service; tests put a fake in its place.
  Exchange exchange;
  // This device as sign-ins name it: the Sync section's name.
  service::AccountDevice device() const;

 Q_SIGNALS:
  void stageChanged();
  void accountChanged();
  void busyChanged();
  void problemChanged();
  void noticeChanged();
  void newEmailChanged();

 private:
  void perform(const service::AccountAction& action, std::optional<std::string> token,
               std::function<void(Outcome)> done);
  void apply(const Outcome& outcome);
  void setAccount(std::optional<service::AccountInfo> account);
  void setNewEmail(std::optional<std::string> email);
  void setBusy(bool busy);
  // A check failed: the problem shows, nothing is sent.
  void refuse(const std::string& problem, const std::function<void()>& ended);
  static void track(const service::AccountAction& action, const Outcome& outcome);

  std::shared_ptr<Session> session_;
  WebClient& web_;
  std::function<void()> stopSync_;
  AccountStage stage_;
  std::optional<service::AccountInfo> account_;
  bool busy_ = false;  // runs may overlap: the first to end clears it
  std::optional<std::string> problem_, notice_, newEmail_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace account
