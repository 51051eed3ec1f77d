// Papers named in pasted text: the DOIs (or, failing those, arXiv ids) a text mentions, and the
// stricter reading of a text as references, one paper each. Pure functions of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::cite::found {

// One resolver or abstract-page link per distinct DOI, in order of first appearance; the arXiv
// ids only when the text names no DOI.
std::vector<std::string> links_in_one(std::string_view text);
// One link per reference of a reference list or of a single reference; none when the text does
// not read as references.
std::optional<std::vector<std::string>> links(std::string_view text);
// Whether a year 1800 to 2099 stands as a word of its own in the text.
bool has_year(std::string_view text);

// The text of the first n + 8 characters, or fewer at the text's end.
std::string chars_through(std::u32string_view chars, size_t n);
// The lines of a text (at every line break character), trimmed of spaces and tabs; empty ones kept.
std::vector<std::string_view> trimmed_pieces(std::string_view text);
// The query pieces that are not empty and not tracking ("utm_*", "gclid", "fbclid", "si", "ref").
std::vector<std::string_view> kept_query_pieces(const std::vector<std::string_view>& pieces);

}  // namespace core::cite::found
