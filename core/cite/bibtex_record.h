// A BibTeX or BibLaTeX entry made from a citation record: its entry type, the fields in the order
// they are written, and the text of a finished entry. Pure functions of their arguments.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/cite/bibtex.h"
#include "core/cite/record.h"

namespace core::cite::bibtex {

struct KindFields {
  std::string kind;
  BibFields fields;
};

// The entry type and fields of a record; `link` replaces the record's own url. The note keeps the
// record's "arXiv:" extra lines unless `keep_arxiv` is false (the entry carries the id as eprint).
KindFields from_record(const Record& record, std::optional<std::string_view> link, bool biblatex,
                       bool abstracts, bool keep_arxiv = true);

// A DOI or link as written into an entry: unchanged but for its braces, percent-encoded, which
// would otherwise unbalance the entry.
std::string link_form(std::string_view text);

// "@kind{key,\n" then the fields as "  name = {value}" lines joined by ",\n" (a month
// abbreviation unbraced), then "\n}".
std::string entry_text(std::string_view kind, std::string_view key, const BibFields& fields);

// Per base, the last suffix `unique_key` handed out; shared by the calls of one `used` set, it
// spares many keys of one base from trying every taken suffix again.
using SuffixesTaken = std::map<std::string, int, std::less<>>;
// The keys of entries in order, each its base key when still unused, else the base with "b" to
// "z", then 27, 28 ... appended, keys differing only in ASCII case counting as one; every key is
// added to `used` in that folded form.
std::string unique_key(std::string_view base, std::set<std::string>& used, SuffixesTaken* taken = nullptr);

}  // namespace core::cite::bibtex
