// The interface's vault functions: note and sheet links, links found in and rewritten in notes,
// the notes and canvases of a vault, a sheet's standalone note and renames in it, and reading a
// note's tags and plain text. All are pure but `vault_files`, which lists a folder; any thread may
// call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/notes/open_links.h"
#include "service/frame.h"

namespace service {

using ObsidianNote = core::notes::ObsidianNote;

// The ids of one of our open links, as upper-case UUID text.
struct ZazezLinkParts {
  std::optional<std::string> workspace;
  std::optional<std::string> sheet;
  bool operator==(const ZazezLinkParts&) const = default;
};

std::string obsidian_open_url(std::string_view vault, std::string_view path);
std::optional<ObsidianNote> parse_open_url(std::string_view link);
// The web open link; fails with "{text} isn't an id" for the first text that is not one (the
// sheet's first).
Answer<std::string> open_link(std::string_view workspace, std::optional<std::string_view> sheet);
std::optional<std::string> link_card_id(std::string_view link);
std::optional<ZazezLinkParts> open_link_parts(std::string_view link);

}  // namespace service
