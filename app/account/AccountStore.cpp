/*
 * Carries an account action from a view's press to its effect on the app. The public operations
 * check the typed input, then hand an action to `run`, which waits for the stored session, lets
 * `perform` send the request and read the answer, and passes the outcome to `apply` and `track`
 * before the caller's own follow-ups. State changes go through setters that emit a signal when the
 * value differs, which is how views learn of them. Answers arrive later, so callbacks hold a weak
 * pointer to `alive_` and do nothing once the store is gone. A sign-in counts as done when the
 * keyring has kept its token, not when the service answers.
 */
#include "app/account/AccountStore.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

#include "app/account/ServiceRequest.h"
#include "app/account/Session.h"
#include "app/account/WebAddress.h"
#include "app/account/WebClient.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "core/account/transport.h"
#include "core/text/unicode.h"

namespace account {

namespace account_store {

namespace actions = core::account::action;
namespace outcomes = core::account::outcome;

constexpr const char* kSignInFirst = "Sign in to Vovadavare first.";
constexpr const char* kNotKept =
    "The keyring couldn't keep your session, so you're not signed in. Unlock or set up the "
    "keyring, then sign in again.";
constexpr const char* kUnreachable =
    "Vovadavare's server can't be reached. Check the connection and try again.";

// The value of `key` in a file of shell-style assignments, its quotes and escapes undone.
std::optional<std::string> assigned(const QByteArray& text, std::string_view key) {
  for (const QByteArray& raw : text.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (!line.startsWith(QByteArray(key.data(), static_cast<qsizetype>(key.size())) + '=')) continue;
    QByteArray value = line.mid(static_cast<qsizetype>(key.size()) + 1);
    std::string out;
    char quote = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (quote != '\'' && c == '\\' && i + 1 < value.size()) {
        out += value[++i];
      } else if ((c == '"' || c == '\'') && (quote == 0 || quote == c)) {
        quote = quote ? 0 : c;
      } else {
        out += c;
      }
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace account_store

using namespace account_store;

service::AccountDevice thisDevice(const std::string& machineInfo) {
  QFile file(QString::fromStdString(machineInfo));
  if (file.open(QIODevice::ReadOnly)) {
    // A settings file of a few lines; anything past 64 KiB is not one.
    if (auto pretty = assigned(file.read(64 << 10), "PRETTY_HOSTNAME"); pretty && !pretty->empty())
      return {*pretty, "linux"};
  }
  // Reached when the file can't be opened, lacks the key or sets it to nothing.
  const QString host = QSysInfo::machineHostName();
  return {host.isEmpty() ? "Linux" : host.toStdString(), "linux"};
}

// Each candidate is cleaned before it is tested for emptiness, so a stored name made up of control
// characters falls through to the computer's name instead of being used as an empty one.
std::string deviceName(const std::optional<std::string>& stored, const std::string& machineInfo) {
  auto clean = [](std::string name) {
    // Without the cast, a signed `char` would make the bytes of non-ASCII UTF-8 letters negative,
    // so they would count as below 0x20 and be erased.
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return name;
  };
  if (std::string name = clean(stored.value_or("")); !name.empty()) return name;
  if (std::string name = clean(thisDevice(machineInfo).name); !name.empty()) return name;
  return "Linux";
}

service::AccountDevice AccountStore::device() const {
  return {deviceName(web_.defaults().text("syncDeviceName")), "linux"};
}

AccountStore::AccountStore(std::shared_ptr<Session> session, WebClient& web, std::function<void()> stopSync,
                           QObject* parent)
    : QObject(parent), session_(std::move(session)), web_(web), stopSync_(std::move(stopSync)) {
  // One manager serves the exchanges and, as a child of the store, is destroyed with it.
  auto* network = new QNetworkAccessManager(this);
  exchange = [network](const Request& request, std::function<void(Answer)> done) {
    std::optional<QNetworkRequest> made = account::serviceRequest(request.url, request.bearer);
    if (!made) return done(std::nullopt);
    QNetworkRequest& out = *made;
    // Ends an exchange in which no data moves for 30 seconds. Without it a silent server would
    // leave the run unfinished and `busy_` set.
    out.setTransferTimeout(30'000);
    QByteArray data;
    if (request.body) {
      out.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
      data = QByteArray::fromStdString(*request.body);
    }
    QNetworkReply* reply = network->sendCustomRequest(out, QByteArray::fromStdString(request.method), data);
    // The reply is also the connection's context object, so the handler goes away with the reply
    // it reads.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
      reply->deleteLater();
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      // Only the status decides whether an answer came; the reply's error is not looked at. A
      // refusal such as 401 therefore still reaches `accountOutcome` with its body, while a failed
      // connection has no status and becomes "none".
      if (!status.isValid()) return done(std::nullopt);
      done(std::pair<uint16_t, std::string>{static_cast<uint16_t>(status.toInt()),
                                            reply->readAll().toStdString()});
    });
  };
  std::weak_ptr<bool> alive = alive_;
  // The session may be read after the constructor returns. A token is enough for the signed-in
  // stage, while `account_` stays empty until an action brings the account.
  session_->whenLoaded([this, alive] {
    if (alive.lock() && session_->token()) setStage(AccountStage::signedIn());
  });
}

AccountStore::~AccountStore() = default;

std::optional<std::string> AccountStore::session() const { return session_->token(); }

QUrl AccountStore::host() const { return web_.host(); }

// Equality covers the email and password too, so moving from one confirming stage to another with
// a different email still emits. An equal stage emits nothing, which spares the views a needless
// refresh.
void AccountStore::setStage(AccountStage stage) {
  if (stage == stage_) return;
  stage_ = std::move(stage);
  Q_EMIT stageChanged();
}

// `accountChanged` makes the account view rebuild its device rows, so reading the same account
// again leaves the rows as they are.
void AccountStore::setAccount(std::optional<service::AccountInfo> account) {
  if (account == account_) return;
  account_ = std::move(account);
  Q_EMIT accountChanged();
}

void AccountStore::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

void AccountStore::setProblem(std::optional<std::string> problem) {
  if (problem == problem_) return;
  problem_ = std::move(problem);
  Q_EMIT problemChanged();
}

void AccountStore::setNotice(std::optional<std::string> notice) {
  if (notice == notice_) return;
  notice_ = std::move(notice);
  Q_EMIT noticeChanged();
}

void AccountStore::setNewEmail(std::optional<std::string> email) {
  if (email == newEmail_) return;
  newEmail_ = std::move(email);
  Q_EMIT newEmailChanged();
}

// The busy flag goes up and the old problem and notice go away at once, before the session is
// known to be loaded. `then` and `ended` may be empty. `action` is taken by value because it is
// needed again when the answer arrives.
void AccountStore::run(service::AccountAction action, Then then, Then ended) {
  setBusy(true);
  setProblem(std::nullopt);
  setNotice(std::nullopt);
  std::weak_ptr<bool> alive = alive_;
  session_->whenLoaded(
      [this, alive, action = std::move(action), then = std::move(then), ended = std::move(ended)]() mutable {
        if (!alive.lock()) return;
        perform(action, session_->token(),
                [this, alive, action, then = std::move(then), ended = std::move(ended)](Outcome outcome) {
                  if (!alive.lock()) return;
                  // The order matters. `apply` goes first so that `then` builds on the new state,
                  // for example adding a notice once the account is updated. `ended` goes last and
                  // finds the flag already down. The follow-ups are captured by copy because
                  // `finish` may itself be copied into the keyring callback below.
                  auto finish = [this, action, then, ended](const Outcome& outcome) {
                    apply(outcome);
                    track(action, outcome);
                    if (then) then(outcome);
                    setBusy(false);
                    if (ended) ended(outcome);
                  };
                  auto* in = std::get_if<outcomes::SignedIn>(&outcome);
                  if (!in) return finish(outcome);
                  // Signed in only once the keyring holds the session: one it did not keep
                  // would be gone at the next start.
                  session_->store(in->token, [alive, outcome, finish](bool kept) {
                    if (!alive.lock()) return;
                    finish(kept ? outcome : Outcome(outcomes::Problem{"keyring", kNotKept}));
                  });
                });
      });
}

// Answers through `done` in every case while the store lives. The address and token checks answer
// before this method returns and send nothing; otherwise `done` runs when the exchange ends.
void AccountStore::perform(const service::AccountAction& action, std::optional<std::string> token,
                           std::function<void(Outcome)> done) {
  const service::AccountRequest request = service::accountRequest(action);
  const QUrl url = serviceAddress(web_.host(), request.path);
  // Passwords and the token go only where nobody on the way can read them.
  if (!core::account::may_send_token(url.toString(QUrl::FullyEncoded).toStdString()))
    return done(outcomes::Problem{"insecure", "Vovadavare's server address isn't secure: use https."});
  Request out{request.method, url, request.body, std::nullopt};
  // The token goes along only with actions that ask for it, even if one is stored. When it is
  // needed and missing, the SignedOut outcome makes `apply` clear what is left of the session
  // here.
  if (request.signed_in) {
    if (!token) return done(outcomes::SignedOut{kSignInFirst});
    out.bearer = std::move(token);
  }
  std::weak_ptr<bool> alive = alive_;
  exchange(out, [alive, action, done = std::move(done)](Answer answer) {
    if (!alive.lock()) return;
    if (!answer) return done(outcomes::Problem{"offline", kUnreachable});
    // The same action that built the request goes into reading its answer.
    done(service::accountOutcome(action, answer->first, answer->second));
  });
}

// Sent and Done change nothing here because what they mean depends on the action: a Sent may
// follow a sign-up, a reset or an email change. The `then` callbacks deal with them.
void AccountStore::apply(const Outcome& outcome) {
  if (auto* in = std::get_if<outcomes::SignedIn>(&outcome)) {
    // The account is set before the stage, so the signed-in screen appears with its account
    // already there.
    setAccount(in->account);
    setStage(AccountStage::signedIn());
  } else if (auto* current = std::get_if<outcomes::Current>(&outcome)) {
    setAccount(current->account);
  } else if (auto* unconfirmed = std::get_if<outcomes::Unconfirmed>(&outcome)) {
    setProblem(unconfirmed->message);
  } else if (auto* out = std::get_if<outcomes::SignedOut>(&outcome)) {
    // Leaves `problem_` alone, so the message set next stays on view after the sign-out.
    signOutLocally();
    setProblem(out->message);
  } else if (auto* problem = std::get_if<outcomes::Problem>(&outcome)) {
    setProblem(problem->message);
  }
}

// A Problem is reported by its code, such as `account.offline` or `account.keyring`, without its
// message, and ends the method, so a failed action isn't also counted as a success. A sign-out is
// counted for any outcome that is not a Problem.
void AccountStore::track(const service::AccountAction& action, const Outcome& outcome) {
  if (auto* problem = std::get_if<outcomes::Problem>(&outcome)) {
    shell::Telemetry::sendError("account." + problem->code, "", true, {{"where", "account"}});
    return;
  }
  const bool sent = std::holds_alternative<outcomes::Sent>(outcome);
  const bool in = std::holds_alternative<outcomes::SignedIn>(outcome);
  if (std::holds_alternative<actions::SignUp>(action) && sent) shell::Telemetry::send("signed_up");
  if (std::holds_alternative<actions::Confirm>(action) && in) shell::Telemetry::send("email_confirmed");
  if (std::holds_alternative<actions::SignIn>(action) && in) shell::Telemetry::send("signed_in");
  if (std::holds_alternative<actions::SignOut>(action)) shell::Telemetry::send("signed_out");
}

// Calls `ended` before returning and leaves the busy flag alone, since no run was started.
void AccountStore::refuse(const std::string& problem, const std::function<void()>& ended) {
  setProblem(problem);
  if (ended) ended();
}

// Only the email is checked here; the password rules apply where a new password is chosen.
void AccountStore::signIn(const std::string& email, const std::string& password,
                          std::function<void()> ended) {
  if (auto problem = service::accountEmailProblem(email)) return refuse(*problem, ended);
  run(
      actions::SignIn{email, password, device()},
      [this, email, password](const Outcome& outcome) {
        // This outcome is used without an address of its own, so the typed one is normalised
        // before the stage keeps it for `confirm`. `apply` has already put up the outcome's
        // message by now.
        if (std::holds_alternative<outcomes::Unconfirmed>(outcome))
          setStage(AccountStage::confirming(core::text::lower(core::text::trim_white(email)), password));
      },
      [ended = std::move(ended)](const Outcome&) {
        if (ended) ended();
      });
}

void AccountStore::signUp(const std::string& email, const std::string& password, const std::string& turnstile,
                          std::function<void()> ended) {
  // The email is checked first and the first failure ends the call, so one problem shows at a
  // time.
  if (auto problem = service::accountEmailProblem(email)) return refuse(*problem, ended);
  if (auto problem = service::accountPasswordProblem(password, email)) return refuse(*problem, ended);
  run(
      actions::SignUp{email, password, turnstile},
      [this, password](const Outcome& outcome) {
        if (auto* sent = std::get_if<outcomes::Sent>(&outcome))
          setStage(AccountStage::confirming(sent->email, password));
      },
      [ended = std::move(ended)](const Outcome&) {
        if (ended) ended();
      });
}

// Does nothing outside the confirming stage except call `ended`. The email and password come from
// the stage, so the user types just the code, and a SignedIn answer signs in through `run`.
void AccountStore::confirm(const std::string& code, std::function<void()> ended) {
  if (stage_.kind != AccountStage::Kind::confirming) {
    if (ended) ended();
    return;
  }
  auto digits = service::accountCodeIn(code);
  if (!digits) return refuse(AccountStore::kCodeProblem, ended);
  run(actions::Confirm{stage_.email, *digits, stage_.password, device()}, {},
      [ended = std::move(ended)](const Outcome&) {
        if (ended) ended();
      });
}

void AccountStore::sendCodeAgain(std::function<void()> ended) {
  // A reset request takes a captcha token as well as the email, and this method has none to give,
  // so nothing is sent.
  if (stage_.kind == AccountStage::Kind::resetting)
    return setNotice("For another code, start the reset again: each new one replaces the last.");
  if (stage_.kind != AccountStage::Kind::confirming) return;
  run(
      actions::ConfirmAgain{stage_.email},
      [this, email = stage_.email](const Outcome& outcome) {
        if (std::holds_alternative<outcomes::Sent>(outcome))
          setNotice("A new code is on its way to " + email + ".");
      },
      [ended = std::move(ended)](const Outcome&) {
        if (ended) ended();
      });
}

void AccountStore::confirmReset(const std::string& code, const std::string& password,
                                std::function<void()> ended) {
  if (stage_.kind != AccountStage::Kind::resetting) {
    if (ended) ended();
    return;
  }
  auto digits = service::accountCodeIn(code);
  if (!digits) return refuse(AccountStore::kCodeProblem, ended);
  // The new password is checked against the address being reset, as `signUp` checks it against the
  // typed one.
  if (auto problem = service::accountPasswordProblem(password, stage_.email)) return refuse(*problem, ended);
  run(actions::ResetConfirm{stage_.email, *digits, password, device()}, {},
      [ended = std::move(ended)](const Outcome&) {
        if (ended) ended();
      });
}

void AccountStore::changePassword(const std::string& password, const std::string& newPassword,
                                  std::function<void(bool)> ended) {
  // The account may not have been read yet; the check then gets an empty email.
  const std::string email = account_ ? account_->email : std::string();
  if (auto problem = service::accountPasswordProblem(newPassword, email)) {
    setProblem(*problem);
    if (ended) ended(false);
    return;
  }
  run(
      actions::ChangePassword{password, newPassword},
      [this](const Outcome& outcome) {
        if (std::holds_alternative<outcomes::Done>(outcome))
          setNotice("Password changed. Your other devices were signed out.");
      },
      [ended = std::move(ended)](const Outcome& outcome) {
        if (ended) ended(std::holds_alternative<outcomes::Done>(outcome));
      });
}

// Local only: no request goes out.
void AccountStore::cancelEmailChange() { setNewEmail(std::nullopt); }

// The returned callback holds a plain `this`. That works because `run` checks `alive_` before
// calling it, so it must be handed to this store's own `run`.
AccountStore::Then AccountStore::afterReset() {
  return [this](const Outcome& outcome) {
    if (auto* sent = std::get_if<outcomes::Sent>(&outcome)) setStage(AccountStage::resetting(sent->email));
  };
}

AccountStore::Then AccountStore::afterEmailChange() {
  return [this](const Outcome& outcome) {
    if (auto* sent = std::get_if<outcomes::Sent>(&outcome)) setNewEmail(sent->email);
  };
}

AccountStore::Then AccountStore::afterEmailConfirm() {
  return [this](const Outcome& outcome) {
    // `apply` has already taken over the account from this outcome, so just the pending address
    // and the notice are left to settle.
    if (!std::holds_alternative<outcomes::Current>(outcome)) return;
    setNewEmail(std::nullopt);
    setNotice("Your account's email is changed.");
  };
}

// May run twice for one press: a SignOut answered with SignedOut comes here from `apply` and again
// from the view's `ended`. The second time the setters find equal values and emit nothing. The
// stage changes last, so when the signed-out screen appears the account and pending email are
// already empty.
void AccountStore::signOutLocally() {
  if (stopSync_) stopSync_();
  web_.forget();
  session_->store(std::nullopt);
  setAccount(std::nullopt);
  setNewEmail(std::nullopt);
  setStage(AccountStage::signedOut());
}

}  // namespace account
