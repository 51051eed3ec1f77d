/*
 * Walks UTF-8 text one code point at a time, trims and splits it on white space, undoes percent
 * escapes and lowers case. Trimming and splitting share one walk and return views into the
 * caller's text, so that text must outlive them. Percent decoding runs in two steps, raw bytes
 * first and UTF-8 repair after, because one character may be spread over several escapes.
 */
#include "core/web/chars.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/text/unicode.h"

namespace core::web {

char32_t next_code_point(std::string_view text, size_t* i) {
  size_t length = 0;
  const char32_t c = text::decode_at(text, *i, length);
  *i += length;
  return c;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_white(std::string_view text) {
  size_t begin = 0;
  size_t end = 0;
  bool seen = false;
  for_each_code_point(text, [&](char32_t c, size_t at, size_t length) {
    if (is_white_space(c)) return;
    if (!seen) begin = at, seen = true;
    // Moves on at every character that is not white space, so inner gaps stay: "  a b " gives
    // begin 2 and end 5, hence "a b".
    end = at + length;
  });
  return seen ? text.substr(begin, end - begin) : std::string_view();
}

std::vector<std::string_view> split_white(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  bool in_piece = false;
  for_each_code_point(text, [&](char32_t c, size_t at, size_t) {
    if (is_white_space(c)) {
      if (in_piece) pieces.push_back(text.substr(start, at - start));
      in_piece = false;
    } else if (!in_piece) {
      start = at, in_piece = true;
    }
  });
  if (in_piece) pieces.push_back(text.substr(start));
  return pieces;
}

std::string lossy_utf8(std::string_view bytes) { return text::lossy_utf8(bytes); }

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The result is not scanned again: "%2541" gives "%41", and a cut-off "%4" stays as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

std::string percent_decode(std::string_view text) { return lossy_utf8(percent_bytes(text)); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(text);
  std::string out;
  // The root locale keeps the result the same whatever language the machine is set to.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace core::web
