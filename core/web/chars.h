// Small Unicode steps over UTF-8 text shared by the web address, link card and telemetry code:
// white space, lossy decoding and percent escapes. Bytes that are not UTF-8 never stop them: a
// bad sequence counts as one U+FFFD that is no white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core::web {

// Whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);
// `text` without Unicode white space at either end.
std::string_view trim_white(std::string_view text);
// The pieces of `text` between runs of Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_white(std::string_view text);
// `bytes` as UTF-8, each maximal bad sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Decodes every "%" followed by two hexadecimal digits; other "%" stay. The bytes that come out
// are read as UTF-8 with bad sequences replaced by U+FFFD.
std::string percent_decode(std::string_view text);
// "%" and two hexadecimal digits as that byte, the rest as it stands: the raw bytes, UTF-8 or not.
std::string percent_bytes(std::string_view text);
// ASCII letters lowered, everything else unchanged.
std::string ascii_lower(std::string_view text);
// Full Unicode lower-casing (bad UTF-8 becomes U+FFFD).
std::string unicode_lower(std::string_view text);

// Calls `each(code_point, offset, length)` for every code point of `text`; a bad sequence comes
// as U+FFFD with the length of its bad bytes.
template <class F>
void for_each_code_point(std::string_view text, F&& each);

// Reads the code point at `*i`, moving `*i` past it (U+FFFD for a bad sequence).
char32_t next_code_point(std::string_view text, size_t* i);

template <class F>
void for_each_code_point(std::string_view text, F&& each) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = i;
    const char32_t c = next_code_point(text, &i);
    each(c, at, i - at);
  }
}

}  // namespace core::web
