// The link card record's operations: its JSON form through the core's record (so sheet.json,
// clippings and card.json carry the core's bytes), the picture files it keeps, the placeholder
// shown while a preview is fetched, its words, archived card folders and the canvas's
// pasteboard types.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sheets/Sheet.h"
#include "common/result.h"
#include "core/records/card.h"

namespace cards {

using sheets::Card;

// The case of a raw value text, or none for any other text.
std::optional<Card::Kind> kindFromRaw(std::string_view raw);
std::optional<Card::Size> sizeFromRaw(std::string_view raw);

// The core's record and back; an unknown kind or size fails.
vova::Result<Card, std::string> fromCore(const core::Card& card);
core::Card toCore(const Card& card);
// The JSON value as the core reads and writes it.
vova::Result<Card, std::string> fromValue(const core::json::Value& value);
core::json::Value toValue(const Card& card);

// Hash over all 19 fields, agreeing with equality.
size_t hashValue(const Card& card);

// The ids present among picture, icon and shot, in that order.
std::vector<core::Uuid> pictureIDs(const Card& card);
// The card shown at once for a dropped, pasted or added address until its preview arrives.
Card loading(std::string_view address);
// The card's words for search: title, byline, summary, note, detail, site, one a line.
std::string allText(const Card& card);
// A sheet's words: its strokes' texts, then each placed thing's card words or title.
std::string allText(const sheets::Sheet& sheet);

// The encyclopedia whose pages get page-size placeholders, language subdomains included.
inline constexpr std::string_view kEncyclopedia = "wikipedia.org";

namespace ArchivedCard {
// The first attached file of the folder's card.json that is a regular file under files/.
std::optional<std::string> firstFile(const std::string& folder);
// Copies the regular files below source/pictures and source/files into destination, keeping
// files already there; links are neither followed nor copied; failures are skipped.
void copyFiles(const std::string& source, const std::string& destination);
}  // namespace ArchivedCard

// The canvas's own copied things as JSON.
const QString& clippingType();
// An archived card folder's path, as UTF-8 text.
const QString& archivedCardType();

}  // namespace cards
