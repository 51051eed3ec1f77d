// Small text operations of the metadata guesser that fills a record from a link card.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cite/record.h"

namespace core::cite::guess {

// Whether the lower-cased text holds "conference".
bool mentions_conference(std::string_view text);
// Sets the type's own field for `base` to a non-empty value, replacing an earlier one; nothing
// when the type has no such field.
void set_type_field(Record& record, std::string_view base, std::optional<std::string_view> value);
// The first part of a " · "-separated detail line that can be a name: not blank, no "★", no
// numeric character.
std::optional<std::string_view> byline_name(std::string_view detail);
// The names of an author text split at `separator` and then at " and ", trimmed, empty ones left
// out.
std::vector<std::string> author_names(std::string_view text, std::string_view separator);

}  // namespace core::cite::guess
