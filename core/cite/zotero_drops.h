// Text tools for what the Zotero application hands over outside its API: the drag and paste data
// of its items, the search words of a pasted reference text, and the match key that compares
// titles and names. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::cite::zotero {

// `text` as UTF-16 code units, two bytes each, no byte-order mark.
std::string utf16_bytes(std::string_view text, bool big_endian);

// How many items a Zotero drag carries: the comma-separated numbers after "zotero/item" in its
// custom data, read as UTF-16 big-endian and then little-endian; none when neither gives one.
std::optional<uint32_t> dragged_count(std::string_view custom);

// The trimmed plain text of a drop or paste when it is a Zotero citation: the custom data holds
// "zotero/item", or a drag's HTML holds a CSL entry. None otherwise or when the text is blank.
std::optional<std::string> dragged_citation(std::optional<std::string_view> plain,
                                            std::optional<std::string_view> html,
                                            std::optional<std::string_view> custom, bool dragged);

// Search words of a reference text: words of five letters or more, at most `per_line` a line and
// `total` in all, each folded form once, common bibliography words left out; spelled as written.
std::vector<std::string> words(std::string_view text, uint32_t per_line, uint32_t total);

// The match key of a text: its search fold keeping only letters and digits.
std::string plain(std::string_view text);

// How often `needle` occurs in `text`, left to right without overlap; 0 for an empty needle.
size_t occurrences(std::string_view text, std::string_view needle);

}  // namespace core::cite::zotero
