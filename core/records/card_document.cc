#include "core/records/card_document.h"

#include <algorithm>
#include <cmath>

#include "core/doc/doc_values.h"
#include "core/json/reader.h"

namespace core::doc {

namespace {

// How deep arrays and objects nest in `value`, the value itself counting as the first level.
size_t nesting(const json::Value& value) {
  size_t deepest = 0;
  if (const json::Array* items = value.if_array()) {
    for (const json::Value& item : *items) deepest = std::max(deepest, nesting(item));
    return deepest + 1;
  }
  if (const json::Object* members = value.if_object()) {
    for (const auto& [key, member] : *members) deepest = std::max(deepest, nesting(member));
    return deepest + 1;
  }
  return 0;
}

json::Value json_from_engine(const yerl::YerlValue& value, size_t depth);

}  // namespace

json::Value json_from_engine(const yerl::YerlValue& value) { return json_from_engine(value, 0); }

namespace {

json::Value json_from_engine(const yerl::YerlValue& value, size_t depth) {
  using Kind = yerl::YerlValue::Kind;
  // Deeper than any JSON text can hold: cut, rather than recurse without bound.
  if (depth > kRecordDepth + 1) return json::Value();
  switch (value.kind()) {
    case Kind::Bool:
      return *value.as_bool();
    case Kind::Double:
      return std::isfinite(*value.as_double()) ? json::Value(*value.as_double()) : json::Value();
    case Kind::I64:
      return *value.as_i64();
    case Kind::String:
      return read_text(value.as_string()->str());
    case Kind::List: {
      json::Array items;
      items.reserve(value.as_list()->size());
      for (const yerl::YerlValue& e : value.as_list()->items())
        items.push_back(json_from_engine(e, depth + 1));
      return items;
    }
    case Kind::Map: {
      json::Object members;
      for (const auto& [k, v] : value.as_map()->entries())
        members.append(read_text(k), json_from_engine(v, depth + 1));
      members.finish();
      return members;
    }
    case Kind::Null:
    case Kind::Binary:
    case Kind::Container:
      break;
  }
  return json::Value();
}

}  // namespace

std::optional<std::pair<std::string, json::Value>> card_entry_json(yerl::YerlMap::const_iterator& it,
                                                                   yerl::YerlMap::const_iterator end) {
  for (; it != end; ++it) {
    const auto& [key, value] = *it;
    if (value.is_null()) continue;
    json::Value json;
    if (key == "record" && value.as_string()) {
      auto parsed = json::parse(value.as_string()->str());
      if (parsed.ok()) json = std::move(parsed).value();
    } else {
      json = json_from_engine(value);
    }
    // A record nested deeper than sheet.json can carry it (a peer's change may) would make the
    // sheet unreadable once written: it is refused like a record that does not read.
    if (key == "record" && nesting(json) > kRecordDepth) json = json::Value();
    std::pair<std::string, json::Value> entry(key, std::move(json));
    ++it;
    return entry;
  }
  return std::nullopt;
}

vova::Result<Card, json::Error> card_from_map(const yerl::YerlMapValue& map) {
  json::Object members;
  auto it = map.entries().begin();
  while (auto entry = card_entry_json(it, map.entries().end()))
    members.append(std::move(entry->first), std::move(entry->second));
  members.finish();
  return Card::from_value(json::Value(std::move(members)));
}

}  // namespace core::doc
