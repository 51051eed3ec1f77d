// Small readers of Readwise's answers: the digits of a time-zone offset, the names of tags and the
// people of an author text. Pure; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cite/record.h"

namespace core::json {
class Value;
}

namespace core::readwise {

// The decimal value of the `count` bytes of `text` from byte `start`, when they lie inside the
// text on character boundaries and are all ASCII digits.
std::optional<int64_t> digits_at(std::string_view text, size_t start, size_t count);

// The trimmed, non-empty string "name" of each element of a tags array, in order.
std::vector<std::string> tag_names(const json::Value& tags);

// One person of `role` per non-blank piece: two or more words (split at single spaces) not
// starting with "@" give given and family names (the last word the family), anything else one name.
std::vector<cite::Person> author_people(const std::vector<std::string_view>& pieces, std::string_view role);

}  // namespace core::readwise
