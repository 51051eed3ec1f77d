/*
 * Turns the JSON data object of an item into a Record, member by member. Members outside a fixed
 * list of names become text fields through field_text; people, tags, dates, collections and
 * relations are read separately afterwards. Values of an unexpected kind are passed over, so one
 * odd member does not cost the rest of the record.
 */
#include "core/cite/zotero_item_json.h"

#include <algorithm>
#include <array>

#include "core/json/value.h"
#include "core/json/writer.h"
#include "core/text/unicode.h"

namespace core::cite::zotero {

namespace {

// Members of an item's data that are not fields.
constexpr std::array<std::string_view, 12> kNotFields = {
    "key",       "tags",      "version",    "deleted",     "itemType",     "creators",
    "relations", "dateAdded", "parentItem", "collections", "dateModified", "inPublications"};

// Booleans become "1" or "0" and numbers their compact JSON text. Null, arrays, objects and blank
// strings give none, so a stored field has visible text.
std::optional<std::string> field_text(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Bool:
      return v.bool_unchecked() ? "1" : "0";
    case json::Value::Kind::Int:
    case json::Value::Kind::UInt:
    case json::Value::Kind::Double: {
      std::string text = json::to_text(v, json::Layout::Compact);
      if (text.empty()) return std::nullopt;
      return text;
    }
    case json::Value::Kind::String: {
      const std::string_view trimmed = text::trim_white(*v.if_string());
      if (trimmed.empty()) return std::nullopt;
      return std::string(trimmed);
    }
    default:
      return std::nullopt;
  }
}

// Unlike field_text this neither trims nor drops an empty string.
std::optional<std::string> item_string_of(const json::Value& v) {
  if (auto s = v.as_string()) return std::string(*s);
  return std::nullopt;
}

// The last non-empty piece of a relation address: the related item's key.
std::optional<std::string> related_key(std::string_view address) {
  // "items/ABCD/" first yields an empty piece, is cut to "items/ABCD" and then yields "ABCD".
  // Without a slash the whole address is the piece, so the cut below always has a slash to work
  // with and the loop ends.
  while (!address.empty()) {
    const size_t slash = address.rfind('/');
    const std::string_view piece = slash == std::string_view::npos ? address : address.substr(slash + 1);
    if (!piece.empty()) return std::string(piece);
    address = address.substr(0, slash);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Person> read_creator(const json::Value& creator) {
  Person p;
  p.role = item_string_of(creator.get("creatorType")).value_or("author");
  p.given = item_string_of(creator.get("firstName"));
  p.family = item_string_of(creator.get("lastName"));
  p.name = item_string_of(creator.get("name"));
  // The role alone, which defaults to "author", does not make a person.
  if (p.shown().empty()) return std::nullopt;
  return p;
}

Record read_item_json(const json::Value& data) {
  Record r;
  r.type = item_string_of(data.get("itemType")).value_or("document");
  if (const json::Object* members = data.if_object()) {
    for (const auto& [name, value] : *members) {
      // These names are either read by the code below or left out of the record; letting them
      // through would mix bookkeeping such as the version into the fields.
      if (std::find(kNotFields.begin(), kNotFields.end(), name) != kNotFields.end()) continue;
      if (auto text = field_text(value)) r.fields.emplace(name, std::move(*text));
    }
  }
  for (const json::Value& creator : data.get("creators").items()) {
    if (auto person = read_creator(creator)) r.people.push_back(std::move(*person));
  }
  for (const json::Value& tag : data.get("tags").items()) {
    if (auto name = tag.get("tag").as_string(); name && !name->empty()) r.tags.emplace_back(*name);
  }
  r.added = item_string_of(data.get("dateAdded"));
  r.modified = item_string_of(data.get("dateModified"));
  std::vector<std::string> collections;
  for (const json::Value& key : data.get("collections").items()) {
    if (auto text = key.as_string()) collections.emplace_back(*text);
  }
  if (!collections.empty()) r.collections = std::move(collections);
  // The relation may be a single address or an array of them; both go through the same reader, and
  // addresses without a key are skipped.
  const json::Value& relation = data.get("relations").get("dc:relation");
  std::vector<std::string> related;
  auto take = [&](const json::Value& v) {
    if (auto address = v.as_string()) {
      if (auto key = related_key(*address)) related.push_back(std::move(*key));
    }
  };
  if (relation.is_array()) {
    for (const json::Value& v : relation.items()) take(v);
  } else {
    take(relation);
  }
  if (!related.empty()) r.related = std::move(related);
  return r;
}

}  // namespace core::cite::zotero
