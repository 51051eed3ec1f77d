// The account forms' checks on what the user typed, run before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::account {

// The complaint about an e-mail address, or none when it looks valid.
std::optional<std::string> email_problem(std::string_view email);
// The complaint about a new password, or none when it will do.
std::optional<std::string> password_problem(std::string_view password, std::string_view email);
// The six-digit code in a typed text (blanks and hyphens dropped), or none.
std::optional<std::string> code_in(std::string_view text);

}  // namespace core::account
