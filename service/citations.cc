/*
 * Puts the core's citation code behind functions that take and give texts, plain structs and
 * lists. Sheets, cards and records arrive as JSON and are read first; a failed read ends the call
 * with the reader's reason, and records leave as JSON again. Functions that work on a sheet
 * collect its citable things, narrowed by ids where the caller gives them, and pass them to the
 * code that makes entries, sources or sentences. Nothing is kept between calls, so each one reads
 * its input afresh.
 */
#include "service/citations.h"

#include "core/cite/bibtex.h"
#include "core/cite/bibtex_entries.h"
#include "core/cite/bibtex_record.h"
#include "core/cite/chosen.h"
#include "core/cite/csl.h"
#include "core/cite/dates.h"
#include "core/cite/found.h"
#include "core/cite/guess.h"
#include "core/cite/identities.h"
#include "core/cite/item_types.h"
#include "core/cite/links.h"
#include "core/cite/quotes.h"
#include "core/cite/record_json.h"
#include "core/cite/ris.h"
#include "core/cite/views.h"
#include "core/cite/zotero_item_json.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "service/sheet_files.h"

namespace service {

std::vector<BibEntry> bib_text_entries(std::string_view text) {
  return core::cite::bibtex_read::entries(text);
}

std::string bibtex_plain_text(std::string_view text) { return core::cite::bibtex_read::plain_text(text); }

std::optional<std::vector<int32_t>> date_parts(std::string_view text) {
  return core::cite::dates::parts(text);
}

std::vector<std::string> citation_links_in_one(std::string_view text) {
  return core::cite::found::links_in_one(text);
}

std::optional<std::vector<std::string>> citation_links(std::string_view text) {
  return core::cite::found::links(text);
}

std::string zotero_type_name(std::string_view item_type) { return core::cite::item_type_label(item_type); }

std::string zotero_label(std::string_view field) { return core::cite::field_label(field); }

std::string zotero_role_label(std::string_view role) { return core::cite::role_label(role); }

std::string bibtex_escape(std::string_view text) { return core::cite::bibtex::escape(text); }

std::string bibtex_protect(std::string_view title, bool biblatex) {
  return core::cite::bibtex::protect(title, biblatex);
}

std::string bibtex_key(const std::vector<std::string>& authors, std::optional<std::string_view> year,
                       std::string_view title) {
  return core::cite::bibtex::key_for(authors, year, title);
}

// The two layers of the result differ: an error means the card's text did not read, while an empty
// optional comes from a card that did.
Answer<std::optional<std::vector<std::string>>> bibtex_authors(std::string_view card) {
  auto read = core::Card::from_json(card);
  if (!read.ok()) return vova::err(CoreError{read.error().text()});
  return core::cite::bibtex::authors(*read);
}

Answer<std::string> quote_text(std::string_view card, std::optional<std::string_view> link) {
  auto read = core::Card::from_json(card);
  if (!read.ok()) return vova::err(CoreError{read.error().text()});
  return core::cite::quote_line(*read, link);
}

Answer<std::string> ris_record(std::string_view record, std::optional<std::string_view> key) {
  auto read = core::cite::Record::from_json(record);
  if (!read.ok()) return vova::err(CoreError{read.error().text()});
  return core::cite::ris::record(*read, key);
}

namespace {

// Takes the reference by value so that its texts can be moved out; a caller that passes an lvalue
// keeps its own copy intact.
ReadReference crossing(core::cite::bibtex_read::Reference reference) {
  return {std::move(reference.key), core::cite::record_json(reference.record), std::move(reference.arxiv),
          std::move(reference.venue)};
}

// `second` is the key and `first` the record, so moving the key out leaves the record whole for
// record_json. The arXiv id and the venue are always none for RIS.
std::optional<ReadReference> from_ris(const std::vector<RisLine>& lines) {
  auto read = core::cite::ris::read(lines);
  if (!read) return std::nullopt;
  return ReadReference{std::move(read->second), core::cite::record_json(read->first), std::nullopt,
                       std::nullopt};
}

}  // namespace

// BibTeX is tried first. A text that looks like it but gives neither references nor failures goes
// on to the RIS check instead of ending here, and none is returned when that gives no reference
// either.
std::optional<ReadReferences> read_references(std::string_view text) {
  if (core::cite::bibtex_read::looks_like_bibtex(text)) {
    ReadReferences out{"BibTeX", {}, {}};
    for (auto& reference : core::cite::bibtex_read::references(text, &out.failures))
      out.references.push_back(crossing(reference));
    if (!out.references.empty() || !out.failures.empty()) return out;
  }
  if (core::cite::ris::is_ris(text)) {
    ReadReferences out{"RIS", {}, {}};
    for (const auto& lines : core::cite::ris::records(text)) {
      // A record that gives no reference is dropped without an entry in `failures`: of three
      // records with one such, two references come back and the list of failures stays empty.
      if (auto reference = from_ris(lines)) out.references.push_back(std::move(*reference));
    }
    if (!out.references.empty()) return out;
  }
  return std::nullopt;
}

std::optional<ReadReference> read_bib_entry(const BibEntry& entry) {
  auto reference = core::cite::bibtex_read::entry_record(entry);
  if (!reference) return std::nullopt;
  return crossing(std::move(*reference));
}

std::optional<ReadReference> reference_from_ris_lines(const std::vector<RisLine>& lines) {
  return from_ris(lines);
}

std::vector<std::vector<RisLine>> ris_records(std::string_view text) {
  return core::cite::ris::records(text);
}

std::vector<core::cite::Person> bib_people(std::string_view names, std::string_view role) {
  // The core takes a pointer to a string, not a view, so the names are copied into one that lives
  // until the call is over.
  const std::string text(names);
  return core::cite::bibtex_read::people(&text, role);
}

Answer<std::string> csl_of_record(std::string_view record, std::string_view key) {
  auto read = core::cite::Record::from_json(record);
  if (!read.ok()) return vova::err(CoreError{read.error().text()});
  core::json::Writer out(core::json::Layout::Compact);
  out.value(core::cite::csl::item(*read, key));
  return out.take();
}

Answer<BibRecord> bib_record_for(std::string_view record, std::optional<std::string_view> link, bool biblatex,
                                 bool abstracts) {
  auto read = core::cite::Record::from_json(record);
  if (!read.ok()) return vova::err(CoreError{read.error().text()});
  auto made = core::cite::bibtex::from_record(*read, link, biblatex, abstracts);
  BibRecord out{std::move(made.kind), {}};
  // Fields are appended in the order the core gives them, and that order is part of the result; do
  // not collect them in a map on the way.
  for (auto& [name, value] : made.fields) out.fields.push_back({std::move(name), std::move(value)});
  return out;
}

namespace {

// The ids among `ids` that read as ids; none stands for every thing.
std::optional<std::vector<core::Uuid>> chosen_ids(const std::optional<std::vector<std::string>>& ids) {
  std::optional<std::vector<core::Uuid>> chosen;
  if (ids) {
    // Made before the loop, so that a list without one readable id, such as {"x"}, becomes an
    // empty choice. Left as none it would stand for the whole sheet.
    chosen.emplace();
    for (const std::string& text : *ids) {
      if (auto id = core::Uuid::parse(text); id.ok()) chosen->push_back(*id);
    }
  }
  return chosen;
}

Answer<std::vector<std::pair<core::cite::Record, std::string>>> sources_of(
    std::string_view json, const std::optional<std::vector<std::string>>& ids, std::string_view today) {
  // The sheet ends with this function, so the result holds records and keys by value and not the
  // cited things, which borrow from the sheet. The source list, the count, CSL and RIS all start
  // here and so agree on the sources for the same arguments.
  VOVA_TRY(sheet, sheet_from_json(json));
  return core::cite::chosen_sources(core::cite::cited_things(sheet, chosen_ids(ids)), today);
}

}  // namespace

Answer<std::vector<std::string>> bibtex_entries(std::string_view json,
                                                const std::optional<std::vector<std::string>>& ids,
                                                bool biblatex, bool abstracts) {
  VOVA_TRY(sheet, sheet_from_json(json));
  // Works from the things themselves and not through sources_of, which is why this function takes
  // no `today`.
  return core::cite::bibtex::entries(core::cite::cited_things(sheet, chosen_ids(ids)), biblatex, abstracts);
}

Answer<std::vector<CitedSource>> cited_sources(std::string_view json,
                                               const std::optional<std::vector<std::string>>& ids,
                                               std::string_view today) {
  VOVA_TRY(sources, sources_of(json, ids, today));
  std::vector<CitedSource> out;
  out.reserve(sources.size());
  for (auto& [record, key] : sources) out.push_back({core::cite::record_json(record), std::move(key)});
  return out;
}

Answer<size_t> source_count(std::string_view json, const std::optional<std::vector<std::string>>& ids,
                            std::string_view today) {
  // Does the same work as cited_sources short of writing the JSON, so the number equals the length
  // of that list for the same arguments, but it is no cheaper way to look at the sheet.
  VOVA_TRY(sources, sources_of(json, ids, today));
  return sources.size();
}

Answer<std::string> csl_json_for(std::string_view json, const std::optional<std::vector<std::string>>& ids,
                                 std::string_view today) {
  VOVA_TRY(sources, sources_of(json, ids, today));
  return core::cite::csl::items_json(sources);
}

Answer<std::string> ris_for(std::string_view json, const std::optional<std::vector<std::string>>& ids,
                            std::string_view today) {
  VOVA_TRY(sources, sources_of(json, ids, today));
  // The RIS writer takes an optional key for each record, so the pairs are rebuilt in that shape;
  // here every entry has its key set.
  std::vector<std::pair<core::cite::Record, std::optional<std::string>>> entries;
  entries.reserve(sources.size());
  for (auto& [record, key] : sources) entries.emplace_back(std::move(record), std::move(key));
  return core::cite::ris::file(entries);
}

Answer<std::vector<std::string>> quote_sentences(std::string_view json,
                                                 const std::optional<std::vector<std::string>>& ids) {
  VOVA_TRY(sheet, sheet_from_json(json));
  return core::cite::source_list(sheet, chosen_ids(ids));
}

namespace {

// The sheet's thing `id`, looked up among the things that can be cited; the sheet stays alive in
// `sheet`, which the thing borrows from.
Answer<std::optional<core::cite::CitedThing>> thing_of(core::doc::CoreSheet& sheet, std::string_view json,
                                                       std::string_view id) {
  // The sheet is read before the id, so when both texts are bad the failure is the sheet's. An id
  // that reads but belongs to no citable thing is no failure and gives an empty optional.
  VOVA_TRY(read, sheet_from_json(json));
  VOVA_TRY(uuid, read_id(id));
  // This must come before the things are collected: they borrow from the sheet they are taken
  // from, and `read` ends with this function while the caller's `sheet` lives on.
  sheet = std::move(read);
  auto things = core::cite::cited_things(sheet, std::vector<core::Uuid>{uuid});
  if (things.empty()) return std::optional<core::cite::CitedThing>();
  return std::optional<core::cite::CitedThing>(std::move(things.front()));
}

}  // namespace

std::optional<std::string> zotero_type_for_link(std::string_view link) {
  return core::cite::guess::type_for_link(link);
}

Answer<std::vector<std::string>> item_types_for(std::string_view json, std::string_view id) {
  // Declared before `thing` and so destroyed after it, which the borrowing needs. The same order
  // is kept in zotero_record and zotero_item_for.
  core::doc::CoreSheet sheet;
  VOVA_TRY(thing, thing_of(sheet, json, id));
  // An id that is unknown gives an empty list; one that does not read as an id has already failed
  // in the line above.
  if (!thing) return std::vector<std::string>{};
  return core::cite::guess::types(*thing);
}

Answer<std::optional<std::string>> zotero_record(std::string_view json, std::string_view id,
                                                 std::optional<std::string_view> chosen,
                                                 std::string_view today) {
  core::doc::CoreSheet sheet;
  VOVA_TRY(thing, thing_of(sheet, json, id));
  if (!thing) return std::optional<std::string>();
  auto record = core::cite::guess::record(*thing, chosen, today);
  if (!record) return std::optional<std::string>();
  return std::optional<std::string>(core::cite::record_json(*record));
}

Answer<std::optional<std::string>> zotero_item_for(std::string_view json, std::string_view id,
                                                   std::optional<std::string_view> chosen,
                                                   std::optional<std::string_view> origin_link,
                                                   std::optional<std::string_view> origin_name,
                                                   std::string_view today) {
  core::doc::CoreSheet sheet;
  VOVA_TRY(thing, thing_of(sheet, json, id));
  if (!thing) return std::optional<std::string>();
  std::optional<core::cite::connector::Origin> origin;
  // A name counts only together with a link: given `origin_name` alone, `origin` stays none and
  // the name is dropped. Given a link alone, the name keeps its default.
  if (origin_link) {
    origin.emplace();
    origin->link = std::string(*origin_link);
    if (origin_name) origin->name = std::string(*origin_name);
  }
  auto made = core::cite::connector::item(*thing, chosen, origin, today);
  if (!made) return std::optional<std::string>();
  return std::optional<std::string>(core::json::to_text(*made, core::json::Layout::Compact));
}

Answer<std::vector<ExportedSource>> export_sources(std::string_view json, std::string_view today) {
  VOVA_TRY(sheet, sheet_from_json(json));
  return core::cite::connector::sources(sheet, today);
}

namespace {

// The people are const behind their pointers, so their texts are copied, and the result holds no
// pointer into the record.
std::vector<PersonInfo> infos(const std::vector<const core::cite::Person*>& people) {
  std::vector<PersonInfo> out;
  out.reserve(people.size());
  for (const auto* p : people) out.push_back({p->role, p->given, p->family, p->name});
  return out;
}

// Turns the reader's error into the CoreError that an Answer carries, so that callers can pass it
// on with VOVA_TRY.
Answer<core::cite::Record> read_record(std::string_view record) {
  auto read = core::cite::Record::from_json(record);
  if (!read.ok()) return vova::err(CoreError{read.error().text()});
  return std::move(*read);
}

}  // namespace

// The type and the shown fields go through their label functions, so the result is for display;
// code that needs the names themselves has to take them from the record's JSON.
Answer<ZoteroRecordRead> record_read(std::string_view record) {
  VOVA_TRY(r, read_record(record));
  ZoteroRecordRead out;
  out.display_title = core::cite::display_title(r);
  out.type_name = core::cite::item_type_label(r.type);
  out.creator_summary = core::cite::short_authors(r);
  out.year = core::cite::record_year(r);
  out.venue = core::cite::container_title(r);
  out.makers = infos(core::cite::makers(r));
  out.editors = infos(core::cite::editors(r));
  out.named = infos(core::cite::named_people(r));
  for (auto& [name, value] : core::cite::shown_fields(r))
    out.shown_fields.push_back({core::cite::field_label(name), value});
  out.origin = core::cite::open_link(r);
  out.extra_shown = core::cite::extra_shown(r);
  out.citation_key = core::cite::citation_key(r);
  return out;
}

Answer<std::string> record_from_zotero_json(std::string_view item) {
  // Parsing is the only step that can fail here; whatever value the text holds is then handed to
  // read_item_json, and its result is written without a further check.
  auto value = core::json::parse(item);
  if (!value.ok()) return vova::err(CoreError{value.error().text()});
  return core::cite::record_json(core::cite::zotero::read_item_json(*value));
}

Answer<std::string> record_with_link(std::string_view record, std::optional<std::string_view> link) {
  VOVA_TRY(r, read_record(record));
  // Changes `r` in place, so it has to come before the record is written; the caller's own JSON
  // text stays as it was.
  core::cite::set_open_link(r, link);
  return core::cite::record_json(r);
}

Answer<std::unordered_map<std::string, std::string>> sheet_source_ids(std::string_view json) {
  VOVA_TRY(sheet, sheet_from_json(json));
  const auto things = core::cite::cited_things(sheet, std::nullopt);
  // Built from all things before the loop, so those passed over below have still been seen when
  // the ids of the others are made.
  const auto aliases = core::cite::Identities::of_things(things);
  std::unordered_map<std::string, std::string> out;
  for (const auto& thing : things) {
    // A thing needs at least one of a card, a link or a file to get an id; otherwise it is missing
    // from the map, so callers must expect lookups that find nothing.
    if (!thing.card && !thing.link && !thing.file) continue;
    // Sheets and vault notes get no source id. A note can show itself by the kind of its card or
    // by its link, so both are tested.
    if (thing.card && (thing.card->kind == "sheet" || thing.card->kind == "obsidian")) continue;
    if (thing.link && core::cite::links::is_obsidian_note(*thing.link)) continue;
    // The fallback keeps a thing without a name in the map; the same title is then given to
    // Identities::of.
    const std::string title = core::cite::source_name(thing).value_or("Untitled");
    std::optional<std::string_view> link;
    if (thing.link) link = *thing.link;
    // Should an id come up twice, the later thing replaces the earlier one; sheet_quote_sentences
    // uses emplace, which keeps the first.
    out.insert_or_assign(thing.id.to_string(), core::cite::Identities::of(aliases, thing, link, title));
  }
  return out;
}

Answer<std::unordered_map<std::string, std::string>> sheet_quote_sentences(std::string_view json) {
  VOVA_TRY(sheet, sheet_from_json(json));
  std::unordered_map<std::string, std::string> out;
  for (auto& [id, sentence] : core::cite::sentences_by_thing(sheet))
    out.emplace(id.to_string(), std::move(sentence));
  return out;
}

}  // namespace service
