#include "core/records/card_document.h"

#include <cmath>

#include "core/json/reader.h"

namespace core::doc {

json::Value json_from_engine(const yerl::YerlValue& value) {
  using Kind = yerl::YerlValue::Kind;
  switch (value.kind()) {
    case Kind::Bool:
      return *value.as_bool();
    case Kind::Double:
      return std::isfinite(*value.as_double()) ? json::Value(*value.as_double()) : json::Value();
    case Kind::I64:
      return *value.as_i64();
    case Kind::String:
      return value.as_string()->str();
    case Kind::List: {
      json::Array items;
      items.reserve(value.as_list()->size());
      for (const yerl::YerlValue& e : value.as_list()->items()) items.push_back(json_from_engine(e));
      return items;
    }
    case Kind::Map: {
      json::Object members;
      for (const auto& [k, v] : value.as_map()->entries()) members.append(k, json_from_engine(v));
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
