// CSL JSON, the item format of the Citation Style Language: one item per record, and the list of a
// sheet's sources in a fixed layout. Pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cite/record.h"
#include "core/json/value.h"

namespace core::cite::csl {

// The CSL item of a record with `key` as its id.
json::Value item(const Record& record, std::string_view key);
// The items of the pairs as a JSON array written at depth 0, then a line feed.
std::string items_json(const std::vector<std::pair<Record, std::string>>& sources);
// Appends the value: scalars compact, arrays and objects one element a line with two blanks of
// indent per level, keys in byte order, an empty one as its brackets around a blank line.
void write_json(const json::Value& value, size_t depth, std::string& out);

}  // namespace core::cite::csl
