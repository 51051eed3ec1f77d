// The BibTeX or BibLaTeX entries of a sheet's things: one entry per source (the first thing of a
// source wins), keys made unique, entries in key order. Pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/cite/bibtex.h"
#include "core/cite/identities.h"
#include "core/cite/quotes.h"

namespace core::cite::bibtex {

struct Entry {
  std::string kind;
  BibFields fields;
  std::string key;       // the base key, before it is made unique
  std::string identity;  // entries of one identity describe one source
};

// A key as an entry may carry it: without white space and , { } " # % ' ( ) = \ ~.
std::string clean_key(std::string_view key);
// The entry of one thing, or none for a thing that names no outside source or has no title.
std::optional<Entry> entry(const CitedThing& thing, bool biblatex, bool abstracts, const Aliases& aliases);
// The entry texts of the things, one per identity, keys unique, sorted by key bytes.
std::vector<std::string> entries(const std::vector<CitedThing>& things, bool biblatex, bool abstracts);
// The entry texts joined by a blank line and ended by a line feed; "\n" for none.
std::string file(const std::vector<CitedThing>& things, bool biblatex, bool abstracts);

}  // namespace core::cite::bibtex
