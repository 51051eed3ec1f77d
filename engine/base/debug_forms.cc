/*
 * Builds the debug texts of numbers, byte spans and id records; each id form chains
 * DebugRecord::field calls and ends with finish, which closes the text according to whether a
 * field was added.
 */
#include "engine/base/debug_forms.h"

#include <cstdio>
#include <cstring>

namespace yerl {

DebugRecord& DebugRecord::field(std::string_view name, const std::string& value) {
  // The first field opens the brace, later ones add a comma; finish reads the same flag.
  out_ += any_ ? ", " : " { ";
  any_ = true;
  out_ += name;
  out_ += ": ";
  out_ += value;
  return *this;
}

std::string debug_f64(double d) {
  char buf[40];
  // 0.12 prints as "0.1" at precision 1, which reads back different, then as "0.12" at 2. 17
  // digits identify any double; NaN equals nothing, so d != d ends the loop.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    double back = 0;
    if (std::sscanf(buf, "%lf", &back) == 1 && (back == d || d != d)) break;
  }
  std::string out(buf);
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

std::string debug_bytes(std::span<const uint8_t> bytes) {
  return debug_list(bytes, [](uint8_t b) { return std::to_string(b); });
}

std::string debug_string(const IdSpan& span) {
  return DebugRecord("IdSpan")
      .field("peer", std::to_string(span.peer))
      .field("counter", debug_string(span.counter))
      .finish();
}

std::string debug_string(const IdFull& id) {
  return DebugRecord("IdFull")
      .field("peer", std::to_string(id.peer))
      .field("lamport", std::to_string(id.lamport))
      .field("counter", std::to_string(id.counter))
      .finish();
}

std::string debug_string(const CompactIdLp& id) {
  return DebugRecord("CompactIdLp")
      .field("peer", std::to_string(id.peer))
      .field("lamport", std::to_string(id.to_id_lp().lamport))
      .finish();
}

std::string debug_string(const CompactId& id) {
  return DebugRecord("CompactId")
      .field("peer", std::to_string(id.peer))
      .field("counter", std::to_string(id.to_id().counter))
      .finish();
}

}  // namespace yerl
