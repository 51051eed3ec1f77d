// Field tables: the one form in which a sheet's records go into and come out of its engine
// document. A field is a plain value (set on the record's map), a text (a child text container,
// edited character by character) or a table of plain values (a child map container). Order keys
// ("z") are never part of a table: they are written and read on their own.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "core/doc/sheet_model.h"
#include "engine/base/value.h"

namespace core::doc {

struct FieldText {
  std::string text;
  bool operator==(const FieldText&) const = default;
};
using PlainTable = std::map<std::string, yerl::YerlValue, std::less<>>;
using FieldValue = std::variant<yerl::YerlValue, FieldText, PlainTable>;
using FieldTable = std::map<std::string, FieldValue, std::less<>>;

// The record of a node: position, group, kind and the kind's fields.
FieldTable node_fields(const CoreNode& node);
// "thing", "ax", "ay" and "color" when the pin has its own colour.
FieldTable pin_fields(const CorePin& pin);
// "from", "to", "color", "label" and "arrow" when set.
FieldTable thread_fields(const CoreThread& thread);
// The sheet's details: "name" when set, "created", "modified", "canvas_w", "canvas_h".
FieldTable sheet_fields(const CoreSheet& sheet);

// Whether two fields count as unchanged: plain values by same_value, texts exactly, tables by size
// and entry by entry.
bool same_field(const FieldValue& a, const FieldValue& b);

// The thing a node record holds; none when a required field is missing or of the wrong form, the
// kind is unknown, or a tie or card is present but does not read.
std::optional<CoreNode> read_node(const Uuid& id, const FieldTable& fields);
// The pin a record holds; none unless its thing is among `nodes`.
std::optional<CorePin> read_pin(const Uuid& id, const FieldTable& fields, const std::set<Uuid>& nodes);
// The thread a record holds; none unless both its pins are among `pins`.
std::optional<CoreThread> read_thread(const Uuid& id, const FieldTable& fields, const std::set<Uuid>& pins);

}  // namespace core::doc
