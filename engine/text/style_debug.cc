/*
 * Renders style ops, the values that group them and whole runs as nested text. A run prints its
 * style map, the map prints each key with its value, and a value prints each of its ops, so one
 * call on a run reaches down to the flags of single ops.
 */
#include "engine/text/style_debug.h"

#include <algorithm>
#include <vector>

#include "engine/base/debug_forms.h"
#include "engine/base/value.h"

namespace yerl {

namespace {

// Only two bits get a named field; other bits that are set show up just in the decimal "data"
// number.
std::string info_form(std::uint8_t info) {
  auto flag = [&](std::uint8_t bit) { return std::string((info & bit) != 0 ? "true" : "false"); };
  return DebugRecord("TextStyleInfo")
      .field("data", std::to_string(info))
      .field("expand_before", flag(kStyleExpandBefore))
      .field("expand_after", flag(kStyleExpandAfter))
      .finish();
}

}  // namespace

std::string debug_string(const StyleOp& op) {
  return DebugRecord("StyleOp")
      .field("lamport", std::to_string(op.lamport))
      .field("peer", std::to_string(op.peer))
      .field("cnt", std::to_string(op.cnt))
      .field("key", debug_string(op.key))
      .field("value", debug_string(op.value))
      .field("info", info_form(op.info))
      .finish();
}

std::string debug_string(const StyleValue& v) {
  std::string set = "{";
  for (const auto& op : v.ops()) {
    // A size above 1 means something already follows the opening brace, so the first op gets no
    // separator and an empty set gives "{}".
    if (set.size() > 1) set += ", ";
    set += debug_string(*op);
  }
  return DebugRecord("StyleValue").field("set", set + "}").finish();
}

std::string debug_string(const Styles& styles) {
  std::vector<const std::pair<const InternalString, StyleValue>*> entries;
  for (const auto& entry : styles.map()) entries.push_back(&entry);
  // Sorting pointers by key text spares copying the entries and makes the output independent of
  // the map's iteration order.
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first.as_str() < b->first.as_str(); });
  std::string out = "{";
  for (const auto* entry : entries) {
    if (out.size() > 1) out += ", ";
    out += debug_string(entry->first) + ": " + debug_string(entry->second);
  }
  return out + "}";
}

std::string debug_string(const StyleRange& e) {
  return DebugRecord("Elem")
      .field("styles", debug_string(e.styles))
      .field("len", std::to_string(e.len))
      .finish();
}

}  // namespace yerl
