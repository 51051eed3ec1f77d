/*
 * Hands each call unchanged to the core's account and publishing code, which holds the rules for
 * requests, answers and typed input. An exchange takes two calls: the action that made the request
 * is given again with the status and body of its answer, so the caller must keep it until then.
 */
#include "service/account_functions.h"

#include "core/account/checks.h"

namespace service {

AccountRequest accountRequest(const AccountAction& action) { return core::account::request(action); }

AccountOutcome accountOutcome(const AccountAction& action, uint16_t status, std::string_view body) {
  return core::account::read_answer(action, status, body);
}

std::optional<std::string> accountEmailProblem(std::string_view email) {
  return core::account::email_problem(email);
}

std::optional<std::string> accountPasswordProblem(std::string_view password, std::string_view email) {
  return core::account::password_problem(password, email);
}

std::optional<std::string> accountCodeIn(std::string_view text) { return core::account::code_in(text); }

std::optional<std::string> publishSettingsProblem(const core::publish::PublishSettings& settings,
                                                  bool hasPassword) {
  return core::publish::settings_problem(settings, hasPassword);
}

}  // namespace service
