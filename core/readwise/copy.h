// What the local copy of the Readwise library does with its records: merging a fetched export
// page, checking the quote cards of sheets against it, finding highlights and sources by words,
// and listing one source's highlights in reading order. Pure functions; a merge makes a new copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/readwise/library.h"

namespace core::readwise {

// The copy with the page taken in: sources and highlights put in, then the page's deleted
// highlights and the highlights of its deleted sources removed and remembered; `asked` is `now`.
Library merge_page(const Library& copy, const Page& page, double now);

// A quote card of a sheet as the check sees it.
struct Quote {
  std::string id;  // the thing's id
  int64_t readwise = 0;
  std::optional<std::string> words;
  std::optional<std::string> note;
  std::optional<std::string> missing;  // the card's mark that its source is gone
  bool operator==(const Quote&) const = default;
};

// The quote's highlight has other words or note now (or is back after being marked deleted).
struct Changed {
  std::string id;
  std::optional<std::string> words;
  std::optional<std::string> note;
  bool operator==(const Changed&) const = default;
};
// The quote's highlight was deleted in Readwise.
struct Deleted {
  std::string id;
  bool operator==(const Deleted&) const = default;
};
using Finding = std::variant<Changed, Deleted>;

// The mark a quote card carries once its highlight is gone.
inline constexpr std::string_view kDeletedMark = "Deleted in Readwise";

// What the copy says of one quote; none when it is up to date or the copy never saw its highlight.
std::optional<Finding> check_quote(const Library& copy, const Quote& quote);

struct Named {
  Source source;
  uint32_t highlights = 0;  // all the copy holds for the source
  bool operator==(const Named&) const = default;
};
struct Found {
  std::vector<Named> sources;
  std::vector<Highlight> highlights;
  bool operator==(const Found&) const = default;
};

// Highlights holding every word (in search form, compared as given) in their text, note, tags or
// source, those holding them in their own text and note first, newest first, at most `limit`; and
// up to four sources holding every word, most highlights first. No words: the newest highlights.
Found find(const Library& copy, const std::vector<std::string>& words, uint32_t limit);

// A source's highlights: by location, those without one last, then oldest first.
std::vector<Highlight> highlights_of(const Library& copy, int64_t source);

}  // namespace core::readwise
