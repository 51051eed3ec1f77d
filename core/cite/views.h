// What the system shows of a citation record: its title, people, year, venue, fields in display
// order, type details and the lines it keeps in its "extra" field (the open link back to the thing
// it came from, and a citation key). Pure functions of one record and the item-type table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cite/record.h"

namespace core::cite {

// The short name of a person: a non-empty family name, else the display name.
std::string short_name(const Person& person);

// The open link on one "extra" line: "Vovadavare: " then, trimmed, a web or app open link alone
// or followed by "?" and a query.
std::optional<std::string> link_from_line(std::string_view line);
// The lines of an "extra" text (split at line feeds) that are not open-link lines, untrimmed.
std::vector<std::string_view> extra_lines(std::string_view extra);
// The first open link of the record's "extra".
std::optional<std::string> open_link(const Record& record);
// The record's "extra" without its open-link lines, trimmed; none when nothing is left.
std::optional<std::string> extra_shown(const Record& record);
// Replaces the record's open-link line by one for `link` (last), or removes it.
void set_open_link(Record& record, std::optional<std::string_view> link);
// The record's "citationKey" field, else the first non-empty rest of an "extra" line that begins
// with "citation key:" in any case.
std::optional<std::string> citation_key(const Record& record);

// The title, or a bracketed description of an untitled interview, letter or case; "Untitled".
std::string display_title(const Record& record);
// Short names of the named people: "A", "A and B", "A et al.".
std::optional<std::string> short_authors(const Record& record);
// The first year 1500 to 2099 standing alone in the text (not joined to letters, digits or "_").
std::optional<std::string> first_year(std::string_view text);
// The year of the record's date.
std::optional<std::string> record_year(const Record& record);
// The record's venue: the first present of its container fields.
std::optional<std::string> container_title(const Record& record);

// People of the type's primary role, else all without a secondary role.
std::vector<const Person*> makers(const Record& record);
std::vector<const Person*> editors(const Record& record);
// The makers, else the editors, else the contributors.
std::vector<const Person*> named_people(const Record& record);
// People whose role is not one of the eleven secondary roles, in order.
std::vector<const Person*> primary_creators(const std::vector<Person>& people);
// "by A", "by A and B", "by A et al." for the people of `role`; none without them.
std::optional<std::string> people_phrase(const Record& record, std::string_view role, std::string_view lead);

using FieldPair = std::pair<std::string, std::string>;
// Fields in the order of `order`, then the rest by name; never the title field, "title" or
// "abstractNote".
std::vector<FieldPair> ordered_fields(const Record& record, const std::vector<std::string>& order,
                                      std::string_view title_name);
// The record's fields in its type's display order (that of "document" for an unknown type).
std::vector<FieldPair> shown_fields(const Record& record);
// Short type-specific texts ("12(3)", "pp. 45-67", "2nd ed.", "to Lee and Kim"); no empty pieces.
std::vector<std::string> type_details(const Record& record);

// "1st ed.", "Revised" (already says "ed"), "Second ed.".
std::string edition_label(std::string_view edition);
// "v1.2"; a text that begins with "v" or "V" unchanged.
std::string version_label(std::string_view version);

// The first candidate that is not blank, trimmed, with "." added unless it ends in ".", "!", "?".
std::optional<std::string> as_sentence(const std::vector<std::optional<std::string_view>>& candidates);

}  // namespace core::cite
