// Between Readwise highlights and the cards of a sheet: a highlight's quote card, the places of a
// group of them, and the payload that makes a quote card a new Readwise highlight.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/sheets/Sheet.h"
#include "core/json/value.h"
#include "service/readwise.h"

namespace readwise {

// The core's quote card of the highlight; when it can't be made, a plain quote card of the words.
sheets::Card card(const service::ReadwiseHighlight& highlight, const service::ReadwiseSource& source);
// Centres of a group of cards around `centre`.
std::vector<core::Spot> placements(const std::vector<core::Extent>& sizes, core::Spot centre,
                                   double gap = 26);
// The highlight a quote card makes, with `back` the link to the sheet it came from; none for
// anything but a quote card, or one that gives nothing to send.
std::optional<core::json::Object> highlightPayload(const sheets::SheetImage& thing,
                                                   const std::optional<std::string>& back);

}  // namespace readwise
