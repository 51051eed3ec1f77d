// What goes to Zotero's desktop connector: one item per thing (its record, or the record guessed
// for it, with people as creators, tags and a note quoting the card and linking back to the
// sheet), and a sheet's distinct sources as the export panel lists them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/json/value.h"

namespace core::cite {
struct CitedThing;
}

namespace core::cite::connector {

// Where a thing was sent from: the link that opens its sheet (which already has a query) and the
// sheet's name.
struct Origin {
  std::string link;
  std::optional<std::string> name;
};

// "&", "<", ">" and line feeds as HTML; quotes are left alone.
std::string escape_html(std::string_view text);

// The connector item of a thing, in the item type `chosen` when given; none for a thing that
// names no source or gives no record. `today` is the access date of guessed records.
std::optional<json::Value> item(const CitedThing& thing, std::optional<std::string_view> chosen,
                                const std::optional<Origin>& origin, std::string_view today);

// The description under a source's title: its type, byline, site and link host, at most three.
std::string under_line(const CitedThing& thing);

// One row of a sheet's exported sources.
struct ExportedSource {
  std::string id;  // the identity the things share
  std::string title;
  std::string under;
  std::vector<std::string> cards;  // the ids of the things listed under it, in sheet order
  std::optional<std::string> zotero;
  std::optional<std::string> doi;
  std::optional<std::string> arxiv;
  std::string from;  // the thing that title, under, types and item were taken from
  std::vector<std::string> types;
  std::optional<std::string> item;  // compact JSON
  bool only_quotes = false;
  bool is_file = false;
};

// The distinct sources of every thing on the sheet, in the order they first occur.
std::vector<ExportedSource> sources(const doc::CoreSheet& sheet, std::string_view today);

}  // namespace core::cite::connector
