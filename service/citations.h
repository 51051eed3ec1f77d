// The interface's citation functions that need no sheet: raw BibTeX entries and plain text, date
// parts, paper links found in pasted text, and the labels of item types, fields and roles. All
// are pure; any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cite/bibtex_read.h"
#include "core/cite/connector.h"
#include "core/cite/record.h"
#include "core/cite/ris.h"
#include "service/frame.h"

namespace service {

using BibEntry = core::cite::bibtex_read::BibEntry;

// The raw entries of a BibTeX text, in order.
std::vector<BibEntry> bib_text_entries(std::string_view text);
// The plain text of a LaTeX-marked BibTeX value.
std::string bibtex_plain_text(std::string_view text);
// [year], [year, month] or [year, month, day] of a date text.
std::optional<std::vector<int32_t>> date_parts(std::string_view text);
// A link for each DOI (or, without DOIs, each arXiv id) the text names.
std::vector<std::string> citation_links_in_one(std::string_view text);
// One link per reference when the text reads as references; none otherwise.
std::optional<std::vector<std::string>> citation_links(std::string_view text);
// The English labels of an item type, a field and a creator role.
std::string zotero_type_name(std::string_view item_type);
std::string zotero_label(std::string_view field);
std::string zotero_role_label(std::string_view role);

// BibTeX value forms: the escape, a protected title, a base citation key, and the authors of a
// card given as its JSON (a card that does not read fails with the reader's reason).
std::string bibtex_escape(std::string_view text);
std::string bibtex_protect(std::string_view title, bool biblatex);
std::string bibtex_key(const std::vector<std::string>& authors, std::optional<std::string_view> year,
                       std::string_view title);
Answer<std::optional<std::vector<std::string>>> bibtex_authors(std::string_view card);
// A card given as its JSON quoted with its source line ("“{}” — {}"), `link` being its thing's
// link (a card that does not read fails with the reader's reason).
Answer<std::string> quote_text(std::string_view card, std::optional<std::string_view> link);

// One RIS entry of a record given as its JSON (a record that does not read fails with the
// reader's reason).
Answer<std::string> ris_record(std::string_view record, std::optional<std::string_view> key);

// References read from pasted or imported text; each record crosses as record JSON.
struct ReadReference {
  std::string key;
  std::string record;
  std::optional<std::string> arxiv;
  std::optional<std::string> venue;
  bool operator==(const ReadReference&) const = default;
};
struct ReadReferences {
  std::string format;  // "BibTeX" or "RIS"
  std::vector<ReadReference> references;
  std::vector<std::string> failures;  // entries left out, each with why
};
using RisLine = core::cite::ris::RisLine;
// BibTeX when the text looks like it and gives a reference, else RIS likewise; none otherwise.
// BibTeX entries whose macros expand too far are left out and named in `failures` (a BibTeX text
// with such failures alone still reads as BibTeX, so they can be shown).
std::optional<ReadReferences> read_references(std::string_view text);
std::optional<ReadReference> read_bib_entry(const BibEntry& entry);
std::optional<ReadReference> reference_from_ris_lines(const std::vector<RisLine>& lines);
// The records of a RIS text, each as its lines in order.
std::vector<std::vector<RisLine>> ris_records(std::string_view text);
// The people of a BibTeX name list, each of `role`.
std::vector<core::cite::Person> bib_people(std::string_view names, std::string_view role);

// The CSL item of a record given as its JSON, with `key` as its id, as one compact JSON object
// with its keys in byte order (a record that does not read fails with the reader's reason).
Answer<std::string> csl_of_record(std::string_view record, std::string_view key);

// A record's BibTeX or BibLaTeX entry type and its fields in writing order.
struct BibField {
  std::string name;
  std::string value;
  bool operator==(const BibField&) const = default;
};
struct BibRecord {
  std::string kind;
  std::vector<BibField> fields;
};
// The entry of a record given as its JSON (a record that does not read fails with the reader's
// reason); `link` stands for the record's own url.
Answer<BibRecord> bib_record_for(std::string_view record, std::optional<std::string_view> link, bool biblatex,
                                 bool abstracts);

// The BibTeX or BibLaTeX entries of a sheet's things (all, or those of `ids`; texts that are no id
// are passed over): one per source, in key order. A sheet that does not read fails.
Answer<std::vector<std::string>> bibtex_entries(std::string_view json,
                                                const std::optional<std::vector<std::string>>& ids,
                                                bool biblatex, bool abstracts);

// The sources of a sheet's chosen things (all, or those of `ids`; texts that are no id are passed
// over), each once with its own key, in key order. `today` (year-month-day) dates records made
// from links. A sheet that does not read fails with its reason.
struct CitedSource {
  std::string record;  // the record's JSON
  std::string key;
};
Answer<std::vector<CitedSource>> cited_sources(std::string_view json,
                                               const std::optional<std::vector<std::string>>& ids,
                                               std::string_view today);
Answer<size_t> source_count(std::string_view json, const std::optional<std::vector<std::string>>& ids,
                            std::string_view today);
// Those sources as CSL JSON and as RIS.
Answer<std::string> csl_json_for(std::string_view json, const std::optional<std::vector<std::string>>& ids,
                                 std::string_view today);
Answer<std::string> ris_for(std::string_view json, const std::optional<std::vector<std::string>>& ids,
                            std::string_view today);

// The one-sentence citations of a sheet's chosen things (all, or those of `ids`; texts that are no
// id are passed over), sheets and vault notes left out, in ascending order and each once.
Answer<std::vector<std::string>> quote_sentences(std::string_view json,
                                                 const std::optional<std::vector<std::string>>& ids);

// The Zotero connector item of the sheet's thing `id` as compact JSON, in the item type `chosen`
// when given, with a note linking back to the sheet when `origin_link` is given; none when no thing
// has that id or it gives no item.
Answer<std::optional<std::string>> zotero_item_for(std::string_view json, std::string_view id,
                                                   std::optional<std::string_view> chosen,
                                                   std::optional<std::string_view> origin_link,
                                                   std::optional<std::string_view> origin_name,
                                                   std::string_view today);
// The sheet's distinct sources as the export panel lists them.
using ExportedSource = core::cite::connector::ExportedSource;
Answer<std::vector<ExportedSource>> export_sources(std::string_view json, std::string_view today);

// The source id of every citable thing of the sheet, by thing id.
Answer<std::unordered_map<std::string, std::string>> sheet_source_ids(std::string_view json);
// The quote sentence of every placed thing, by thing id.
Answer<std::unordered_map<std::string, std::string>> sheet_quote_sentences(std::string_view json);

// A record as the application shows it.
struct PersonInfo {
  std::string role;
  std::optional<std::string> given, family, name;
};
struct ZoteroField {
  std::string name;  // the field's label
  std::string value;
};
struct ZoteroRecordRead {
  std::string display_title;
  std::string type_name;
  std::optional<std::string> creator_summary, year, venue;
  std::vector<PersonInfo> makers, editors, named;
  std::vector<ZoteroField> shown_fields;
  std::optional<std::string> origin, extra_shown, citation_key;
};
Answer<ZoteroRecordRead> record_read(std::string_view record);
// The record of an item's "data" object as the Zotero web service sends it, as record JSON.
Answer<std::string> record_from_zotero_json(std::string_view item);
// The record with its "extra" open-link line for `link` (last), or without one.
Answer<std::string> record_with_link(std::string_view record, std::optional<std::string_view> link);

// The item type a link's site suggests, if any.
std::optional<std::string> zotero_type_for_link(std::string_view link);
// The candidate item types of the sheet's thing `id`, best first; none when no thing has that id.
// An id that is no UUID fails with "<id> isn't an id"; a sheet that does not read, with its reason.
Answer<std::vector<std::string>> item_types_for(std::string_view json, std::string_view id);
// The record guessed for the sheet's thing `id` as its JSON, in the item type `chosen` when given;
// none when no thing has that id or no record can be made. `today` is the access date.
Answer<std::optional<std::string>> zotero_record(std::string_view json, std::string_view id,
                                                 std::optional<std::string_view> chosen,
                                                 std::string_view today);

}  // namespace service
