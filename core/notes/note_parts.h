// What the app reads of a vault note: its tags and body, whether the vault writer generated it,
// and a plain-text excerpt cut at word boundaries. Pure; any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::notes {

struct ReadNote {
  std::vector<std::string> tags;  // first appearance kept, no two equal in lower case
  std::string body;               // the note after its front matter
  bool operator==(const ReadNote&) const = default;
};

// Tags from the front matter's "tag"/"tags" key and from "#words" in the body outside fenced
// code (not all-numeric ones), and the body.
ReadNote note_parts(std::string_view text);

// Whether the front matter holds the line "vovadavare: generated".
bool is_generated(std::string_view text);

// The plain words of Markdown a line each, the first heading equal to `dropping` left out, cut
// to `limit` word-boundary segments ending in "…".
std::string plain_text(std::string_view markdown, std::optional<std::string_view> dropping, uint32_t limit);

}  // namespace core::notes
