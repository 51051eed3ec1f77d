// Small Unicode helpers the text code shares: blanks, lines, UTF-16 lengths, grapheme clusters
// and words. Texts are UTF-8; malformed bytes count as one character each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core::text {

// `text` without the tabs, spaces and other Unicode space separators at both ends; line breaks
// stay. A part of the argument.
std::string_view trim_spaces(std::string_view text);

// `text` without Unicode White_Space at both ends, line breaks included.
std::string_view trim_white(std::string_view text);

// The lines of `text`, cut at line feed, carriage return, vertical tab, form feed, U+0085,
// U+2028 and U+2029; every separator ends a line, so "a\r\nb" is three lines and "" is one.
std::vector<std::string_view> break_lines(std::string_view text);

// The pieces of `text` between occurrences of `at` (not empty), in order; "" is one empty piece.
std::vector<std::string_view> split_on(std::string_view text, std::string_view at);

// The code point at `at` and the length of its UTF-8 form. A malformed sequence reads as U+FFFD
// with the length of its maximal subpart (the bytes that begin a well-formed sequence, at least
// one), as ICU and browsers replace them. The core's one UTF-8 decoder.
char32_t decode_at(std::string_view text, size_t at, size_t& length);
// `bytes` as UTF-8, each malformed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);

// Code units of `text` in UTF-16.
size_t utf16_length(std::string_view text);

// Extended grapheme clusters in `text`.
size_t grapheme_count(std::string_view text);
// `text` when it has at most `limit` clusters; else its first limit - 1 clusters, trimmed, and
// "…".
std::string cut_to(std::string_view text, size_t limit);

// The first `count` clusters of `text`.
std::string first_clusters(std::string_view text, size_t count);

// Words by Unicode word segmentation, counting only segments with a letter or a digit.
size_t word_count(std::string_view text);

// Unicode lower case of the whole text (full mappings).
std::string lower(std::string_view text);

}  // namespace core::text
