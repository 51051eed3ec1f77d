/*
 * Counts characters in UTF-8 text by its lead bytes, and gives StringSlice its checked
 * construction and a view common to both kinds of storage. Each constructor stores its argument
 * first and then checks it through as_str; the counters do no checking of their own and rely on
 * valid input.
 */
#include "engine/ds/string_slice.h"

#include <bit>
#include <cstring>

#include "engine/base/error.h"
#include "engine/codec/varint.h"

namespace yerl {

std::uint64_t count_unicode(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t n = utf8.size();
  std::uint64_t continuation = 0;
  std::size_t i = 0;
  if (n >= 32) {
    // A continuation byte has bit 7 set and bit 6 clear; shifting left by one lines bit 6 up with
    // bit 7 of the same byte.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // Byte C3 has bit 6 set and adds nothing, while A9 adds one. The bit shifted in from a
      // neighbouring byte lands in bit 0, which the mask drops.
      continuation += static_cast<std::uint64_t>(std::popcount(w & ~(w << 1) & kHigh));
    }
  }
  for (; i < n; ++i) continuation += (p[i] & 0xC0) == 0x80;
  return n - continuation;
}

std::uint64_t count_utf16(std::string_view utf8) {
  std::uint64_t units = 0;
  for (unsigned char c : utf8) {
    // F0 9F 98 80 counts 2, all from its lead byte.
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

StringSlice::StringSlice(BytesSlice bytes) : v_(std::move(bytes)) {
  if (!is_valid_utf8(as_str())) internal_error("called `Result::unwrap()` on an `Err` value");
}

StringSlice::StringSlice(std::string owned) : v_(std::move(owned)) {
  if (!is_valid_utf8(as_str())) internal_error("called `Result::unwrap()` on an `Err` value");
}

std::string_view StringSlice::as_str() const {
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  return std::get<BytesSlice>(v_).bytes();
}

}  // namespace yerl
