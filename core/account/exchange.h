// The account service's exchanges as values: each account action as one HTTP request, and each
// answer read into an outcome the account views act on. Nothing here does input or output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/account/account.h"

namespace core::account {

// This computer as the service lists it among the account's devices.
struct AccountDevice {
  std::string name;
  std::string platform;
};

namespace action {
struct SignUp {
  std::string email, password, turnstile;
};
struct Confirm {
  std::string email, code, password;
  AccountDevice device;
};
struct ConfirmAgain {
  std::string email;
};
struct SignIn {
  std::string email, password;
  AccountDevice device;
};
struct Reset {
  std::string email, turnstile;
};
struct ResetConfirm {
  std::string email, code, password;  // the new password
  AccountDevice device;
};
struct ReadAccount {};
struct SignOut {};
struct ChangePassword {
  std::string password, new_password;
};
struct ChangeEmail {
  std::string password, email;  // the new e-mail
};
struct ConfirmEmail {
  std::string code;
};
struct SignOutDevice {
  std::string id;
};
struct Delete {
  std::string password;
};
}  // namespace action

using AccountAction =
    std::variant<action::SignUp, action::Confirm, action::ConfirmAgain, action::SignIn, action::Reset,
                 action::ResetConfirm, action::ReadAccount, action::SignOut, action::ChangePassword,
                 action::ChangeEmail, action::ConfirmEmail, action::SignOutDevice, action::Delete>;

struct AccountRequest {
  std::string method;
  std::string path;  // relative to the service's base address
  std::optional<std::string> body;
  bool signed_in = false;  // the application adds the session's bearer header
  bool operator==(const AccountRequest&) const = default;
};

AccountRequest request(const AccountAction& action);

namespace outcome {
struct Sent {
  std::string email;  // a code went to this address
};
struct SignedIn {
  std::string token;
  Account account;
};
struct Current {
  Account account;
};
struct Unconfirmed {
  std::string message;
};
struct SignedOut {
  std::string message;
};
struct Problem {
  std::string code;
  std::string message;
};
struct Done {};
}  // namespace outcome

using AccountOutcome = std::variant<outcome::Sent, outcome::SignedIn, outcome::Current, outcome::Unconfirmed,
                                    outcome::SignedOut, outcome::Problem, outcome::Done>;

inline constexpr std::string_view kNoAnswer =
    "Vovadavare's server didn't answer as it should. Try again in a moment.";
outcome::Problem no_answer();

// The answer to `action`: its HTTP status and body. Never fails.
AccountOutcome read_answer(const AccountAction& action, uint16_t status, std::string_view body);

}  // namespace core::account
