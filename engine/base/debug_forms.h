// Structural text forms of the engine's public types, for diagnostics and for error texts that
// embed a value: a record is Name { field: value, ... } (Name { .. } without fields), a wrapper
// Name(value), a list [a, b], an optional None or Some(value). Forms of other layers' types live
// beside those layers in *_debug files built on the helpers here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/ids.h"

namespace yerl {

// Builds Name { field: value, ... }.
class DebugRecord {
 public:
  explicit DebugRecord(std::string_view name) : out_(name) {}
  DebugRecord& field(std::string_view name, const std::string& value);
  std::string finish() const { return any_ ? out_ + " }" : out_ + " { .. }"; }

 private:
  std::string out_;
  bool any_ = false;
};

// Name(inner).
inline std::string debug_wrap(std::string_view name, const std::string& inner) {
  return std::string(name) + "(" + inner + ")";
}

// [a, b, c] from the forms `form` gives for each element.
template <class Range, class Form>
std::string debug_list(const Range& items, Form form) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += form(item);
  }
  return out + "]";
}

template <class T, class Form>
std::string debug_optional(const std::optional<T>& value, Form form) {
  return value ? debug_wrap("Some", form(*value)) : "None";
}

inline std::string debug_bool(bool b) { return b ? "true" : "false"; }
// Shortest round-tripping digits; integral values keep a ".0".
std::string debug_f64(double d);
// [1, 2, 3].
std::string debug_bytes(std::span<const uint8_t> bytes);

std::string debug_string(const IdSpan& span);     // IdSpan { peer: 1, counter: 0~3 }
std::string debug_string(const IdFull& id);       // IdFull { peer: 1, lamport: 2, counter: 3 }
std::string debug_string(const CompactIdLp& id);  // CompactIdLp { peer: 1, lamport: 2 }
std::string debug_string(const CompactId& id);    // CompactId { peer: 1, counter: 2 }

}  // namespace yerl
