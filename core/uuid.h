// UUIDs: 128-bit ids, written as 36 upper-case hexadecimal characters in groups of 8-4-4-4-12.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace core {

class Uuid {
 public:
  // The nil id, all zero.
  Uuid() = default;
  explicit Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Reads the hyphenated form, 32 digits without hyphens, the hyphenated form in braces or behind
  // "urn:uuid:" (prefix in any case), digits in either case. Anything else fails with a message
  // such as "invalid length: found 3" or "invalid character: found `x` at 7".
  static vova::Result<Uuid, std::string> parse(std::string_view text);
  // A random version-4 id from the system's random source. Stops the process when the source
  // fails: a guessable id is worse than none.
  static Uuid random();
  // The name-based version-5 id (SHA-1) of `name` in the namespace `ns`.
  static Uuid from_name(const Uuid& ns, std::string_view name);

  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  bool is_nil() const { return bytes_ == std::array<uint8_t, 16>{}; }

  // The 36-character upper-case hyphenated text.
  std::string to_string() const;
  void append_to(std::string& out) const;
  // Writes that text into exactly 36 bytes at `out`.
  void format(char* out) const;

  auto operator<=>(const Uuid&) const = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace core

template <>
struct std::hash<core::Uuid> {
  size_t operator()(const core::Uuid& id) const noexcept;
};
