// A sheet written as Markdown for its folder's sheet.md: the things top to bottom, the count of
// pen drawing, the handwriting read so far and the threads, each thing followed by a comment
// naming its kind, short id and frame, so readers without a JSON parser see what is on the sheet.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/store/things.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core::text {

// The whole sheet.md text. `boxes` are the frames the application drew, by thing id; `folder`
// is where handwriting.json is read from (no handwriting section without it); `offset` is the
// local time zone's offset from UTC in seconds, used for an unnamed sheet's title.
std::string sheet_markdown(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                           const std::optional<std::string>& folder, int32_t offset);

// The sheet's plain pen lines: strokes that are no sticker, words, note or area.
uint32_t pen_strokes(const doc::CoreSheet& sheet);

// The label of a link-like thing: its title as a Markdown link to its link, the title, the link in
// angle brackets or "untitled".
std::string link_label(const Item& thing);

// `text` as Markdown quote lines, one per line feed ("a\n" gives "> a" and ">").
std::vector<std::string> quote_lines(std::string_view text);

// "- {from} → {to} (label)" for each thread whose pins and pinned things are all found.
std::vector<std::string> thread_lines(const std::vector<doc::CoreThread>& threads,
                                      const std::map<Uuid, Uuid>& thing_of_pin,
                                      const std::map<Uuid, const Item*>& things);

// YYYY-MM-DDTHH:MM:SSZ of the whole second at or before `seconds`, the year at least four
// characters; NaN counts as 0, and moments outside the years -9999 to 9999 as 1970.
std::string utc_stamp(double seconds);

}  // namespace core::text
