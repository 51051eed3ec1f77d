/*
 * Turns an account action into the HTTP request to send, and later the reply's status and body
 * into an outcome. Both directions visit the same action variant, and the caller must pass the
 * action again with its reply, because the body alone does not tell which shape to expect. For a
 * reply the status is judged first; the action counts only once the status is in the 200s. No
 * state is kept between calls.
 */
#include "core/account/exchange.h"

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/text/unicode.h"

namespace core::account {

namespace {

using json::Object;
using json::Value;

// An empty `sub` addresses the account itself, "api/account", without a trailing slash. A body of
// nullopt stays absent in the request rather than becoming an empty text.
AccountRequest make(std::string_view method, std::string_view sub, std::optional<Value> body,
                    bool signed_in) {
  AccountRequest out{std::string(method), sub.empty() ? "api/account" : "api/account/" + std::string(sub),
                     std::nullopt, signed_in};
  if (body) out.body = json::to_text(*body, json::Layout::Compact);
  return out;
}

// The device members are merged in last, so they would replace a member of the same name.
Value with_device(Object members, const AccountDevice& device) {
  return merge_objects(Value(std::move(members)), device_fields(device.name, device.platform));
}

std::string folded_email(std::string_view email) { return text::lower(text::trim_white(email)); }

// The address a code went to: the service's, else the one typed.
outcome::Sent sent(const Value& answer, std::string_view typed) {
  const auto email = answer["email"].as_string();
  if (email && !email->empty()) return {std::string(*email)};
  return {folded_email(typed)};
}

}  // namespace

AccountRequest request(const AccountAction& action) {
  // One overload per action and no catch-all, so an action added to the variant does not compile
  // until its request is written here.
  struct Visit {
    AccountRequest operator()(const action::SignUp& a) const {
      return make("POST", "signup",
                  Object{{"email", a.email}, {"password", a.password}, {"turnstile", a.turnstile}}, false);
    }
    AccountRequest operator()(const action::Confirm& a) const {
      return make(
          "POST", "confirm",
          with_device(Object{{"email", a.email}, {"code", a.code}, {"password", a.password}}, a.device),
          false);
    }
    AccountRequest operator()(const action::ConfirmAgain& a) const {
      return make("POST", "confirm/again", Object{{"email", a.email}}, false);
    }
    AccountRequest operator()(const action::SignIn& a) const {
      return make("POST", "signin",
                  with_device(Object{{"email", a.email}, {"password", a.password}}, a.device), false);
    }
    AccountRequest operator()(const action::Reset& a) const {
      return make("POST", "reset", Object{{"email", a.email}, {"turnstile", a.turnstile}}, false);
    }
    AccountRequest operator()(const action::ResetConfirm& a) const {
      return make(
          "POST", "reset/confirm",
          with_device(Object{{"email", a.email}, {"code", a.code}, {"password", a.password}}, a.device),
          false);
    }
    AccountRequest operator()(const action::ReadAccount&) const {
      return make("GET", "", std::nullopt, true);
    }
    AccountRequest operator()(const action::SignOut&) const {
      return make("POST", "signout", std::nullopt, true);
    }
    AccountRequest operator()(const action::ChangePassword& a) const {
      return make("POST", "password", Object{{"password", a.password}, {"newPassword", a.new_password}},
                  true);
    }
    AccountRequest operator()(const action::ChangeEmail& a) const {
      return make("POST", "email", Object{{"password", a.password}, {"email", a.email}}, true);
    }
    AccountRequest operator()(const action::ConfirmEmail& a) const {
      return make("POST", "email/confirm", Object{{"code", a.code}}, true);
    }
    AccountRequest operator()(const action::SignOutDevice& a) const {
      return make("DELETE", "sessions/" + a.id, std::nullopt, true);
    }
    AccountRequest operator()(const action::Delete& a) const {
      // Same path as ReadAccount: only the method tells them apart, and this DELETE carries a body
      // with the password.
      return make("DELETE", "", Object{{"password", a.password}}, true);
    }
  };
  return std::visit(Visit{}, action);
}

outcome::Problem no_answer() { return {"failed", std::string(kNoAnswer)}; }

AccountOutcome read_answer(const AccountAction& action, uint16_t status, std::string_view body) {
  auto parsed = json::parse(body);
  // A body that is not JSON becomes a default Value instead of ending the read, so the status
  // still decides. A 502 with an HTML page ends as the Problem "failed" with kNoAnswer as its
  // message.
  const Value answer = parsed ? std::move(*parsed) : Value();
  if (status < 200 || status > 299) {
    std::string code(answer["error"].as_string().value_or(""));
    const auto text = answer["message"].as_string();
    std::string message(text && !text->empty() ? *text : kNoAnswer);
    // Status and code must both match. A 401 with any other code stays a Problem under that code,
    // so it is not taken for an ended session.
    if (status == 401 && code == "signedout") return outcome::SignedOut{std::move(message)};
    if (status == 403 && code == "unconfirmed") return outcome::Unconfirmed{std::move(message)};
    // Filled in after the comparisons above, so callers get a code even when the service sent
    // none.
    if (code.empty()) code = "failed";
    return outcome::Problem{std::move(code), std::move(message)};
  }
  const auto signed_in = [&]() -> AccountOutcome {
    const auto token = answer["token"].as_string();
    auto account = Account::from_value(answer["account"]);
    // Half an answer is not enough: a token without a readable account, or the reverse, is
    // reported as a failure despite the 2xx status.
    if (!token || !account) return no_answer();
    return outcome::SignedIn{std::string(*token), std::move(*account)};
  };
  const auto current = [&]() -> AccountOutcome {
    // Here the whole body is the account, whereas a sign-in reply holds it under "account" beside
    // the token.
    auto account = Account::from_value(answer);
    if (!account) return no_answer();
    return outcome::Current{std::move(*account)};
  };
  // A local struct cannot use the function's variables, so it holds references to them; they stay
  // valid because the visit ends before the function returns.
  struct Visit {
    const Value& answer;
    const decltype(signed_in)& sign_in;
    const decltype(current)& now;
    AccountOutcome operator()(const action::SignUp& a) const { return sent(answer, a.email); }
    AccountOutcome operator()(const action::ConfirmAgain& a) const { return sent(answer, a.email); }
    AccountOutcome operator()(const action::Reset& a) const { return sent(answer, a.email); }
    AccountOutcome operator()(const action::ChangeEmail& a) const { return sent(answer, a.email); }
    AccountOutcome operator()(const action::Confirm&) const { return sign_in(); }
    AccountOutcome operator()(const action::SignIn&) const { return sign_in(); }
    AccountOutcome operator()(const action::ResetConfirm&) const { return sign_in(); }
    AccountOutcome operator()(const action::ReadAccount&) const { return now(); }
    AccountOutcome operator()(const action::ConfirmEmail&) const { return now(); }
    AccountOutcome operator()(const action::SignOutDevice&) const { return now(); }
    // These actions succeed on the status alone; the body is not looked at, so an empty one will
    // do.
    AccountOutcome operator()(const action::SignOut&) const { return outcome::Done{}; }
    AccountOutcome operator()(const action::ChangePassword&) const { return outcome::Done{}; }
    AccountOutcome operator()(const action::Delete&) const { return outcome::Done{}; }
  };
  return std::visit(Visit{answer, signed_in, current}, action);
}

}  // namespace core::account
