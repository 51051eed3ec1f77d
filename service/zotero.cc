/*
 * Stands between the interface's item types and the core's citation code: a ZoteroItem carries its
 * record as JSON text, while the core's Item holds it parsed. Items going in pass through
 * zotero_item_to_core, where reading the record is the step that can fail, and items coming out
 * pass through zotero_item_from_core, which has no way to report a failure. The matching, parsing
 * and formatting between the two is the core's; the rest of the code passes text straight through
 * or rebuilds the core's results as the service's own types. Nothing is kept here between calls,
 * so they can be made in any order.
 */
#include "service/zotero.h"

#include "core/cite/author_line.h"
#include "core/cite/identities.h"
#include "core/cite/item_types.h"
#include "core/cite/record_json.h"
#include "core/cite/sources.h"
#include "core/cite/views.h"
#include "core/cite/zotero_drops.h"
#include "core/records/card.h"

namespace service {

namespace zotero = core::cite::zotero;
using core::cite::Record;

namespace {

// The views point into `texts`, which must outlive them. The callers below pass the result as a
// temporary, which lasts until the core's call has returned.
std::vector<std::string_view> views(const std::vector<std::string>& texts) {
  return std::vector<std::string_view>(texts.begin(), texts.end());
}

// All or nothing: the first item whose record does not read ends the loop with its error, and the
// items already converted are dropped.
Answer<std::vector<zotero::Item>> items_to_core(const std::vector<ZoteroItem>& items) {
  std::vector<zotero::Item> out;
  out.reserve(items.size());
  for (const ZoteroItem& item : items) {
    VOVA_TRY(core_item, zotero_item_to_core(item));
    out.push_back(std::move(core_item));
  }
  return out;
}

std::vector<ZoteroItem> items_from_core(const std::vector<zotero::Item>& items) {
  std::vector<ZoteroItem> out;
  out.reserve(items.size());
  for (const zotero::Item& item : items) out.push_back(zotero_item_from_core(item));
  return out;
}

// Every field the service's item and the core's share, the record aside.
template <class From, class To>
void copy_fields(const From& item, To& out) {
  // Both directions of the conversion run through this list, so a field added to the two item
  // types but not here is silently left at its default each way.
  out.key = item.key;
  out.kind = item.kind;
  out.title = item.title;
  out.authors = item.authors;
  out.creators = item.creators;
  out.year = item.year;
  out.venue = item.venue;
  out.doi = item.doi;
  out.arxiv = item.arxiv;
  out.url = item.url;
  out.abstract_note = item.abstract_note;
  out.has_children = item.has_children;
  out.trashed = item.trashed;
}

}  // namespace

Answer<Record> read_record_json(std::string_view bytes) {
  auto record = Record::from_json(bytes);
  if (!record) return vova::err(CoreError{record.error().text()});
  return std::move(*record);
}

Answer<zotero::Item> zotero_item_to_core(const ZoteroItem& item) {
  zotero::Item out;
  copy_fields(item, out);
  // Tests that a record is present, not that it has text: an empty string still goes to the
  // reader, while an item with no record converts without any chance of failing.
  if (item.record) {
    VOVA_TRY(record, read_record_json(*item.record));
    out.record = std::move(record);
  }
  return out;
}

ZoteroItem zotero_item_from_core(const zotero::Item& item) {
  ZoteroItem out;
  copy_fields(item, out);
  // The text is written anew from the parsed record, so an item that went in and came out again
  // need not have the same record bytes.
  if (item.record) out.record = core::cite::record_json(*item.record);
  return out;
}

Answer<std::string> retype_record(std::string_view record, std::string_view type) {
  VOVA_TRY(read, read_record_json(record));
  return core::cite::record_json(core::cite::retype(read, type));
}

Answer<std::vector<std::string>> record_details(std::string_view record) {
  VOVA_TRY(read, read_record_json(record));
  return core::cite::type_details(read);
}

Answer<ZoteroItem> zotero_item_from_record(std::string_view key, std::string_view record) {
  VOVA_TRY(read, read_record_json(record));
  return zotero_item_from_core(zotero::Item::make(std::string(key), std::move(read)));
}

Answer<std::string> zotero_item_card(const ZoteroItem& item) {
  VOVA_TRY(core_item, zotero_item_to_core(item));
  return core_item.card().to_json();
}

Answer<std::string> zotero_item_line(const ZoteroItem& item) {
  VOVA_TRY(core_item, zotero_item_to_core(item));
  return core_item.line();
}

// Two layers of answer: an error means the record did not read, and a success holding none means
// the core had no link to give.
Answer<std::optional<std::string>> zotero_item_links(const ZoteroItem& item) {
  VOVA_TRY(core_item, zotero_item_to_core(item));
  return core_item.link();
}

std::optional<std::string> card_byline(const std::vector<std::string>& names) {
  return core::cite::author_line(names);
}

// Neither step here returns an error, so the Answer always holds a list.
Answer<std::vector<ZoteroItem>> zotero_items(std::string_view answer) {
  return items_from_core(zotero::items(answer));
}

std::vector<ZoteroChild> zotero_children(std::string_view answer) {
  std::vector<ZoteroChild> out;
  for (auto& child : zotero::children(answer)) {
    if (auto* note = std::get_if<zotero::Note>(&child)) {
      out.emplace_back(ZoteroNote{std::move(note->key), std::move(note->html)});
      continue;
    }
    // Relies on an attachment being the only alternative left once notes are handled; with a third
    // kind of child, std::get would throw std::bad_variant_access.
    auto& a = std::get<zotero::Attachment>(child);
    // Filled by position: key and title share a type, as do kind and link, so swapping either pair
    // would still compile.
    out.emplace_back(ZoteroAttachment{std::move(a.key), std::move(a.title), std::move(a.kind),
                                      std::move(a.link), a.is_file});
  }
  return out;
}

std::optional<ZoteroPdf> zotero_pdf(std::string_view answer, bool web) {
  return zotero::pdf(zotero::children(answer), web);
}

std::vector<ZoteroPdf> zotero_pdfs(const std::vector<std::string>& pages,
                                   const std::vector<std::string>& keys) {
  return zotero::pdfs(views(pages), keys);
}

std::vector<ZoteroCollection> zotero_collection_paths(const std::vector<std::string>& pages,
                                                      const std::vector<std::string>& keys) {
  return zotero::collection_paths(views(pages), keys);
}

std::optional<ZoteroCited> zotero_citation(std::optional<std::string_view> bib,
                                           std::optional<std::string_view> citation) {
  return zotero::cited(bib, citation);
}

// Every item is converted before the query is looked at, so one unreadable record among three
// items gives an error, not the matches among the other two.
Answer<std::vector<ZoteroItem>> zotero_find(std::string_view query, const std::vector<ZoteroItem>& items) {
  VOVA_TRY(core_items, items_to_core(items));
  return items_from_core(zotero::find(query, core_items));
}

Answer<std::vector<ZoteroItem>> zotero_items_in(std::string_view text,
                                                const std::vector<ZoteroItem>& candidates) {
  VOVA_TRY(core_items, items_to_core(candidates));
  // The converted list is local and not needed again, so it is handed over by move.
  return items_from_core(zotero::items_in(text, std::move(core_items)));
}

std::vector<std::string> zotero_words(std::string_view text, uint32_t per_line, uint32_t total) {
  return zotero::words(text, per_line, total);
}

std::string zotero_plain(std::string_view text) { return zotero::plain(text); }

std::optional<uint32_t> zotero_dragged_count(std::string_view custom) {
  return zotero::dragged_count(custom);
}

std::optional<std::string> zotero_csl(std::optional<std::string_view> plain,
                                      std::optional<std::string_view> html,
                                      std::optional<std::string_view> custom, bool dragged) {
  return zotero::dragged_citation(plain, html, custom, dragged);
}

std::vector<ZoteroType> zotero_types() {
  std::vector<ZoteroType> out;
  for (const auto& [key, type] : core::cite::item_types()) {
    ZoteroType t;
    t.key = key;
    t.name = core::cite::item_type_label(key);
    t.csl = type.csl;
    t.fields = type.fields;
    // The two maps are inverses of one another: a type whose bookTitle stands for publicationTitle
    // has own[publicationTitle] = bookTitle and base[bookTitle] = publicationTitle. Being
    // std::map, both are ordered by field name, whatever order the core's table has.
    t.own.insert(type.own_for_base.begin(), type.own_for_base.end());
    t.base.insert(type.base_for_own.begin(), type.base_for_own.end());
    t.roles = type.roles;
    out.push_back(std::move(t));
  }
  return out;
}

std::string primary_creator_role(std::string_view type) { return core::cite::maker(type); }

// An absent link or detail is passed on as absent, not as empty text, so the core can tell the two
// apart.
std::optional<std::string> source_identity(std::optional<std::string_view> link,
                                           std::optional<std::string_view> detail) {
  return core::cite::sources::identity(link, detail);
}

std::optional<std::string> tagged(std::string_view tag, std::optional<std::string_view> detail) {
  return core::cite::sources::tagged(tag, detail);
}

std::optional<std::string> tidy_link(std::string_view link) { return core::cite::links::tidy(link); }

std::string without_version(std::string_view id) { return core::cite::sources::without_version(id); }

}  // namespace service
