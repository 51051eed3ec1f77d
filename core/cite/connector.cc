/*
 * Builds the connector item of one thing and, on top of it, the rows of a sheet's source list.
 * `item` passes a thing through `eligible`, takes its record and turns fields, people, tags and
 * notes into JSON. `sources` groups things by identity and stores that item as compact text beside
 * the words of `under_line`. A row that so far holds only quotes takes its description from the
 * first other thing that joins it.
 */
#include "core/cite/connector.h"

#include <algorithm>

#include "core/cite/guess.h"
#include "core/cite/identities.h"
#include "core/cite/item_types.h"
#include "core/cite/links.h"
#include "core/cite/quotes.h"
#include "core/cite/sources.h"
#include "core/cite/views.h"
#include "core/json/writer.h"
#include "core/text/unicode.h"

namespace core::cite::connector {

namespace {

// A card needs a title and one thing that points to a source: a record, a link or one of three
// kinds. A "repo" card with a title but no link passes. Without a card, both a link and a title
// are needed, and a record alone does not help.
bool eligible(const CitedThing& thing) {
  const bool has_link = thing.link && !thing.link->empty();
  if (thing.card) {
    const Card& card = *thing.card;
    if (card.title.empty()) return false;
    return thing.record || has_link || card.kind == "repo" || card.kind == "paper" || card.kind == "video";
  }
  return has_link && thing.title && !thing.title->empty();
}

// A person with a family name gets two name fields, the first one present even when empty. Anyone
// else, such as an organisation, has the whole shown name in "lastName", with "fieldMode" 1
// marking it as a single-field name.
json::Value creator(const Person& person) {
  json::Object out;
  if (person.family && !person.family->empty()) {
    out.set("firstName", json::Value(person.given.value_or("")));
    out.set("lastName", json::Value(*person.family));
  } else {
    out.set("lastName", json::Value(person.shown()));
    out.set("fieldMode", json::Value(1));
  }
  out.set("creatorType", json::Value(person.role));
  return json::Value(std::move(out));
}

// The view points into the thing's card, so it is valid only as long as the thing is.
std::optional<std::string_view> detail_of(const CitedThing& thing) {
  if (!thing.card || !thing.card->detail) return std::nullopt;
  return std::string_view(*thing.card->detail);
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte is fine for UTF-8, as no byte of a multi-byte character equals an ASCII
  // one.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<json::Value> item(const CitedThing& thing, std::optional<std::string_view> chosen,
                                const std::optional<Origin>& origin, std::string_view today) {
  if (!eligible(thing)) return std::nullopt;
  auto record = guess::record(thing, chosen, today);
  if (!record) return std::nullopt;
  std::string card_link;
  if (origin) {
    // Has to come before the fields are copied into `out`: a later change to the record would not
    // reach the item.
    card_link = origin->link + "&card=" + thing.id.to_string();  // ids print in upper case
    set_open_link(*record, card_link);
  }
  json::Object out;
  out.set("itemType", json::Value(record->type));
  for (const auto& [name, value] : record->fields) out.set(name, json::Value(value));
  json::Array creators;
  for (const Person& person : record->people) creators.push_back(creator(person));
  out.set("creators", json::Value(std::move(creators)));
  // A guessed record gets no "tags" member at all, while a thing's own record without tags gets an
  // empty list.
  if (thing.record) {
    json::Array tags;
    for (const std::string& tag : record->tags)
      tags.push_back(json::Value(json::Object{{"tag", json::Value(tag)}}));
    out.set("tags", json::Value(std::move(tags)));
  }
  // The quote and the link back share one note, in that order. With neither, the item has no
  // "notes" member.
  std::string note;
  if (thing.card && thing.card->kind == "quote" && thing.card->summary && !thing.card->summary->empty())
    note = "<blockquote>" + escape_html(*thing.card->summary) + "</blockquote>";
  if (origin)
    note += "<p>Added from the sheet <a href=\"" + escape_html(card_link) + "\">" +
            escape_html(origin->name.value_or("")) + "</a> in Vovadavare</p>";
  if (!note.empty()) {
    json::Array notes;
    notes.push_back(json::Value(json::Object{{"note", json::Value(std::move(note))}}));
    out.set("notes", json::Value(std::move(notes)));
  }
  return json::Value(std::move(out));
}

std::string under_line(const CitedThing& thing) {
  std::vector<std::string> parts;
  std::optional<std::string> label;
  if (thing.record) label = item_type_label(thing.record->type);  // a type outside the table is worded
  if (label && !label->empty()) parts.push_back(*label);
  if (thing.card && thing.card->byline && !thing.card->byline->empty()) parts.push_back(*thing.card->byline);
  if (thing.card) {
    const std::string& site = thing.card->site;
    // The site is dropped when it repeats the link, is an address itself or equals the type label.
    // With no label the last test passes, since an empty optional differs from every string.
    if (!site.empty() && !(thing.link && site == *thing.link) && !site.starts_with("http") && site != label)
      parts.push_back(site);
  }
  std::optional<links::Parsed> room;
  if (thing.link)
    if (const auto& parsed = links::parsed(*thing.link, room)) {
      std::string_view host = parsed->host;
      if (host.starts_with("www.")) host.remove_prefix(4);
      const std::string lowered = text::lower(host);
      bool shown = false;
      for (const auto& part : parts) shown = shown || text::lower(part) == lowered;
      if (!host.empty() && !shown) parts.emplace_back(host);
    }
  // Parts stand in order of preference, so when all four are there it is the host that goes.
  if (parts.size() > 3) parts.resize(3);
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " \u00B7 ") + part;
  return out;
}

std::vector<ExportedSource> sources(const doc::CoreSheet& sheet, std::string_view today) {
  const links::ReadOnce once;
  const auto things = cited_things(sheet, std::nullopt);
  const Aliases aliases = Identities::of_things(things);
  std::vector<ExportedSource> rows;
  // Made without a chosen type or an origin, so the stored item has no link back. A thing that
  // `eligible` refuses gives no text, yet its row is still listed.
  auto item_text = [&](const CitedThing& thing) -> std::optional<std::string> {
    auto made = item(thing, std::nullopt, std::nullopt, today);
    if (!made) return std::nullopt;
    return json::to_text(*made, json::Layout::Compact);
  };
  for (const CitedThing& thing : things) {
    if (!thing.card && !thing.link && !thing.file) continue;
    if (thing.card && (thing.card->kind == "sheet" || thing.card->kind == "obsidian")) continue;
    if (thing.link && links::is_obsidian_note(*thing.link)) continue;
    const std::string title = source_name(thing).value_or("Untitled");
    std::optional<std::string_view> link;
    if (thing.link) link = *thing.link;
    std::string id = Identities::of(aliases, thing, link, title);
    const bool quote = thing.card && thing.card->kind == "quote";
    std::optional<std::string> zotero;
    // A reference on a card marked missing is passed over; a later card of the same source can
    // still supply one.
    if (thing.card && thing.card->zotero && !thing.card->missing) zotero = thing.card->zotero;
    auto row = std::find_if(rows.begin(), rows.end(), [&](const ExportedSource& r) { return r.id == id; });
    if (row != rows.end()) {
      row->cards.push_back(thing.id.to_string());
      if (!row->zotero) row->zotero = zotero;
      // Read before `only_quotes` is updated below, so the takeover happens once: after a quote, a
      // link and a card, the row is described by the link and the card only adds its id.
      if (row->only_quotes && !quote) {
        row->title = title;
        row->item = item_text(thing);
        row->under = under_line(thing);
        row->from = thing.id.to_string();
        row->types = guess::types(thing);
      }
      row->only_quotes = row->only_quotes && quote;
      continue;
    }
    ExportedSource made;
    // The DOI comes from the record if it has that field, else from the card's detail, else from
    // the link. The arXiv id below goes through the last two steps only and loses its version
    // whichever gave it.
    if (thing.record && thing.record->fields.contains("DOI")) {
      made.doi = std::string(*thing.record->field("DOI"));
    } else {
      made.doi = sources::tagged("doi:", detail_of(thing));
      if (!made.doi && link) made.doi = links::doi(*link);
    }
    made.arxiv = sources::tagged("arXiv:", detail_of(thing));
    if (!made.arxiv && link) made.arxiv = links::arxiv_id(*link);
    if (made.arxiv) made.arxiv = sources::without_version(*made.arxiv);
    made.id = std::move(id);
    made.title = title;
    made.under = under_line(thing);
    made.cards = {thing.id.to_string()};
    made.zotero = zotero;
    made.from = thing.id.to_string();
    made.types = guess::types(thing);
    made.item = item_text(thing);
    made.only_quotes = quote;
    // A file that also has a link counts as a link.
    made.is_file = thing.file && !thing.link;
    rows.push_back(std::move(made));
  }
  return rows;
}

}  // namespace core::cite::connector
