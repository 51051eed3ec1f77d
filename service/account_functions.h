// The top-level account functions: each account action as a request, its answer as an outcome,
// and the checks the account forms run on what was typed. None keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/account/exchange.h"
#include "core/publish/settings.h"

namespace service {

using AccountAction = core::account::AccountAction;
using AccountDevice = core::account::AccountDevice;
using AccountRequest = core::account::AccountRequest;
using AccountOutcome = core::account::AccountOutcome;
using AccountInfo = core::account::Account;
using AccountSignedInDevice = core::account::SignedInDevice;

AccountRequest accountRequest(const AccountAction& action);
AccountOutcome accountOutcome(const AccountAction& action, uint16_t status, std::string_view body);
std::optional<std::string> accountEmailProblem(std::string_view email);
std::optional<std::string> accountPasswordProblem(std::string_view password, std::string_view email);
std::optional<std::string> accountCodeIn(std::string_view text);

// What is wrong with a sheet's publishing settings, or none.
std::optional<std::string> publishSettingsProblem(const core::publish::PublishSettings& settings,
                                                  bool hasPassword);

}  // namespace service
