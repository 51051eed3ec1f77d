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

namespace core::cite {

struct CitedThing;

// The thing's title for citations: the card's title, else its own, else its file's name without
// folder and extension; each trimmed, empty ones skipped.
std::optional<std::string> source_name(const CitedThing& thing);
// The card's site as the publisher's name; none for a PDF card, a card taken from a page, or a
// site that is empty, a link, the DOI resolver or the thing's own link.
std::optional<std::string> source_site(const CitedThing& thing);

}  // namespace core::cite

namespace core::cite::guess {

// One row of the site table: an item type and the sites that suggest it, each a host optionally
// followed by "/" and a path prefix.
struct SiteRow {
  std::string_view type;
  std::vector<std::string_view> sites;
};
// The rows in the order they are tried.
const std::vector<SiteRow>& site_table();

// The item type a link's site suggests: a ".pdf" on a government host is a report, then the first
// row of the site table that matches, then blogs, theses and official hosts by their form.
std::optional<std::string> type_for_link(std::string_view link);
// `type` and its related types, best first, at most seven, "webpage" among them.
std::vector<std::string> near(std::string_view type);
// The candidate item types of a thing: its record's type and those near it, else a guess from the
// card's kind, its link's site, DOI and arXiv id; a file without a link is a document.
std::vector<std::string> types(const CitedThing& thing);
// The thing's record (moved to `type` when given), else a record guessed from its card and link;
// none without a title or for a type the table does not know. `accessed` is today's date.
std::optional<Record> record(const CitedThing& thing, std::optional<std::string_view> type,
                             std::string_view accessed);

}  // namespace core::cite::guess
