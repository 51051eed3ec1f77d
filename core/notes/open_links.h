// The links that open things elsewhere: "obsidian://open" links to a vault's notes, and our own
// open links (the "vovadavare://open" scheme and the web site's "/open" address) naming a
// workspace, a sheet or a card. Pure text functions; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/uuid.h"

namespace core::notes {

// "https://" + the web site's host + "/open". The host is fixed when the core is built.
std::string_view web_open_address();

// "%" and two hexadecimal digits become that byte; other "%" and "+" stay; invalid UTF-8 in the
// result becomes U+FFFD.
std::string percent_decode(std::string_view text);

// The decoded value of the first "&"-separated pair whose decoded name is `key` (a pair without
// "=" has an empty value), or none.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

// "obsidian://open?vault=…&file=…" with both parts percent-encoded (all but letters, digits and
// "-._~"); a final ".md" of `path` in any case is left out.
std::string obsidian_open_url(std::string_view vault, std::string_view path);

struct ObsidianNote {
  std::string vault;
  std::string path;  // as the link gives it, no extension added or removed
  bool operator==(const ObsidianNote&) const = default;
};

// The note an "obsidian://open?vault=…&file=…" or "obsidian://vault/{vault}/{path}" link names
// (scheme in any case, white space around it ignored); none for any other text.
std::optional<ObsidianNote> parse_open_url(std::string_view link);

// The web open link of a workspace and, when given, one of its sheets.
std::string web_open_link(const Uuid& workspace, const std::optional<Uuid>& sheet);

struct OpenLinkParts {
  std::optional<Uuid> workspace;
  std::optional<Uuid> sheet;
  bool operator==(const OpenLinkParts&) const = default;
};

// The "card" id of one of our open links (either form, compared byte for byte), or none.
std::optional<Uuid> link_card_id(std::string_view link);
// The workspace and sheet ids of one of our open links; none when it names neither.
std::optional<OpenLinkParts> open_link_parts(std::string_view link);

}  // namespace core::notes
