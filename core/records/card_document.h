// Taking a link card back out of a sheet's engine document, where it is kept as a map: one entry
// per card key, `record` as its compact JSON text.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "core/json/error.h"
#include "core/json/value.h"
#include "core/records/card.h"
#include "engine/base/value.h"

namespace core::doc {

// An engine value as JSON: booleans, doubles, integers, text, lists and maps as themselves; a
// double that is not finite, byte data and container references as null.
json::Value json_from_engine(const yerl::YerlValue& value);

// The next entry of a card map from `it` on, as its key and JSON value, skipping entries that hold
// null; empty when the map is used up. A `record` holding text is read as JSON, and becomes null
// when the text does not read.
std::optional<std::pair<std::string, json::Value>> card_entry_json(yerl::YerlMap::const_iterator& it,
                                                                   yerl::YerlMap::const_iterator end);

// The card kept in `map`, read by the card reader's rules.
vova::Result<Card, json::Error> card_from_map(const yerl::YerlMapValue& map);

}  // namespace core::doc
