/*
 * Turns BibTeX and RIS text into canvas cards, and a single BibTeX entry into a record. For cards,
 * the core splits the text into references, each readable one becomes a library item, and the item
 * becomes a card with its link; RIS references take risItem and the others itemFromReference. The
 * path for one record uses the same item step, then drops the citation key from the JSON. Readers
 * only passes the paste's questions on to these functions and the core.
 */
#include "app/zotero/BibTeXReader.h"

#include "app/zotero/Zotero.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace citations::BibTeXReader {

namespace {

std::optional<std::string> recordField(const core::cite::Record& record, std::string_view name) {
  auto value = record.field(name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// The listing record the core makes for a RIS reference; the card's bare facts when it can't.
service::ZoteroItem risItem(const service::ReadReference& reference, const core::cite::Record& record) {
  if (auto made = service::zotero_item_from_record(reference.key, reference.record)) return *made;
  service::ZoteroItem item{.key = reference.key, .kind = record.type};
  auto shown = service::record_read(reference.record);
  // The title falls back in steps: the display title when the record can be shown, else its title
  // field, else "Untitled".
  item.title = shown ? shown->display_title : recordField(record, "title").value_or("Untitled");
  item.record = reference.record;
  return item;
}

}  // namespace

// Only an unreadable record stops this. When the record reads but can't be shown, the item still
// gets its title field, DOI and links, and is left without authors and year.
std::optional<service::ZoteroItem> itemFromReference(const service::ReadReference& reference) {
  auto record = service::read_record_json(reference.record);
  if (!record) return std::nullopt;
  service::ZoteroItem item{.key = reference.key, .kind = record->type};
  auto shown = service::record_read(reference.record);
  item.title = shown ? shown->display_title : recordField(*record, "title").value_or("Untitled");
  if (shown) {
    for (const service::PersonInfo& person : shown->makers) {
      if (person.name) {
        item.authors.push_back(*person.name);
        continue;
      }
      std::string name;
      // Empty or missing parts are skipped and the space goes in only between two parts, so a
      // maker with just a family name gets no leading space.
      for (const auto& part : {person.given, person.family}) {
        if (!part || part->empty()) continue;
        if (!name.empty()) name += " ";
        name += *part;
      }
      item.authors.push_back(name);
    }
    item.year = shown->year;
  }
  item.venue = reference.venue;
  item.doi = recordField(*record, "DOI");
  item.arxiv = reference.arxiv;
  item.url = recordField(*record, "url");
  item.abstract_note = recordField(*record, "abstractNote");
  item.record = reference.record;
  return item;
}

std::optional<canvas::CitationReader::Read> cards(const std::string& text) {
  auto read = service::read_references(text);
  if (!read || read->format.empty()) return std::nullopt;
  canvas::CitationReader::Read out;
  out.format = read->format;
  for (const service::ReadReference& reference : read->references) {
    auto record = service::read_record_json(reference.record);
    if (!record) continue;
    // Counts readable references, while cards stops growing at kMostCards: 250 readable entries
    // give entries = 250 and 200 cards.
    ++out.entries;
    // Past the cut only the count matters: a long file costs no cards it will not show.
    if (out.cards.size() >= kMostCards) continue;
    auto item =
        read->format == "RIS" ? std::optional(risItem(reference, *record)) : itemFromReference(reference);
    if (!item) {
      // The entry was counted before its item was tried, so the count is taken back.
      --out.entries;
      continue;
    }
    sheets::Card card = zotero::itemCard(*item);
    // A file's entry is no item of the user's library, whatever key it came with.
    card.zotero.reset();
    auto link = service::zotero_item_links(*item);
    out.cards.emplace_back(std::move(card), link ? *link : std::nullopt);
  }
  // A recognised format with no card to show is answered like plain text, so a result that is
  // returned has at least one card.
  if (out.cards.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> firstRecord(const std::string& text) {
  auto entries = service::bib_text_entries(text);
  if (entries.empty()) return std::nullopt;
  auto reference = service::read_bib_entry(entries.front());
  if (!reference) return std::nullopt;
  auto item = itemFromReference(*reference);
  if (!item || !item->record) return std::nullopt;
  auto value = core::json::parse(*item->record);
  if (!value || !value->is_object()) return std::nullopt;
  // The resolver's key is its own; a card's record takes the key our writer gives it.
  if (core::json::Value* fields = value->if_object()->find("fields"); fields && fields->if_object())
    fields->if_object()->erase("citationKey");
  return core::json::to_text(*value, core::json::Layout::Compact);
}

std::optional<canvas::CitationReader::Read> Readers::entries(const std::string& text) const {
  return cards(text);
}

std::vector<std::string> Readers::links(const std::string& text) const {
  // A failed read and a text without links both come out as an empty list.
  return service::citation_links(text).value_or(std::vector<std::string>{});
}

}  // namespace citations::BibTeXReader
