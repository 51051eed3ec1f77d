// The ids of ties and their targets: 128-bit UUIDs read from any standard text form and written as
// 36 upper-case hyphenated characters.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::geometry {

struct Uuid {
  std::array<uint8_t, 16> bytes{};
  // Orders by the bytes, unsigned.
  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// The UUID `text` holds: 32 hexadecimal digits, the hyphenated 8-4-4-4-12 form, that form in
// braces, or behind "urn:uuid:" (any case). Digits may be of either case. None for anything else.
std::optional<Uuid> uuid_from_text(std::string_view text);

// The 36-character upper-case hyphenated text of `id`.
std::string uuid_text(const Uuid& id);

// A fresh random version-4 UUID.
Uuid random_uuid();

}  // namespace core::geometry
