// The core's side of telemetry: which usage events exist, which properties may travel with them,
// the standard properties every event carries, error reports as events, and the batch body the
// telemetry service takes. This is the privacy filter of the whole system: a property that is not
// a short lowercase token, a number or a Bool never leaves the machine, and the free text of an
// error report loses every word that looks like a path, an e-mail or a web address. Pure
// functions; the project token is only ever an argument.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace core::analytics {

struct Limits {
  std::string url;  // the capture host's batch endpoint, https
  uint32_t batch_size = 0;
  uint32_t queue_limit = 0;
  bool operator==(const Limits&) const = default;
};

// What the application tells about itself; copied into every event without checks.
struct Context {
  std::string install;
  std::string session;
  std::string app;
  std::string version;
  std::string build;
  std::string os;
  std::string os_version;
  std::string device;
};

struct Frame {
  std::string module;
  std::string function;
  bool in_app = false;
};

Limits limits();

// Whether `name` is a known usage event (exact, case-sensitive).
bool known_event(std::string_view name);
// Whether a caller's property may be sent.
bool clean_property(std::string_view key, const json::Value& value);
// The JSON object in `text`, white space around it allowed; an empty object for anything else.
json::Object read_properties(std::string_view text);
// "…" for a word with "/", "\" or "@", or one that begins with "~"; the word otherwise.
std::string_view scrub_word(std::string_view word);
// The words of `text` scrubbed and joined by single spaces, cut to `max` characters.
std::string scrub(std::string_view text, size_t max);
// Milliseconds since 1970 as RFC 3339 UTC text with the fraction's trailing zeros dropped.
std::string timestamp_text(int64_t milliseconds);

// The event's compact JSON, or none for an unknown name.
std::optional<std::string> event(std::string_view name, const json::Object& properties,
                                 const Context& context, int64_t timestamp, std::string_view uuid);
// The "$exception" event of an error; only the first 64 frames are kept.
std::string error_report(std::string_view type, std::string_view message, std::span<const Frame> frames,
                         const json::Object& properties, const Context& context, std::string_view uuid,
                         bool handled, int64_t timestamp);
// The batch request body; texts that are not one JSON value are left out.
std::string batch(std::string_view token, const std::vector<std::string>& events);

}  // namespace core::analytics
