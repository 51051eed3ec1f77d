// Markdown pages and notes reduced to plain words, their front matter split off, and the card a
// Markdown page is shown as on a sheet.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::notes {

// The plain words of Markdown text, a line each: fenced code, empty lines and rules dropped, block
// marks, links, embeds and emphasis marks removed. A first heading equal to `title` (in lower
// case) is dropped; with a `limit` the text is cut to that many grapheme clusters, ending in "…".
std::string read_note(std::string_view text, std::optional<std::string_view> title,
                      std::optional<size_t> limit);

// The lines `read_note` keeps, handed to `keep` one at a time until it answers false.
void plain_lines(std::string_view text, std::optional<std::string_view> title,
                 const std::function<bool(std::string&&)>& keep);

struct FrontMatter {
  std::vector<std::string> lines;  // between the fences, empty without front matter
  std::string body;
};

// YAML front matter between a first line "---" and a later "---" or "..."; without both, the
// body is the whole text unchanged.
FrontMatter split_front_matter(std::string_view text);

struct PageCard {
  std::string title;
  std::string file_name;  // ends in ".md"
  std::string summary;
  std::string detail;  // "1 word", "{n} words"
  std::string words;
  bool operator==(const PageCard&) const = default;
};

// The card of a Markdown page: title from its first heading (else first line), a file name made
// from the title, up to 360 clusters of summary and the word count.
PageCard page_card(std::string_view text);

}  // namespace core::notes
