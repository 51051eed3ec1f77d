// Reading a fetched web page into a link preview, and the small HTML text steps the page and site
// readers share. There is no HTML parser: a handful of patterns and plain searches over the whole
// text. Every step stays linear in the page on hostile input (tags that never close, quotes that
// never end), and none fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/linkcards/link_kind.h"

namespace core::linkcards {

// The preview of the page `html` fetched from `link`; none when it has neither title nor picture.
std::optional<LinkPreview> page_preview(std::string_view html, std::string_view link);
// The decoded "content" of the first meta tag whose "property" (else "name") is one of `names`.
std::optional<std::string> meta_content(std::string_view html, const std::vector<std::string>& names);
// Every opening tag `<name ...>` in document order; the name is matched without regard to case.
std::vector<std::string_view> tags_named(std::string_view html, std::string_view name);
// The quoted value of attribute `name` in `tag`, with "&amp;" read as "&".
std::optional<std::string> html_attribute(std::string_view tag, std::string_view name);
// The icon a `<link>` tag names: its rel's position in `wanted` and its href as written.
std::optional<std::pair<size_t, std::string>> icon_link(const std::vector<std::string_view>& wanted,
                                                        std::string_view tag);
// Numeric references and nine named ones decoded; anything else stays as written.
std::string unescape_entities(std::string_view text);
// Entities decoded, runs of spaces, tabs and line breaks made one space, the ends trimmed.
std::string squash_spaces(std::string_view text);
// Line breaks for "<br>", a space for every other tag.
std::string html_to_text(std::string_view html);
// The text after `open` (and after the rest of its tag when `open` does not end with ">") up to
// the next `close`.
std::optional<std::string> text_between(std::string_view open, std::string_view close, std::string_view text);
// Every text between an `open` and the next `close`, squashed, in order.
std::vector<std::string> texts_between(std::string_view open, std::string_view close, std::string_view text);

// Whether `address` is an http or https address: the only pictures and icons the app may fetch.
bool fetchable(const web::Url& address);

}  // namespace core::linkcards
