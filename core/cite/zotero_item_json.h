// One item of a Zotero items answer read into a citation record: its type, its fields as texts,
// its creators, tags, dates, collections and related items. Never fails: a member of another JSON
// kind counts as absent.
#pragma once

#include <optional>

#include "core/cite/record.h"

namespace core::json {
class Value;
}

namespace core::cite::zotero {

// The record of an item's "data" object; "document" when it names no item type.
Record read_item_json(const json::Value& data);

// One element of an item's "creators"; none when it has no display name.
std::optional<Person> read_creator(const json::Value& creator);

}  // namespace core::cite::zotero
