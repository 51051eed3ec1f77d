/*
 * Turns highlights into cards and cards into highlights by passing JSON text through the service
 * functions, and leaves the placing of a group to the service too.
 */
#include "app/readwise/Highlights.h"

#include "app/sheets/Cards.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "service/vault.h"

namespace readwise {

// Making the card, parsing its JSON and reading the card from it can each fail; every failure
// falls through to the plain card, so a caller always gets one.
sheets::Card card(const service::ReadwiseHighlight& highlight, const service::ReadwiseSource& source) {
  if (auto made = service::readwise_highlight_card(highlight, source)) {
    if (auto value = core::json::parse(*made)) {
      if (auto read = cards::fromValue(*value)) return *read;
    }
  }
  sheets::Card plain;
  plain.kind = sheets::Card::Kind::quote;
  plain.size = sheets::Card::Size::card;
  plain.title = source.title;
  plain.site = "Readwise";
  plain.summary = highlight.text;
  return plain;
}

std::vector<core::Spot> placements(const std::vector<core::Extent>& sizes, core::Spot centre, double gap) {
  return service::readwise_cover_size(sizes, centre, gap);
}

std::optional<core::json::Object> highlightPayload(const sheets::SheetImage& thing,
                                                   const std::optional<std::string>& back) {
  if (!thing.card || thing.card->kind != sheets::Card::Kind::quote) return std::nullopt;
  const std::string card = core::json::to_text(cards::toValue(*thing.card), core::json::Layout::Compact);
  const bool obsidian = thing.link && service::parse_open_url(*thing.link).has_value();
  // These views borrow the characters of strings held by the caller, so they are good for the call
  // below but must not be kept.
  std::optional<std::string_view> link, backLink;
  if (thing.link) link = *thing.link;
  if (back) backLink = *back;
  auto made = service::readwise_card_for(card, thing.id.to_string(), link, backLink, obsidian);
  // The answer is wrapped twice, and an empty layer at either level ends in none.
  if (!made || !*made) return std::nullopt;
  auto value = core::json::parse(**made);
  if (!value || !value->is_object()) return std::nullopt;
  return *value->if_object();
}

}  // namespace readwise
