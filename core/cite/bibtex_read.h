// Reading BibTeX and BibLaTeX text: the entry scanner with its macros, groups and quoted values,
// names lists, the plain text of LaTeX-marked values, and one raw entry turned into a citation
// record. Nothing here fails: malformed input is skipped or cut short at the next entry, and an
// entry whose macros expand too far is left out.
//
// The scanner works on UTF-8 bytes (bytes that are not UTF-8 read as U+FFFD); positions are byte
// offsets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cite/record.h"

namespace core::cite::bibtex_read {

using Chars = std::u32string;
// Lower-case macro name -> value; starts with the months "jan" to "dec".
using Macros = std::map<std::string, std::string, std::less<>>;
// Field name -> raw value, in the order read; a repeated name keeps its later value, placed later.
using Fields = std::vector<std::pair<std::string, std::string>>;

// One raw entry: values with macros substituted and "#" parts joined, LaTeX still in them.
struct BibEntry {
  std::string kind;  // the entry type, lower case
  std::string key;   // trimmed of spaces and tabs; may be empty
  Fields fields;
  bool operator==(const BibEntry&) const = default;

  // The raw value of a field; none when absent.
  const std::string* raw(std::string_view name) const;
};

// One entry read as a citation record.
struct Reference {
  std::string key;
  Record record;
  std::optional<std::string> arxiv;
  std::optional<std::string> venue;
};

Chars decode(std::string_view text);
// Full Unicode lower case, without a trip through ICU for ASCII text.
std::string lower_text(std::string_view text);
std::string encode(std::u32string_view chars);

// Whether the first line that is not blank and not a "%" comment begins with "@".
bool looks_like_bibtex(std::string_view text);
// Whether an entry begins at byte `at`: "@" alone on its line so far, letters, spaces, "{" or "(".
bool entry_starts_at(std::string_view text, size_t at);
// The body of the group whose opening character stands at byte `at`, nested groups kept whole;
// `at` moves past its closing character, or stops before a line that starts an entry.
std::string read_group(std::string_view text, size_t& at, char close);
// The name = value pairs of an entry body up to `close`, names lower-cased, macros substituted;
// `at` moves past what was read. Without `trim` values keep their outer blanks, as @string needs.
// The text is valid UTF-8 (`entries` reads other bytes as U+FFFD first).
Fields read_fields(std::string_view text, size_t& at, char close, const Macros& macros, bool trim = true);
// The months "jan" to "dec" as macros.
Macros month_macros();

enum class Split { And = 0, Comma = 1, Words = 2 };
// The pieces of a text between the word "and", commas or white space, outside braces.
std::vector<std::string> split_names(std::string_view text, Split mode);
// One name ("Last, First", "First von Last", "Last, Jr, First", "{Braced Name}") as a person.
std::optional<Person> person(std::string_view name, std::string_view role);
// The people of a raw names value; none for no text.
std::vector<Person> people(const std::string* text, std::string_view role);
// Keywords split at "," and ";", trimmed, empty ones left out.
std::vector<std::string> split_keywords(std::string_view text);

// The plain Unicode text of a LaTeX-marked value (escapes, accents, letters, symbols, font
// commands, dashes, ties and braces resolved; white space collapsed; NFC).
std::string plain_text(std::string_view text);

// The raw entries of a text, in order; "@string" fills the macros, "@preamble" and "@comment" are
// passed over. An entry whose macros expand past 1 MiB in one value, or past 16 MiB over the whole
// text, is left out (an "@string" then defines none of the macros from the one that failed on),
// and what failed and why goes to `failures`.
std::vector<BibEntry> entries(std::string_view text, std::vector<std::string>* failures = nullptr);
// One raw entry as a record; none when it holds nothing worth keeping.
std::optional<Reference> entry_record(const BibEntry& entry);
// The records of every entry of a text that gives one.
std::vector<Reference> references(std::string_view text, std::vector<std::string>* failures = nullptr);

// The arXiv id a sequence begins with ("2101.00001v2", "hep-th/9901001"), case kept.
std::optional<std::string> arxiv_id_prefix(std::u32string_view chars);
// The arXiv id of an arXiv link, else after the first "arXiv:" (any case) that one follows.
std::optional<std::string> arxiv_in_text(std::string_view text);
// A DOI without a resolver address or "doi:" before it.
std::string clean_doi(std::string_view value);

}  // namespace core::cite::bibtex_read
