// Zotero library items as the rest of the system sees them: the one mapping from an item's record
// to its row (title, authors, year, venue, identifiers), its link card, its importer line and its
// link; the reader of item answers; and the matching of found items against a query or a pasted
// reference text. Pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cite/record.h"

namespace core {
struct Card;
}

namespace core::json {
class Value;
}

namespace core::cite::zotero {

struct Item {
  std::string key;
  std::string kind;  // the record's item type
  std::string title;
  std::vector<std::string> authors;  // display names of the lead people
  std::optional<std::string> creators;
  std::optional<std::string> year;
  std::optional<std::string> venue;
  std::optional<std::string> doi;
  std::optional<std::string> arxiv;
  std::optional<std::string> url;
  std::optional<std::string> abstract_note;
  bool has_children = false;
  std::optional<Record> record;
  bool trashed = false;
  bool operator==(const Item&) const = default;

  // The item of a record; children and trash are left for the answer reader to say.
  static Item make(std::string key, Record record);

  // The item's paper card, its details joined with " · ".
  Card card() const;
  // The second line of an importer row: creators, type, venue, first detail, year.
  std::string line() const;
  // The DOI resolver's address for the DOI, else the URL, else arXiv's abstract page.
  std::optional<std::string> link() const;
};

// The creators of an item's data, skipping those without a display name.
std::vector<Person> creator_people(const json::Value& creators);

// The top-level items of an items answer (an array, or one object), notes and attachments
// skipped; bytes that are not JSON give none.
std::vector<Item> items(std::string_view answer);
std::vector<Item> answer_items(const json::Value& answer);

// The match key of an item's record title ("" without one).
std::string title_key(const Item& item);

// The found items whose title key is not inside a longer one of another item that holds the
// query's key at least as often.
std::vector<Item> drop_contained_titles(std::vector<Item> found, std::string_view query);

// The items whose title or a person's name holds the query's match key, pruned as above.
std::vector<Item> find(std::string_view query, const std::vector<Item>& items);

// The candidates a reference text names: by their titles in the order they appear in the text,
// else the one candidate whose first author and year both appear. The candidates are taken so
// that the named ones are handed back without copies.
std::vector<Item> items_in(std::string_view text, std::vector<Item> candidates);

}  // namespace core::cite::zotero
