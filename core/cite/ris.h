// Reading RIS: recognising RIS text, cutting it into entries of tagged lines, and one entry as a
// citation record through the RIS type and tag tables (built once, on first use). Also the small
// line helpers the RIS writer shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cite/record.h"

namespace core::cite::ris {

struct RisLine {
  std::string tag;
  std::string value;
  bool operator==(const RisLine&) const = default;
};
using RisEntry = std::vector<RisLine>;

// Whether the first line that is not blank is a "TY  - CODE" line.
bool is_ris(std::string_view text);
// The entries of a text, each from its TY line to its ER line (not kept); continuation lines
// joined to the line before with a line feed.
std::vector<RisEntry> records(std::string_view text);
// One entry as a record and its key (the first ID value, or empty); none when it gives neither a
// field nor a person.
std::optional<std::pair<Record, std::string>> read(const RisEntry& lines);

// What a tag holds for an item type: a field name, "@" and a role, or none.
std::optional<std::string> field(std::string_view tag, std::string_view type);
// The item type of a RIS type code (upper-cased); "document" for codes not in the table.
std::string type_of_code(std::string_view code);
// "2020/03/15/" -> "2020-03-15"; other text kept when it reads as a date; none otherwise.
std::optional<std::string> read_date(std::string_view text);
// "Smith, John" -> family and given; "Plato" -> a single name; none for an empty first piece.
std::optional<Person> read_person(std::string_view text, std::string_view role);

// The non-empty values of the lines whose tag is one of `tags`, in line order.
std::vector<std::string_view> values_of(const RisEntry& lines, const std::vector<std::string_view>& tags);
std::optional<std::string> first_value(const RisEntry& lines, std::string_view tag);
// Each line of each text (split at line feeds), trimmed of spaces and tabs; empty lines kept.
std::vector<std::string> note_lines(const std::vector<std::string_view>& texts);
// Appends (tag, value) with the value's line breaks joined by one space, or kept as line feeds
// when `keep_breaks` and no continuation would read as a tag line; nothing for a blank value.
void push_line(RisEntry& lines, std::string_view tag, std::optional<std::string_view> value,
               bool keep_breaks);

}  // namespace core::cite::ris
