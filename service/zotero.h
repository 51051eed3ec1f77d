// The interface's Zotero functions: the record conversions every function uses for record bytes,
// the readers of Zotero's answers (items, children, PDFs, collections, citations), an item's card,
// line and link, matching items against a query or a pasted reference, drag and paste data, the
// item-type table, and the source identifiers of things. All are pure; any thread may call them.
// A function that takes record bytes or a `ZoteroItem` fails with the record reader's message when
// the bytes do not read, before any other work.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/cite/record.h"
#include "core/cite/zotero_answers.h"
#include "core/cite/zotero_items.h"
#include "service/frame.h"

namespace service {

using ZoteroPdf = core::cite::zotero::Pdf;
using ZoteroCollection = core::cite::zotero::Collection;
using ZoteroCited = core::cite::zotero::Cited;

// One library item; `record` is the item's record as record JSON.
struct ZoteroItem {
  std::string key;
  std::string kind;
  std::string title{};
  std::vector<std::string> authors{};
  std::optional<std::string> creators{};
  std::optional<std::string> year{};
  std::optional<std::string> venue{};
  std::optional<std::string> doi{};
  std::optional<std::string> arxiv{};
  std::optional<std::string> url{};
  std::optional<std::string> abstract_note{};
  bool has_children = false;
  std::optional<std::string> record{};
  bool trashed = false;
  bool operator==(const ZoteroItem&) const = default;
};

struct ZoteroNote {
  std::string key;
  std::string html;
  bool operator==(const ZoteroNote&) const = default;
};
struct ZoteroAttachment {
  std::string key;
  std::string title;
  std::optional<std::string> kind;  // the content type
  std::optional<std::string> link;
  bool is_file = false;
  bool operator==(const ZoteroAttachment&) const = default;
};
using ZoteroChild = std::variant<ZoteroNote, ZoteroAttachment>;

// One item type of the citation tables.
struct ZoteroType {
  std::string key;
  std::string name;
  std::string csl;
  std::vector<std::string> fields;
  std::map<std::string, std::string> own;   // base field -> the type's own field for it
  std::map<std::string, std::string> base;  // own field -> the base field it stands for
  std::vector<std::string> roles;
  bool operator==(const ZoteroType&) const = default;
};

// Record bytes and records. Records are written as bytes by `core::cite::record_json`.
Answer<core::cite::Record> read_record_json(std::string_view bytes);
Answer<core::cite::zotero::Item> zotero_item_to_core(const ZoteroItem& item);
ZoteroItem zotero_item_from_core(const core::cite::zotero::Item& item);

// The record moved to another item type, as record JSON.
Answer<std::string> retype_record(std::string_view record, std::string_view type);
// The record's short type details ("12(3)", "pp. 45-67").
Answer<std::vector<std::string>> record_details(std::string_view record);

// Items and their cards.
Answer<ZoteroItem> zotero_item_from_record(std::string_view key, std::string_view record);
// The item's card as card JSON.
Answer<std::string> zotero_item_card(const ZoteroItem& item);
Answer<std::string> zotero_item_line(const ZoteroItem& item);
Answer<std::optional<std::string>> zotero_item_links(const ZoteroItem& item);
// "A", "A and B", "A, B and C", "A, B, C et al."; empty names left out.
std::optional<std::string> card_byline(const std::vector<std::string>& names);

// Answers.
Answer<std::vector<ZoteroItem>> zotero_items(std::string_view answer);
std::vector<ZoteroChild> zotero_children(std::string_view answer);
std::optional<ZoteroPdf> zotero_pdf(std::string_view answer, bool web);
std::vector<ZoteroPdf> zotero_pdfs(const std::vector<std::string>& pages,
                                   const std::vector<std::string>& keys);
std::vector<ZoteroCollection> zotero_collection_paths(const std::vector<std::string>& pages,
                                                      const std::vector<std::string>& keys);
std::optional<ZoteroCited> zotero_citation(std::optional<std::string_view> bib,
                                           std::optional<std::string_view> citation);

// Matching.
Answer<std::vector<ZoteroItem>> zotero_find(std::string_view query, const std::vector<ZoteroItem>& items);
Answer<std::vector<ZoteroItem>> zotero_items_in(std::string_view text,
                                                const std::vector<ZoteroItem>& candidates);
std::vector<std::string> zotero_words(std::string_view text, uint32_t per_line, uint32_t total);
std::string zotero_plain(std::string_view text);

// Drag and paste data of the Zotero application.
std::optional<uint32_t> zotero_dragged_count(std::string_view custom);
std::optional<std::string> zotero_csl(std::optional<std::string_view> plain,
                                      std::optional<std::string_view> html,
                                      std::optional<std::string_view> custom, bool dragged);

// The item-type table.
std::vector<ZoteroType> zotero_types();
std::string primary_creator_role(std::string_view type);

// Source identifiers.
std::optional<std::string> source_identity(std::optional<std::string_view> link,
                                           std::optional<std::string_view> detail);
std::optional<std::string> tagged(std::string_view tag, std::optional<std::string_view> detail);
std::optional<std::string> tidy_link(std::string_view link);
std::string without_version(std::string_view id);

}  // namespace service
