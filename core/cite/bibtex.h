// The forms of values written into BibTeX and BibLaTeX entries: the LaTeX escape, titles with
// their capitals protected, name lists, a plain card's authors, page ranges, dates and citation
// keys. Pure functions of their input and the dialect.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cite/record.h"
#include "core/records/card.h"

namespace core::cite::bibtex {

using BibField = std::pair<std::string, std::string>;
using BibFields = std::vector<BibField>;

// Line breaks as blanks; "# $ % & _" and paired braces after a backslash; a brace without its
// partner, the backslash, "^" and "~" as text commands. So no value can unbalance an entry.
std::string escape(std::string_view text);
// The title with each word escaped, and braced where its capitals must survive: an inner capital
// in both dialects, an initial capital of a word after the first in BibTeX.
std::string protect(std::string_view title, bool biblatex);
// Appends "Last, First" names joined by " and " (braced single names); nothing for no people.
void name_list(BibFields& fields, std::string_view name, const std::vector<const Person*>& people);
// A plain card's authors: its authors list, else its byline (split for papers and PDFs, braced
// whole otherwise); none without either.
std::optional<std::vector<std::string>> authors(const Card& card);
// En dashes and single hyphens between digits as "--".
std::string pages_form(std::string_view pages);
// The BibLaTeX date of a date text ("2021-03-05", "2021-03", "2021").
std::optional<std::string> date_text(std::string_view date);
// The BibTeX month abbreviation of a date text ("mar").
std::optional<std::string> month_of(std::string_view date);
// Author's last name word (of the part before a comma, in "Family, Given"), year and first title word that is
// no stop word, slugged; "source" when all are empty.
std::string key_for(const std::vector<std::string>& names, std::optional<std::string_view> year,
                    std::string_view title);
// The text in ASCII, lower case, only a-z and 0-9.
std::string key_slug(std::string_view text);
// The lines of an extra text that are not bookkeeping ("citation key:", "item type:", and
// "arxiv:" unless `keep_arxiv`), untrimmed.
std::vector<std::string_view> extra_note_lines(std::string_view extra, bool keep_arxiv);

}  // namespace core::cite::bibtex
