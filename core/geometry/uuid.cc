/*
 * Reads UUIDs from text, writes them as text and makes random ones. uuid_from_text picks the form
 * by length, takes off braces or prefix and leaves the digits to read_digits, which rejects any
 * other character.
 */
#include "core/geometry/uuid.h"

#include <openssl/rand.h>

#include <random>

namespace core::geometry {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_any_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Reads 32 digits, with hyphens exactly after the 8th, 12th, 16th and 20th when `hyphens`.
std::optional<Uuid> read_digits(std::string_view text, bool hyphens) {
  Uuid id;
  size_t digit = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // These are character positions, so they count the hyphens already passed.
    if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_value(text[i]);
    if (v < 0) return std::nullopt;
    // The second digit pushes the first into the high half: "A7" takes the byte from 0 to 0x0A to
    // 0xA7. The callers' fixed lengths give exactly 32 digits, which keeps the index below 16.
    id.bytes[digit / 2] = uint8_t(id.bytes[digit / 2] << 4 | v);
    ++digit;
  }
  return id;
}

}  // namespace

std::optional<Uuid> uuid_from_text(std::string_view text) {
  if (text.size() == 32) return read_digits(text, false);
  if (text.size() == 36) return read_digits(text, true);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    return read_digits(text.substr(1, 36), true);
  if (text.size() == 45 && starts_with_any_case(text, "urn:uuid:")) return read_digits(text.substr(9), true);
  return std::nullopt;
}

std::string uuid_text(const Uuid& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[id.bytes[i] >> 4]);
    text.push_back(digits[id.bytes[i] & 15]);
  }
  return text;
}

Uuid random_uuid() {
  Uuid id;
  if (RAND_bytes(id.bytes.data(), int(id.bytes.size())) != 1) {
    // The system's generator is unavailable; fall back to the standard one rather than fail.
    std::random_device device;
    for (auto& b : id.bytes) b = uint8_t(device());
  }
  // Version 4 goes in the high half of byte 6 and the variant in the top two bits of byte 8: bytes
  // of 0xFF become 0x4F and 0xBF.
  id.bytes[6] = uint8_t((id.bytes[6] & 0x0f) | 0x40);
  id.bytes[8] = uint8_t((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

}  // namespace core::geometry
