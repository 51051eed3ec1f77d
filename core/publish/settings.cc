/*
 * Judges a newly given password first and the need for one second, treating an empty password as
 * none given.
 */
#include "core/publish/settings.h"

#include "core/text/unicode.h"

namespace core::publish {

std::optional<std::string> settings_problem(const PublishSettings& settings, bool has_password) {
  if (settings.password && !settings.password->empty()) {
    const std::string_view password = *settings.password;
    size_t letters = 0;
    // Counts decoded characters rather than bytes: "äöü" takes six bytes in UTF-8 but counts as
    // three, so it is refused.
    for (size_t i = 0, length = 0; i < password.size(); i += length, ++letters)
      text::decode_at(password, i, length);
    if (letters < 4) return "A password is at least 4 letters.";
    return std::nullopt;
  }
  if (!has_password && settings.visibility == PublishVisibility::Protected)
    return "A protected sheet needs a password.";
  return std::nullopt;
}

}  // namespace core::publish
