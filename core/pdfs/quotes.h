// Finding a card's quoted words again in the text of its PDF page, and the cards a sheet took
// from one PDF. Page text differs from copied words in spacing, line-end hyphens, ligatures and
// case, so both sides are compared in a normalised form that remembers where each character came
// from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/types.h"

namespace core::pdfs {

// Offsets in UTF-16 code units into the searched page text, end exclusive.
struct TextSpan {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

// Characters without white space, soft hyphens and line-end hyphens, each in NFKC and lower case
// on its own, with the UTF-16 offset of the character each came from.
struct Normalised {
  std::u32string chars;
  std::vector<uint64_t> offsets;
};
Normalised normalise(std::string_view text);

// The first index at or after `start` where `needle` occurs in `haystack`; none for an empty or
// longer needle.
std::optional<size_t> find_from(std::u32string_view haystack, std::u32string_view needle, size_t start);

// Where `quote` lies in `page_text`: the whole quote, else its first and last 24 normalised
// characters in that order.
std::optional<TextSpan> find_quote(std::string_view page_text, std::string_view quote);

// A card of the sheet cut from a PDF.
struct TakenFromPdf {
  Uuid thing;
  int64_t page = 0;
  std::optional<std::string> words;  // a quote card's summary, when not blank
  std::optional<Frame> region;
  bool operator==(const TakenFromPdf&) const = default;
};

// The things whose file is `file` and whose card has a page, except the PDF's own card, in sheet
// order.
std::vector<TakenFromPdf> taken_from_pdf(const doc::CoreSheet& sheet, std::string_view file);

}  // namespace core::pdfs
