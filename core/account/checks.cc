/*
 * Checks typed account details by walking the UTF-8 text one code point at a time where characters
 * matter, and by plain byte searches where ASCII signs do. The first rule broken decides the
 * complaint, so the order of the tests is the order of the messages.
 */
#include "core/account/checks.h"

#include "core/text/unicode.h"

namespace core::account {

namespace {

bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Counts code points, not bytes: a two-byte é counts once. The loop relies on decode_at setting
// `length` to the bytes it used.
size_t characters(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0, length = 0; i < text.size(); i += length, ++n) text::decode_at(text, i, length);
  return n;
}

std::string folded(std::string_view text) { return text::lower(text::trim_white(text)); }

}  // namespace

std::optional<std::string> email_problem(std::string_view email) {
  const std::string_view address = text::trim_white(email);
  const auto complaint = [] {
    return std::optional<std::string>("That doesn't look like an email address.");
  };
  // A limit in bytes, after trimming; 254 still passes.
  if (address.size() > 254) return complaint();
  for (size_t i = 0, length = 0; i < address.size(); i += length) {
    if (white(text::decode_at(address, i, length))) return complaint();
  }
  const size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0) return complaint();
  const std::string_view domain = address.substr(at + 1);
  if (domain.find('@') != std::string_view::npos) return complaint();
  const size_t dot = domain.find('.');
  // `dot` is the first dot of the domain, so "a@.b" and "a@b." fail here. An empty domain has no
  // dot and is refused before size() - 1 could wrap round.
  if (dot == std::string_view::npos || dot == 0 || dot == domain.size() - 1) return complaint();
  if (address.ends_with('.')) return complaint();
  return std::nullopt;
}

std::optional<std::string> password_problem(std::string_view password, std::string_view email) {
  const size_t n = characters(password);
  if (n < 8) return "A password needs at least 8 letters.";
  if (n > 200) return "That password is too long.";
  // Blanks at the ends and letter case are ignored here, though the length above counts the
  // password as typed.
  if (folded(password) == folded(email)) return "Your password can't be your email.";
  return std::nullopt;
}

std::optional<std::string> code_in(std::string_view typed) {
  std::string code;
  for (size_t i = 0, length = 0; i < typed.size(); i += length) {
    const char32_t c = text::decode_at(typed, i, length);
    if (white(c) || c == '-') continue;
    // Tested before appending, so a seventh digit refuses the text instead of being cut off:
    // "123-456" gives "123456", "1234567" gives none. Digits of other scripts are refused too.
    if (c < '0' || c > '9' || code.size() == 6) return std::nullopt;
    code += static_cast<char>(c);
  }
  if (code.size() != 6) return std::nullopt;
  return code;
}

}  // namespace core::account
