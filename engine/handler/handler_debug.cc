/*
 * Builds readable text for text handlers and their deltas from the shared debug helpers. A delta's
 * attributes are formatted first, because the record of each kind ends with them.
 */
#include "engine/handler/handler_debug.h"

#include "engine/base/debug_forms.h"
#include "engine/base/value.h"

namespace yerl {

std::string debug_string(const TextHandler& handler) {
  if (!handler.is_attached()) return "TextHandler(Unattached)";
  return debug_wrap("TextHandler", debug_string(handler.id()));
}

std::string debug_string(const TextDelta& item) {
  auto attributes = debug_optional(item.attributes, [](const StyleAttributes& attrs) {
    std::string out = "{";
    for (const auto& [key, value] : attrs) {
      // The text starts as "{", so a size above 1 means an entry came before: keys a and b get one
      // comma between them.
      if (out.size() > 1) out += ", ";
      out += quote_debug(key) + ": " + debug_string(value);
    }
    return out + "}";
  });
  switch (item.kind) {
    case TextDelta::Kind::Retain:
      return DebugRecord("Retain")
          .field("retain", std::to_string(item.len))
          .field("attributes", attributes)
          .finish();
    case TextDelta::Kind::Insert:
      return DebugRecord("Insert")
          .field("insert", quote_debug(item.insert))
          .field("attributes", attributes)
          .finish();
    case TextDelta::Kind::Delete:
      // Leaves the switch for the Delete record below.
      break;
  }
  return DebugRecord("Delete")
      .field("delete", std::to_string(item.len))
      .field("attributes", attributes)
      .finish();
}

}  // namespace yerl
