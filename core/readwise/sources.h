// What the system makes of Readwise sources and highlights apart from reading answers: links into
// the Readwise site, the name of the service a source came from, the citation record of a source,
// the quote card of a highlight with its locator, the payload that sends a quote card to Readwise,
// and the places of covers around a point. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cite/record.h"
#include "core/json/value.h"
#include "core/readwise/library.h"
#include "core/types.h"

namespace core {
struct Card;
}

namespace core::readwise {

// The Readwise site's page that opens one highlight.
std::string page_of(int64_t highlight);
// The source's own link, else its Readwise page, else its book review page there.
std::string link_of(const Source& source);
// The display name of the service a source came through ("Kindle", "the web"); none without one.
std::optional<std::string> via_name(const Source& source);
// The host of a link without a first "www."; none when it has none.
std::optional<std::string> site_host(std::string_view link);
// The citation record of a source, typed from its category (and link).
cite::Record source_record(const Source& source);

// Where a highlight lies: "p. 12", "loc. 1,234" or "12:34"; none without a positive location of a
// known type.
std::optional<std::string> locator(const Highlight& highlight);
// The quote card of a highlight of `source`.
Card highlight_card(const Highlight& highlight, const Source& source);

// The object that creates a Readwise highlight from a quote card; none when the card is no quote,
// came from Readwise, stands for an Obsidian note or has no words. Texts are cut to Readwise's
// lengths; `back` is the link back to the sheet.
std::optional<json::Value> highlight_for(const Card& card, std::string_view picture_id,
                                         std::optional<std::string_view> link, bool from_obsidian,
                                         std::optional<std::string_view> back);

// Centres of cards of the given sizes in rows of at most three, the whole grid centred on
// `center`, rows running down; in input order.
std::vector<Spot> grid(const std::vector<Extent>& sizes, Spot center, double gap);

}  // namespace core::readwise
