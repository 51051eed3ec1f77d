/*
 * Reads, makes and prints 16-byte ids. Parsing picks a form by the text's length and wrapping, and
 * only after a failed read is the text walked again to word the message. Both makers fill 16 bytes
 * and then overwrite the version and variant bits. All text output goes through format, so ids
 * come out in one spelling.
 */
#include "core/uuid.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/random.h"

namespace core {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_hex(char c) { return hex_digit(c) >= 0; }

// 32 hex digits, ignoring hyphens at the given positions.
bool read_digits(std::string_view s, bool hyphenated, std::array<uint8_t, 16>& out) {
  // Counts digits, not characters. The callers pass 32 characters, or 36 of which four must be
  // hyphens, so `n` stays within the 32 digits that `out` can hold.
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return false;
      continue;
    }
    const int h = hex_digit(s[i]);
    if (h < 0) return false;
    // The first digit of a pair sets the whole byte and the second fills the low half: "4f" gives
    // 0x40, then 0x4F.
    out[n / 2] = static_cast<uint8_t>(n % 2 ? (out[n / 2] | h) : (h << 4));
    ++n;
  }
  return n == 32;
}

bool has_urn_prefix(std::string_view s) {
  static constexpr std::string_view kPrefix = "urn:uuid:";
  if (s.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// Why `text` is no id: the first character that can't stand in one, else the shape that's wrong.
std::string parse_error(std::string_view text) {
  std::string_view body = text;
  size_t offset = 0;
  bool simple = false;
  if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, body.size() - 2), offset = 1;
  } else if (has_urn_prefix(body)) {
    body.remove_prefix(9), offset = 9;
  } else {
    simple = true;
  }
  size_t hyphens = 0;
  size_t bounds[4] = {};
  for (size_t i = 0; i < body.size();) {
    const auto c = static_cast<unsigned char>(body[i]);
    // The lead byte tells how long the character is, so the message quotes it whole; the length is
    // clipped where the text ends.
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (len > body.size() - i) len = body.size() - i;
    if (c == '-') {
      if (hyphens < 4) bounds[hyphens] = i;
      ++hyphens;
    } else if (len > 1 || !is_hex(static_cast<char>(c))) {
      // Positions count bytes of the whole text from 1: in "{x}" the x is at 0 in the body, offset
      // 1, so it is reported at 2.
      return "invalid character: found `" + std::string(body.substr(i, len)) + "` at " +
             std::to_string(i + offset + 1);
    }
    i += len;
  }
  if (hyphens == 0 && simple) return "invalid length: found " + std::to_string(text.size());
  if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
  static constexpr size_t kStarts[5] = {0, 9, 14, 19, 24};
  static constexpr size_t kLengths[5] = {8, 4, 4, 4, 12};
  for (size_t g = 0; g < 4; ++g) {
    // The hyphen after group g stands one before the next group's start, so at 8, 13, 18 and 23.
    if (bounds[g] != kStarts[g + 1] - 1) {
      const size_t found = bounds[g] >= kStarts[g] ? bounds[g] - kStarts[g] : 0;
      return "invalid group length in group " + std::to_string(g) + ": expected " +
             std::to_string(kLengths[g]) + ", found " + std::to_string(found);
    }
  }
  // The fourth hyphen is known to be at 23 here, so the body has at least 24 bytes and the
  // subtraction can't wrap.
  return "invalid group length in group 4: expected 12, found " + std::to_string(body.size() - kStarts[4]);
}

}  // namespace

vova::Result<Uuid, std::string> Uuid::parse(std::string_view text) {
  std::array<uint8_t, 16> bytes{};
  bool ok = false;
  if (text.size() == 32) {
    ok = read_digits(text, false, bytes);
  } else if (text.size() == 36) {
    ok = read_digits(text, true, bytes);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    ok = read_digits(text.substr(1, 36), true, bytes);
  } else if (text.size() == 45 && has_urn_prefix(text)) {
    ok = read_digits(text.substr(9), true, bytes);
  }
  if (!ok) return vova::err(parse_error(text));
  return Uuid(bytes);
}

Uuid Uuid::random() {
  std::array<uint8_t, 16> b;
  if (!fill_random(b.data(), b.size())) {
    // Callers have no way to take an error, and an id anyone could guess must never name a
    // thing that other devices merge by id.
    std::fputs("vovadavare: the system's random source failed; stopping rather than make a guessable id\n",
               stderr);
    std::abort();
  }
  // Byte 6 opens the third group, which so starts with 4; the top bits 10 in byte 8 make the
  // fourth start with 8, 9, A or B.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

Uuid Uuid::from_name(const Uuid& ns, std::string_view name) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  // The namespace goes in first and has a fixed 16 bytes, so no separator is needed before the
  // name.
  EVP_DigestUpdate(ctx, ns.bytes_.data(), ns.bytes_.size());
  EVP_DigestUpdate(ctx, name.data(), name.size());
  EVP_DigestFinal_ex(ctx, digest, nullptr);
  EVP_MD_CTX_free(ctx);
  std::array<uint8_t, 16> b;
  std::memcpy(b.data(), digest, b.size());
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x50);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

// Writes no terminating zero: 32 digits and four hyphens fill the 36 bytes.
void Uuid::format(char* out) const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kHex[bytes_[i] >> 4];
    *out++ = kHex[bytes_[i] & 15];
  }
}

void Uuid::append_to(std::string& out) const {
  char text[36];
  format(text);
  out.append(text, sizeof text);
}

std::string Uuid::to_string() const {
  std::string s;
  append_to(s);
  return s;
}

}  // namespace core

size_t std::hash<core::Uuid>::operator()(const core::Uuid& id) const noexcept {
  uint64_t a, b;
  std::memcpy(&a, id.bytes().data(), 8);
  std::memcpy(&b, id.bytes().data() + 8, 8);
  // The multiplication keeps the halves from cancelling: a plain XOR would send each id with two
  // equal halves to 0.
  return static_cast<size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
}
